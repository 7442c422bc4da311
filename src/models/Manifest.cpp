/*
 * Reads a CSV manifest of models into rows and checks them. ReadManifest splits each line, takes
 * the first that is not blank as the header, and hands the later ones to a RowReader, which looks
 * fields up by column name and remembers names and groups across rows. Problems go into one shared
 * Faults object, so a single run reports many of them. It throws after the header if that is
 * faulty, and otherwise after the last line, so a returned manifest has at least one row and no
 * recorded fault.
 */
#include "models/Manifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <system_error>

#include "common/Error.h"
#include "common/TextForms.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;

// CheckName's message spells this limit out as 100, so the two must change together.
constexpr std::size_t kMaxNameLength = 100;
constexpr std::size_t kMaxFaultsShown = 20;

// The cast to unsigned char matters: tolower is undefined for the negative values that a plain
// char can hold.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Collects faults in the order they are found. The count goes on past the limit while the text
// stops growing, so 23 faults give 20 lines and "... and 3 more faults".
class Faults {
 public:
  explicit Faults(std::string file) : file_(std::move(file)) {}
  void Add(int line, const std::string& what) {
    ++count_;
    if (count_ <= kMaxFaultsShown)
      text_ += (text_.empty() ? "" : "\n") + file_ + " line " + std::to_string(line) + ": " + what;
  }
  void ThrowIfAny() const {
    if (count_ == 0) return;
    std::string text = text_;
    if (count_ > kMaxFaultsShown) {
      text += "\n... and " + std::to_string(count_ - kMaxFaultsShown) + " more faults in " + file_;
    }
    throw Error(text);
  }

 private:
  std::string file_;
  std::string text_;
  std::size_t count_ = 0;
};

// A whole number within the two bounds, or nothing. The entire text must be the number: from_chars
// accepts no leading space or plus sign, an overflow sets ec, and "12x" stops before the end, so
// each of these is refused.
std::optional<long long> Whole(const std::string& text, long long lowest, long long highest) {
  long long value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || ptr != last || value < lowest || value > highest) return std::nullopt;
  return value;
}

// The optional map settings columns of a row, checked as the options are.
template <typename Field, typename Fault>
void ReadMapSettings(ManifestRow& row, const Field& field, const Fault& fault) {
  RowMapSettings& map = row.map;
  for (const auto& [column, target] : {std::pair{"occurrences_crs", &map.occurrencesCrs},
                                       std::pair{"x_column", &map.xColumn}, std::pair{"y_column", &map.yColumn}}) {
    // An empty field leaves its setting as it was, so a blank cell and an absent column mean the
    // same.
    if (std::string text = field(column); !text.empty()) *target = std::move(text);
  }
  struct Number {
    const char* column;
    long long lowest;
    long long highest;
  };
  for (const Number& number : {Number{"band", 1, std::numeric_limits<int>::max()}, Number{"decimals", 0, 15},
                               Number{"bins", 1, std::numeric_limits<std::int32_t>::max()}}) {
    const std::string text = field(number.column);
    if (text.empty()) continue;
    const auto value = Whole(text, number.lowest, number.highest);
    if (!value) {
      fault(std::string("the ") + number.column + " field needs a whole number from " + std::to_string(number.lowest) +
            " to " + std::to_string(number.highest) + ", not '" + Excerpt(text) + "'");
      // A bad number leaves its setting unset and the loop goes on, so the row's other number
      // fields are still checked.
      continue;
    }
    const std::string_view column = number.column;
    if (column == "band") map.band = static_cast<int>(*value);
    if (column == "decimals") map.decimals = static_cast<int>(*value);
    if (column == "bins") map.bins = static_cast<std::int32_t>(*value);
  }
  if (map.decimals && map.bins) fault("the decimals and bins fields cannot both be given");
  // One fault is enough for a row without a map: the loop stops at the first map setting that is
  // filled in.
  if (!row.IsMap()) {
    for (const char* column : {"occurrences_crs", "x_column", "y_column", "band", "decimals", "bins"}) {
      if (!field(column).empty()) {
        fault(std::string("the ") + column + " field is for a map: this row gives class tables");
        break;
      }
    }
  }
}

using Columns = std::map<std::string, int>;  // lower-case header -> position

// The header line's columns; throws the faults found in it.
Columns ReadHeader(const std::string& text, const std::vector<std::string>& fields, int line, Faults& faults) {
  // A UTF-8 mark is already gone by now. UTF-16 is known by its own mark, or by the NUL byte that
  // it puts beside every plain letter. The throw comes at once, since column checks on such text
  // would only add misleading faults.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") || text.find('\0') != std::string::npos) {
    faults.Add(line, "the file is UTF-16 text or no text at all (it holds NUL bytes): save it as plain text (UTF-8)");
    faults.ThrowIfAny();
  }
  // Split at commas, a header such as "name;model" is one field, so the checks below would wrongly
  // complain of missing columns; hence the early throw here too.
  if (SemicolonSeparated(text)) {
    faults.Add(line, kSemicolonHint);
    faults.ThrowIfAny();
  }
  Columns columns;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string column = Lower(fields[i]);
    // A column without a title cannot be looked up, but it still counts in the number of fields
    // each row must have.
    if (column.empty()) continue;
    // Compared in lower case, so "Name" and "name" are one column given twice.
    if (!columns.emplace(column, static_cast<int>(i)).second) {
      faults.Add(line, "the column '" + Excerpt(fields[i]) + "' is named twice");
    }
  }
  const bool tables = columns.contains("presences") && columns.contains("areas");
  if (!columns.contains("name")) faults.Add(line, "the header has no 'name' column");
  if (!tables && !columns.contains("model")) {
    faults.Add(line, "the header needs the columns 'presences' and 'areas', or a 'model' column");
  }
  // Tested apart from the check above, because a 'model' column satisfies that one: a header of
  // name, model and areas still faults here.
  if (columns.contains("presences") != columns.contains("areas")) {
    faults.Add(line, std::string("the header has a '") + (columns.contains("presences") ? "presences" : "areas") +
                         "' column without '" + (columns.contains("presences") ? "areas" : "presences") + "'");
  }
  // The header's faults are thrown together before a row is read, as rows looked up through faulty
  // columns would only produce more faults.
  faults.ThrowIfAny();
  return columns;
}

// A row's input files: class tables or a map with its occurrence records.
void CheckInputs(ManifestRow& row, const ManifestOptions& options, const std::function<void(std::string)>& fault) {
  // One filled table field is enough to count as class tables, so a row with only 'areas' is told
  // that 'presences' is empty, not that it has no input. The chain gives at most one fault for a
  // row.
  const bool tables = !row.presences.empty() || !row.areas.empty();
  if (tables && row.IsMap()) {
    fault("give either 'presences' and 'areas' or 'model', not both");
  } else if (tables && (row.presences.empty() || row.areas.empty())) {
    fault(std::string("the '") + (row.presences.empty() ? "presences" : "areas") + "' field is empty");
  } else if (!tables && !row.IsMap()) {
    fault("no input: give 'presences' and 'areas', or 'model'");
  } else if (row.IsMap() && row.occurrences.empty()) {
    if (options.occurrences) {
      // The fallback is taken as given, not resolved against the manifest's folder as the row's
      // own paths are.
      row.occurrences = *options.occurrences;
    } else {
      fault("the map has no occurrence records: give an 'occurrences' column or --occurrences");
    }
  }
}

void CheckFilesExist(const ManifestRow& row, const std::function<void(std::string)>& fault) {
  for (const auto& [column, path] :
       {std::pair{"presences", &row.presences}, std::pair{"areas", &row.areas}, std::pair{"model", &row.model},
        std::pair{"occurrences", &row.occurrences}, std::pair{"calibration", &row.calibration},
        std::pair{"calibration_occurrences", &row.calibrationOccurrences}, std::pair{"raw_model", &row.rawModel}}) {
    // With an error code, a path that cannot be examined becomes a fault of this row instead of an
    // exception that ends the whole reading.
    std::error_code ec;
    if (path->empty() || fs::is_regular_file(*path, ec)) continue;
    fault(std::string("the ") + column + " file " + path->string() +
          (fs::exists(*path, ec) ? " is not a file" : " does not exist"));
  }
}

// Reads the rows after the header, one at a time, and the names seen so far.
struct RowReader {
  // The manifest's own folder, the base for relative paths in its rows.
  fs::path folder;
  const ManifestOptions& options;
  Faults& faults;
  Columns columns;
  std::map<std::string, int> nameLines;  // lower-case name -> its line
  // A group's number of parameters and the line that gave it first.
  std::size_t headerFields;
  // A group's number of parameters and the line that gave it first.
  std::map<std::string, std::pair<std::optional<std::int64_t>, int>> groups = {};

  // The row, or nothing when its fields do not match the header.
  std::optional<ManifestRow> Read(std::vector<std::string> fields, std::size_t index, int line) {
    // Empty fields at the end (a spreadsheet's trailing commas) are harmless.
    while (fields.size() > headerFields && fields.back().empty()) fields.pop_back();
    // Short rows are not padded: three fields under a header of four are a fault. Past this check,
    // every position held in columns is within fields.
    if (fields.size() != headerFields) {
      faults.Add(line, std::to_string(fields.size()) + " fields where the header has " + std::to_string(headerFields));
      return std::nullopt;
    }
    // An unknown column reads as empty, so the checks need not ask whether the header has it.
    const auto field = [&](const char* column) -> std::string {
      const auto found = columns.find(column);
      return found == columns.end() ? std::string() : fields[found->second];
    };
    const auto resolve = [&](const std::string& path) -> fs::path {
      if (path.empty()) return {};
      const fs::path given(path);
      // In a manifest runs/m.csv, "in/a.csv" becomes runs/in/a.csv, whatever the working directory
      // is.
      return given.is_absolute() ? given : folder / given;
    };
    const std::function<void(std::string)> fault = [&](const std::string& what) { faults.Add(line, what); };

    ManifestRow row;
    row.index = index;
    row.line = line;
    row.name = field("name");
    row.presences = resolve(field("presences"));
    row.areas = resolve(field("areas"));
    row.model = resolve(field("model"));
    row.occurrences = resolve(field("occurrences"));
    row.calibration = resolve(field("calibration"));
    row.calibrationOccurrences = resolve(field("calibration_occurrences"));
    if (!row.calibration.empty() && !row.calibrationOccurrences.empty()) {
      fault("give either 'calibration' or 'calibration_occurrences', not both");
    } else if (!row.calibrationOccurrences.empty() && !row.IsMap()) {
      fault("the 'calibration_occurrences' records need a 'model' to be placed on");
    }
    ReadSelectionColumns(row, field, resolve, fault);
    CheckName(row.name, line);
    // Must come before CheckFilesExist, since it may fill in the occurrences path that is then
    // looked for on disk.
    CheckInputs(row, options, fault);
    ReadMapSettings(row, field, fault);
    if (options.checkFiles) CheckFilesExist(row, fault);
    // A row with faults is returned too; the recorded faults make ReadManifest throw in the end.
    return row;
  }

  template <typename Field, typename Resolve>
  void ReadSelectionColumns(ManifestRow& row, const Field& field, const Resolve& resolve,
                            const std::function<void(std::string)>& fault) {
    if (const std::string text = field("parameters"); !text.empty()) {
      row.parameters = Whole(text, 0, std::numeric_limits<std::int32_t>::max());
      if (!row.parameters) {
        fault("the parameters field needs a whole number from 0 to " +
              std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not '" + Excerpt(text) + "'");
      }
    }
    row.rawModel = resolve(field("raw_model"));
    if (!row.rawModel.empty() && !row.IsMap()) {
      fault("the raw_model field is for a map: this row gives class tables");
    }
    row.group = field("group");
    if (row.group.empty()) return;
    const auto [seen, added] = groups.emplace(row.group, std::pair{row.parameters, row.line});
    if (!added && seen->second.first != row.parameters) {
      fault("the group '" + Excerpt(row.group) + "' has another number of parameters on line " +
            std::to_string(seen->second.second) + ": the models of a group are one candidate");
    }
  }

  // Only a name that passes IsSafeName is entered in nameLines, so an unsafe name used twice is
  // reported as unsafe each time, not as a repeat.
  void CheckName(const std::string& name, int line) {
    if (name.empty()) {
      faults.Add(line, "the model has no name");
    } else if (!IsSafeName(name)) {
      faults.Add(line, "the name '" + Excerpt(name) +
                           "' is not a safe file name: use up to 100 letters, digits, '.', '-' and '_', "
                           "beginning with a letter, a digit or '_'");
    } else if (const auto [seen, added] = nameLines.emplace(Lower(name), line); !added) {
      // Names that differ only in case would share their files on a file
      // system that ignores case.
      faults.Add(line, "the name '" + Excerpt(name) + "' is already used on line " + std::to_string(seen->second));
    }
  }
};

}  // namespace

bool IsSafeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  const auto plain = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  // The stricter rule for the first character excludes ".", "..", hidden files and names that a
  // command would read as an option.
  if (!plain(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return c < 0x7f && (plain(static_cast<unsigned char>(c)) || c == '.' || c == '-');
  });
}

// Splits one line at its commas, trimming blanks outside quotes and keeping those inside. For
// example, a, "b ""x""" , gives three fields: a, then b "x", then an empty one. Throws Error for a
// quote left open or for text after a closing quote; as it sees a single line, a quoted field
// cannot run on to the next.
std::vector<std::string> SplitCsvLine(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      ++at;
      while (true) {
        if (at >= line.size()) throw Error("a quoted field is not closed");
        if (line[at] == '"') {
          // Two quotes in a row stand for one quote within the field; a single one ends it.
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += line[at++];
      }
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      if (at < line.size() && line[at] != ',') throw Error("text after a closing quote");
    } else {
      // Without a further comma, find gives npos, which min turns into the end of the line.
      const std::size_t comma = std::min(line.find(',', at), line.size());
      field = Trim(line.substr(at, comma - at));
      at = comma;
    }
    fields.push_back(std::move(field));
    // Tested before stepping over the comma, so a line ending in a comma goes round once more and
    // yields its last, empty field. An empty line yields one empty field.
    if (at >= line.size()) return fields;
    ++at;  // the comma
  }
}

Manifest ReadManifest(const fs::path& file, const ManifestOptions& options) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("Cannot read the manifest " + file.string(), "no such file or no permission");
  const std::string shown = file.string();
  Faults faults(shown);

  Manifest manifest;
  manifest.file = file;
  // The column table and the field count are placeholders until the header line is met; Read is
  // not called before that.
  RowReader reader{file.parent_path(), options, faults, {}, {}, 0};
  std::string text;
  int line = 0;
  bool haveHeader = false;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Left in place, the byte order mark would become part of the first column's name, which would
    // then not be found.
    if (line == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Blank lines are skipped but already counted, so the line numbers in messages match those in
    // an editor.
    if (Trim(text).empty()) continue;
    std::vector<std::string> fields;
    try {
      fields = SplitCsvLine(text);
    } catch (const Error& bad) {
      faults.Add(line, bad.what());
      // Without a header no row can be matched to columns, so reading ends here; a later line that
      // cannot be split is skipped and the rest are still checked.
      if (!haveHeader) break;
      continue;
    }
    if (!haveHeader) {
      haveHeader = true;
      reader.headerFields = fields.size();
      reader.columns = ReadHeader(text, fields, line, faults);
      continue;
    }
    // The size before the push becomes the row's index, so it equals the row's position in
    // manifest.rows.
    if (auto row = reader.Read(std::move(fields), manifest.rows.size(), line)) manifest.rows.push_back(std::move(*row));
  }
  // getline stops alike at the end of the file and at a read error; without this test a partly
  // read manifest would pass for a whole one.
  if (in.bad()) throw Error("Cannot read the manifest " + shown, "a read failed");
  if (!haveHeader)
    faults.Add(std::max(line, 1), "the manifest is empty: it needs a header line and one model per line");
  // Goes before the test for no rows, so that a manifest whose only row was dropped is reported by
  // that row's own fault.
  faults.ThrowIfAny();
  if (manifest.rows.empty()) throw Error(shown + " line " + std::to_string(line + 1) + ": the manifest lists no model");
  return manifest;
}

}  // namespace tallyfold::models
