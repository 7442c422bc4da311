/*
 * Parses delimited text into fields and coordinates. RecordReader turns buffered bytes into fields
 * and keeps count of the lines; ReadHeaderLine has to come first on a new reader, because it picks
 * the delimiter that later Next calls split by. The public readers each open the file anew: one
 * reports the header and its likely coordinate columns, one parses the coordinates and sorts
 * records into good and skipped, and one fetches whole records again by the lines they start on.
 */
#include "maps/OccurrenceFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "common/Error.h"
#include "common/TextForms.h"

namespace tallyfold::maps {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Splits the file into records of fields. CR LF, LF and a lone CR end a
// record, except inside a quoted field.
class RecordReader {
 public:
  explicit RecordReader(const std::string& path) : path_(path) {
    // Cleared so that Reason reports this call's failure and not an older one; if fopen sets no
    // errno, Reason says the cause is unknown.
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw Error("Cannot open the occurrence records " + path, Reason());
  }

  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }

  // False at the end of the file. `line` is the line the record starts on.
  bool Next(std::vector<std::string>& fields, std::int64_t& line) {
    fields.clear();
    int c = Get();
    // End of file before any character means no record, so a final line break adds no empty one. A
    // last line without a break still ends as a record in the loop below.
    if (c == kEnd) return false;
    line = line_;
    std::string field;
    bool quoted = false;  // inside a quoted field
    bool fieldStart = true;
    for (;; c = Get()) {
      if (quoted) {
        if (c == kEnd) {
          throw Error(path_ + " line " + std::to_string(line), "a quoted field is not closed");
        }
        if (c == '"') {
          // A doubled quote inside quotes is one quote character: "a""b" is read as a"b. A single
          // one closes the field, and text after it up to the delimiter is still appended.
          if (Peek() == '"') {
            Get();
            field += '"';
          } else {
            quoted = false;
          }
        } else {
          // Line breaks inside quotes are counted too, or later records would get wrong line
          // numbers. The CR of a CR LF is passed over here, so that the pair counts once, at its
          // LF.
          if (c == '\n' || (c == '\r' && Peek() != '\n')) ++line_;
          field += static_cast<char>(c);
        }
        continue;
      }
      if (c == kEnd || c == '\n' || c == '\r') {
        if (c == '\r' && Peek() == '\n') Get();
        if (c != kEnd) ++line_;
        fields.push_back(std::move(field));
        return true;
      }
      if (c == delimiter_) {
        fields.push_back(std::move(field));
        field.clear();
        fieldStart = true;
        continue;
      }
      // A quote opens a quoted field only at the field's start, blanks aside; later on, as in 5"
      // pipe, it is plain text.
      if (c == '"' && fieldStart && delimiter_ != '\t') {
        quoted = true;
        fieldStart = false;
        field.clear();  // blanks before the opening quote
        continue;
      }
      if (c != ' ') fieldStart = false;
      field += static_cast<char>(c);
    }
  }

  // Reads the first line raw, to choose the delimiter from it, and rewinds.
  std::string FirstLine() {
    std::string line;
    for (int c = Get(); c != kEnd && c != '\n' && c != '\r'; c = Get()) line += static_cast<char>(c);
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) throw Error("Cannot read " + path_, Reason());
    // Seeking moves only the FILE; the buffered bytes and the end mark must be dropped too, or
    // Next would go on after the header line.
    pos_ = size_ = 0;
    atEnd_ = false;
    line_ = 1;
    return line;
  }

 private:
  static constexpr int kEnd = -1;

  int Get() {
    if (pos_ == size_ && !Fill()) return kEnd;
    // Through unsigned char, byte 0xFF becomes 255 and cannot be taken for kEnd, which is -1.
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int Peek() {
    if (pos_ == size_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool Fill() {
    if (atEnd_) return false;
    errno = 0;
    size_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
    pos_ = 0;
    // fread returns less than asked for only at the end of the file or on an error; ferror tells
    // the two apart.
    if (size_ < sizeof buffer_) {
      if (std::ferror(file_.get())) throw Error("Cannot read the occurrence records " + path_, Reason());
      atEnd_ = true;
    }
    return size_ > 0;
  }
  static std::string Reason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  char buffer_[1 << 16];
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
  char delimiter_ = ',';
  std::int64_t line_ = 1;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Next has already taken the quotes off in comma-separated files; in tab-separated ones they are
// still here. Blanks outside the pair go with it, while a field without a pair keeps its blanks.
// The size check stops a lone quote, which is its own first and last character, from counting as a
// pair.
void Unquote(std::string& field) {
  const std::string_view trimmed = Trim(field);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    field = std::string(trimmed.substr(1, trimmed.size() - 2));
  }
}

// The index of the column named `wanted`, or of the first header among
// `names`; none when there is no such header.
std::optional<std::size_t> FindColumn(const std::vector<std::string>& header, const std::string& wanted,
                                      std::initializer_list<const char*> names) {
  const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (Lower(Trim(header[i])) == Lower(name)) return i;
    }
    return std::nullopt;
  };
  // A column asked for by name and not found gives none, without falling back on the usual names.
  if (!wanted.empty()) return find(Trim(wanted));
  // The names in their order, as R's package takes them: "x,longitude" is
  // read from longitude.
  for (const char* candidate : names) {
    if (const auto column = find(candidate)) return column;
  }
  return std::nullopt;
}

// The coordinate in `text`, or why there is none.
std::optional<double> ParseCoordinate(std::string_view text, std::string& reason, const std::string& what) {
  text = Trim(text);
  if (text.empty()) {
    reason = "the " + what + " is empty";
    return std::nullopt;
  }
  std::string_view digits = text;
  // One sign only: "+-1.5" is no number, though from_chars reads the "-1.5".
  if (digits.front() == '+' && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so "1.5m" is refused by the end check.
  // It also reads "inf" and "nan", which is why the value has to be finite.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    reason = "the " + what + " '" + Excerpt(text) + "' is not a number";
    return std::nullopt;
  }
  return value;
}

// A line of delimiters alone, such as ",,", has three fields and is not blank; it goes on as a
// record with empty coordinates.
bool Blank(const std::vector<std::string>& fields) { return fields.size() == 1 && Trim(fields[0]).empty(); }

// The header line's fields, unquoted, with the delimiter set for the rest;
// `first` takes the line as it is.
std::vector<std::string> ReadHeaderLine(RecordReader& reader, const std::string& path, std::string& first) {
  first = reader.FirstLine();
  // UTF-32's little-endian mark begins with UTF-16's; both hold NUL bytes.
  if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF") ||
      first.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    throw Error("The occurrence records " + path,
                "the file is not a text file: it begins with a UTF-16 or UTF-32 "
                "byte order mark. Save it as plain text (UTF-8)");
  }
  if (first.find('\0') != std::string::npos) {
    throw Error("The occurrence records " + path + " line 1",
                "it holds a NUL byte: the file is UTF-16 text or no text at all. Save it as plain text (UTF-8)");
  }
  reader.SetDelimiter(first.find('\t') != std::string::npos ? '\t' : ',');
  std::vector<std::string> fields;
  std::int64_t line = 0;
  if (!reader.Next(fields, line) || Blank(fields)) {
    throw Error("The occurrence records " + path, "the file has no header line naming its columns");
  }
  // The UTF-8 mark goes before the unquoting: with the mark in front, a quote in the first field
  // does not stand at its start, so Next left the pair in place for Unquote.
  if (!fields.empty() && fields[0].starts_with("\xEF\xBB\xBF")) fields[0].erase(0, 3);
  for (std::string& field : fields) Unquote(field);
  return fields;
}

constexpr std::initializer_list<const char*> kXNames = {"longitude", "lon", "long", "x", "decimalLongitude"};
constexpr std::initializer_list<const char*> kYNames = {"latitude", "lat", "y", "decimalLatitude"};

}  // namespace

RecordsHeader ReadRecordsHeader(const std::string& path) {
  RecordReader reader(path);
  RecordsHeader header;
  std::string first;
  header.columns = ReadHeaderLine(reader, path, first);
  header.x = FindColumn(header.columns, "", kXNames);
  header.y = FindColumn(header.columns, "", kYNames);
  for (std::string& column : header.columns) column = std::string(Trim(column));
  return header;
}

Occurrences ReadOccurrences(const std::string& path, const OccurrenceOptions& options) {
  RecordReader reader(path);
  std::string first;
  std::vector<std::string> fields = ReadHeaderLine(reader, path, first);
  std::int64_t line = 0;
  const auto xColumn = FindColumn(fields, options.xColumn, kXNames);
  const auto yColumn = FindColumn(fields, options.yColumn, kYNames);
  for (const auto& [column, given, axis, usual] :
       {std::tuple{xColumn, options.xColumn, "x", "longitude, lon, long, x or decimalLongitude"},
        std::tuple{yColumn, options.yColumn, "y", "latitude, lat, y or decimalLatitude"}}) {
    if (column) continue;
    std::string ignored;
    // When each header field parses as a number, the first record stands where the header should
    // be, which is more useful to report than a missing column.
    const bool numbers = std::all_of(fields.begin(), fields.end(), [&](const std::string& field) {
      return ParseCoordinate(field, ignored, "").has_value();
    });
    if (numbers) {
      throw Error("The occurrence records " + path + " line 1",
                  "it holds numbers, not column names: the file needs a header line naming its columns");
    }
    if (SemicolonSeparated(first)) throw Error("The occurrence records " + path + " line 1", kSemicolonHint);
    const std::string want =
        given.empty() ? std::string("no column named ") + usual + " (name the column with --" + axis + "-column)"
                      : "no column named '" + Excerpt(given) + "'";
    throw Error("The occurrence records " + path + " line 1", "the header has " + want);
  }
  Occurrences occurrences;
  occurrences.xColumn = Excerpt(Trim(fields[*xColumn]));
  occurrences.yColumn = Excerpt(Trim(fields[*yColumn]));
  // With x in column 3 and y in column 1, counted from 0, a record needs 4 fields; a shorter one
  // is handled as a bad record before either field is indexed.
  const std::size_t needed = std::max(*xColumn, *yColumn) + 1;

  while (reader.Next(fields, line)) {
    if (Blank(fields)) continue;
    BadRecord bad{line, "", "", ""};
    std::optional<double> x;
    std::optional<double> y;
    if (fields.size() < needed) {
      bad.reason = "the record has " + std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
                   ", too few to reach the " + (fields.size() <= *xColumn ? "x" : "y") + " coordinate";
    } else {
      Unquote(fields[*xColumn]);
      Unquote(fields[*yColumn]);
      bad.xText = fields[*xColumn];
      bad.yText = fields[*yColumn];
      x = ParseCoordinate(bad.xText, bad.reason, "x coordinate (" + occurrences.xColumn + ")");
      // y is parsed only after x succeeded, so the reason names the first coordinate that failed.
      if (x) y = ParseCoordinate(bad.yText, bad.reason, "y coordinate (" + occurrences.yColumn + ")");
    }
    if (x && y) {
      occurrences.records.push_back({line, *x, *y, std::move(bad.xText), std::move(bad.yText)});
      continue;
    }
    if (!options.skipBadRecords) {
      throw Error("The occurrence records " + path + " line " + std::to_string(line),
                  bad.reason + " (--skip-bad-records passes over such records)");
    }
    occurrences.skipped.push_back(std::move(bad));
  }
  return occurrences;
}

// Walks two ascending sequences together: the wanted lines and the starting lines of the records.
// A wanted line that no record starts on is passed over, a repeated one gives its record once, and
// reading stops after the last wanted line.
RecordFields ReadRecordFields(const std::string& path, const std::vector<std::int64_t>& lines) {
  RecordReader reader(path);
  std::string first;
  RecordFields read;
  read.header = ReadHeaderLine(reader, path, first);
  for (std::string& column : read.header) column = std::string(Trim(column));
  std::vector<std::string> fields;
  std::int64_t line = 0;
  auto wanted = lines.begin();
  while (wanted != lines.end() && reader.Next(fields, line)) {
    while (wanted != lines.end() && *wanted < line) ++wanted;
    if (wanted == lines.end() || *wanted != line) continue;
    for (std::string& field : fields) Unquote(field);
    read.records.emplace_back(line, std::move(fields));
    fields = {};
  }
  return read;
}

}  // namespace tallyfold::maps
