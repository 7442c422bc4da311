#include "import/InputReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/TextForms.h"

namespace tallyfold::importer {

namespace {

constexpr const char* kWholeRange = "the whole-number range -2147483648 to 2147483647";

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string Reason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

struct Numbers {
  double first;
  double second;
};

// The text number of a field. A field that is a plain decimal number (a
// sign, digits with at most one point, an exponent of E or e) up to its end
// or a comma is read with one correctly rounded conversion, which is the
// value the lenient reading gives it too; any other field, and any number out
// of a double's normal range, is left to the lenient reading.
double FieldNumber(std::string_view text) {
  if (text.empty()) return 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  // from_chars would take a second sign, "inf" and "nan".
  if (at != end && ((*at >= '0' && *at <= '9') || *at == '.')) {
    double value = 0;
    const auto [stop, error] = std::from_chars(at, end, value, std::chars_format::general);
    if (error == std::errc() && (stop == end || *stop == ',') &&
        (value == 0 || std::fabs(value) >= std::numeric_limits<double>::min())) {
      return negative ? -value : value;
    }
  }
  return TextNumber(text);
}

// Whether the lenient reading takes in the whole text; a plain decimal
// number is told by one conversion.
bool ReadsWhole(std::string_view text) {
  if (text.empty()) return false;
  const char* at = text.data();
  const char* const end = at + text.size();
  if (*at == '-' || *at == '+') ++at;
  if (at != end && ((*at >= '0' && *at <= '9') || *at == '.')) {
    double value = 0;
    const auto [stop, error] = std::from_chars(at, end, value, std::chars_format::general);
    if (error == std::errc() && stop == end) return true;
  }
  return TextNumberReadsWhole(text);
}

std::int64_t NotNumbersOf(std::string_view line) {
  const std::size_t comma = line.find(',');
  const std::string_view first = comma == std::string_view::npos ? std::string_view() : line.substr(0, comma);
  std::string_view second = comma == std::string_view::npos ? line : line.substr(comma + 1);
  second = second.substr(0, second.find('\''));
  return (ReadsWhole(first) ? 0 : 1) + (ReadsWhole(second) ? 0 : 1);
}

// The cut by character positions: the first text runs up to and including the
// first comma; the second starts after it and holds at most (length - position
// of the first apostrophe) characters, so an apostrophe anywhere shortens it
// by that count ("7,125'x" reads 1, "7,12.5'" reads 0).
Numbers CutLine(std::string_view line) {
  const std::size_t comma = line.find(',');
  const std::size_t apostrophe = line.find('\'');
  const std::size_t c = comma == std::string_view::npos ? 0 : comma + 1;
  const std::size_t q = apostrophe == std::string_view::npos ? 0 : apostrophe + 1;
  return {FieldNumber(line.substr(0, c)), FieldNumber(line.substr(c, line.size() - q))};
}

// A file that is no 8-bit text: its message names the file already and is
// passed on as it is.
class NotText : public Error {
 public:
  using Error::Error;
};

// Throws Error with the context before the description of any failure of
// `step`. The context is a text or a function giving it, so that a line's
// context is only written out when that line fails.
template <typename Context, typename Step>
void WithContext(const Context& context, Step&& step) {
  try {
    step();
  } catch (const NotText&) {
    throw;
  } catch (const Error& error) {
    if constexpr (std::is_invocable_v<Context>) {
      throw Error(context(), error.what());
    } else {
      throw Error(context, error.what());
    }
  }
}

std::string LineOf(const std::string& path, std::int32_t dataLinesBefore) {
  return "Line " + NumberText(static_cast<std::int64_t>(dataLinesBefore) + 2) + " (data line " +
         NumberText(static_cast<std::int64_t>(dataLinesBefore) + 1) + ") of " + path;
}

}  // namespace

// Reads a text file line by line, as bytes, never writing to it. CR LF, a lone
// CR and a lone LF each end a line; text after the last line end is a last
// line of its own, a line end at the very end adds none. Lines are handed out
// as views of one buffer, refilled a large block at a time: no line is copied.
//
// A file that is not 8-bit text is refused rather than misread: one starting
// with a UTF-16 or UTF-32 byte order mark, or holding a NUL byte anywhere (a
// raster or other binary file picked by mistake, UTF-16 text without a mark).
// A UTF-8 byte order mark is passed over.
class InputReader::Lines {
 public:
  // Throws Error with the system's reason when the file cannot be opened.
  explicit Lines(const std::string& path) : path_(path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw Error(Reason());
    // A small file gets a buffer of its size: zero-filling a whole block
    // for each of a small run's two files costs its start a millisecond.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    buffer_.resize(!ec && size < kBlock ? std::max<std::size_t>(size + 1, kSmallest) : kBlock);
  }

  // The next line, valid until the next call; false at the end of the file.
  // Throws Error with the system's reason when the file cannot be read,
  // NotText when it is no text file.
  bool Read(std::string_view& line) {
    if (!started_) SkipByteOrderMark();
    if (begin_ == end_ && !Fill()) return false;
    ++lines_;
    std::size_t at = begin_;
    for (;;) {
      const char* const data = buffer_.data();
      for (; at < end_; ++at) {
        const char c = data[at];
        // One test passes over every ordinary byte.
        if (static_cast<unsigned char>(c) > '\r') continue;
        if (c == '\0') {
          throw NotText("The file " + path_ + " is not a text file: line " + NumberText(lines_) + " holds a NUL byte.");
        }
        if (c == '\n' || c == '\r') break;
      }
      if (at < end_) break;
      // The line goes on past the buffer, or the file ends within it.
      const std::size_t done = at - begin_;
      if (!Fill()) {
        line = std::string_view(buffer_.data() + begin_, end_ - begin_);
        begin_ = end_;
        return true;
      }
      at = begin_ + done;
    }
    const bool cr = buffer_[at] == '\r';
    std::size_t next = at + 1;
    if (cr && next == end_) {
      // A CR at the end of the buffer: whether an LF follows is in the next.
      const std::size_t done = at - begin_;
      if (Fill()) {
        at = begin_ + done;
        next = at + 1;
      }
    }
    if (cr && next < end_ && buffer_[next] == '\n') ++next;
    line = std::string_view(buffer_.data() + begin_, at - begin_);
    begin_ = next;
    return true;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  static constexpr std::size_t kSmallest = 4096;

  // Keeps the unread bytes [begin_, end_), moved to the front, and reads
  // more after them; false when the file has no more. The buffer grows only
  // for a line longer than itself.
  bool Fill() {
    if (atEnd_) return false;
    const std::size_t kept = end_ - begin_;
    if (begin_ > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    if (buffer_.size() - kept < kBlock / 2) buffer_.resize(2 * buffer_.size());
    errno = 0;
    const std::size_t want = buffer_.size() - kept;
    const std::size_t got = std::fread(buffer_.data() + kept, 1, want, file_.get());
    end_ += got;
    if (got < want) {
      if (std::ferror(file_.get())) throw Error(Reason());
      atEnd_ = true;
    }
    return got > 0;
  }

  void SkipByteOrderMark() {
    started_ = true;
    struct Mark {
      std::string_view bytes;
      const char* name;
    };
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    static constexpr Mark kMarks[] = {{{"\xFF\xFE\0\0", 4}, "UTF-32"},
                                      {{"\0\0\xFE\xFF", 4}, "UTF-32"},
                                      {"\xFF\xFE", "UTF-16"},
                                      {"\xFE\xFF", "UTF-16"},
                                      {"\xEF\xBB\xBF", "UTF-8"}};
    // The first block holds all of a mark unless the file is shorter.
    if (!Fill()) return;
    const std::string_view start(buffer_.data() + begin_, end_ - begin_);
    for (const Mark& mark : kMarks) {
      if (!start.starts_with(mark.bytes)) continue;
      if (mark.name == std::string_view("UTF-8")) {
        begin_ += mark.bytes.size();
        return;
      }
      throw NotText("The file " + path_ + " is not a text file: it begins with a " + mark.name +
                    " byte order mark. Save it as plain text.");
    }
  }

  std::string path_;
  std::int64_t lines_ = 0;  // lines begun so far, the header included
  bool started_ = false;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the unread bytes of the buffer
  std::size_t end_ = 0;
  bool atEnd_ = false;
};

bool InputFileExists(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) throw Error("Whether the file " + PathExcerpt(path) + " exists cannot be tested", ec.message());
  if (status.type() == std::filesystem::file_type::directory) {
    throw Error("The path " + path + " names a folder, not a file.");
  }
  return true;
}

InputReader::InputReader(const std::string& path) : path_(path) {
  WithContext("The file " + path + " cannot be opened", [&] { lines_ = std::make_unique<Lines>(path); });
}

void InputReader::ReadHeader() {
  bool hasHeader = false;
  WithContext("The file " + path_ + " could not be read", [&] { hasHeader = lines_->Read(line_); });
  if (!hasHeader) throw Error("The file " + path_ + " is empty: it has no header line.");
  if (SemicolonSeparated(line_)) throw Error("Line 1 (the header) of " + path_, kSemicolonHint);
}

InputReader::~InputReader() = default;

std::string InputReader::Where() const { return LineOf(path_, rows_ > 0 ? rows_ - 1 : 0); }

bool InputReader::NextNumbers(double& first, double& second) {
  const auto where = [&] { return LineOf(path_, rows_); };
  bool more = false;
  WithContext([&] { return where() + " could not be read"; }, [&] { more = lines_->Read(line_); });
  if (!more) return false;
  if (rows_ == INT32_MAX) throw Error(where() + ": the file has more data lines than a whole number can count.");
  if (countNotNumbers_) notNumbers_ += NotNumbersOf(line_);
  WithContext(where, [&] {
    const Numbers numbers = CutLine(line_);
    first = numbers.first;
    second = numbers.second;
  });
  return true;
}

bool InputReader::Next(PresenceRow& row) {
  double first = 0;
  double second = 0;
  if (!NextNumbers(first, second)) return false;
  try {
    row.oldClassId = WholeNumber(second);
  } catch (const Error&) {
    throw Error(LineOf(path_, rows_), "the presence value " + NumberText(second) + " is outside " + kWholeRange);
  }
  row.pointId = ++rows_;
  return true;
}

bool InputReader::Next(AreaRow& row) {
  double first = 0;
  double second = 0;
  if (!NextNumbers(first, second)) return false;
  try {
    row.oldClassId = WholeNumber(first);
  } catch (const Error&) {
    throw Error(LineOf(path_, rows_), "the class value " + NumberText(first) + " is outside " + kWholeRange);
  }
  // A negative count would put curve points outside the unit square.
  if (second < 0) {
    throw Error(LineOf(path_, rows_), "the pixel count " + NumberText(second) + " is negative");
  }
  // The store reads a count back from its number text; the few doubles just
  // below the largest have none it can read.
  constexpr double kSurelyReadBack = 1e308;
  if (!(second < kSurelyReadBack)) {
    try {
      ReadBack(second, "the pixel count");
    } catch (const Error& error) {
      throw Error(LineOf(path_, rows_), error.what());
    }
  }
  row.noOfPixel = second;
  ++rows_;
  return true;
}

namespace {

template <typename Row>
std::vector<Row> ReadAll(const std::string& path) {
  InputReader reader(path);
  reader.ReadHeader();
  std::vector<Row> rows;
  for (Row row{}; reader.Next(row);) rows.push_back(row);
  return rows;
}

}  // namespace

std::vector<PresenceRow> ReadPresences(const std::string& path) { return ReadAll<PresenceRow>(path); }
std::vector<AreaRow> ReadAreas(const std::string& path) { return ReadAll<AreaRow>(path); }

}  // namespace tallyfold::importer
