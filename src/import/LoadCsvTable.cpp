#include "import/LoadCsvTable.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "common/Error.h"
#include "analysis/MainWindowState.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "store/Connection.h"

namespace tallyfold::importer {

namespace {

constexpr const char* kWholeRange = "the whole-number range -2147483648 to 2147483647";

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Reads a text file line by line, as bytes, never writing to it. CR LF, a lone
// CR and a lone LF each end a line; text after the last line end is a last
// line of its own, a line end at the very end adds none.
class LineReader {
 public:
  // Throws Error with the system's reason when the file cannot be opened.
  explicit LineReader(const std::string& path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw Error(Reason());
  }

  // False at the end of the file; throws Error with the system's reason when
  // the file cannot be read.
  bool ReadLine(std::string& line) {
    line.clear();
    if (!Available()) return false;
    while (Available()) {
      const char c = buffer_[pos_++];
      if (c == '\n') return true;
      if (c == '\r') {
        if (Available() && buffer_[pos_] == '\n') ++pos_;
        return true;
      }
      line += c;
    }
    return true;
  }

 private:
  // Whether a byte is waiting at pos_, refilling the buffer when needed.
  bool Available() {
    if (pos_ < size_) return true;
    if (atEnd_) return false;
    errno = 0;
    size_ = std::fread(buffer_, 1, sizeof buffer_, file_.get());
    pos_ = 0;
    if (size_ < sizeof buffer_) {
      if (std::ferror(file_.get())) throw Error(Reason());
      atEnd_ = true;
    }
    return size_ > 0;
  }

  static std::string Reason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

  std::unique_ptr<std::FILE, FileCloser> file_;
  char buffer_[1 << 16];
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
};

struct Numbers {
  double first;
  double second;
};

// The cut by character positions: the first text runs up to and including the
// first comma; the second starts after it and holds at most (length - position
// of the first apostrophe) characters, so an apostrophe anywhere shortens it
// by that count ("7,125'x" reads 1, "7,12.5'" reads 0).
Numbers CutLine(std::string_view line) {
  const std::size_t comma = line.find(',');
  const std::size_t apostrophe = line.find('\'');
  const std::size_t c = comma == std::string_view::npos ? 0 : comma + 1;
  const std::size_t q = apostrophe == std::string_view::npos ? 0 : apostrophe + 1;
  return {TextNumber(line.substr(0, c)), TextNumber(line.substr(c, line.size() - q))};
}

// Throws Error with the context before the description of any failure of
// `step`. The context is a text or a function giving it, so that a line's
// context is only written out when that line fails.
template <typename Context, typename Step>
void WithContext(const Context& context, Step&& step) {
  try {
    step();
  } catch (const Error& error) {
    if constexpr (std::is_invocable_v<Context>) {
      throw Error(context(), error.what());
    } else {
      throw Error(context, error.what());
    }
  }
}

void Load(MainWindowState& state, const std::string& path, const std::string& table, bool points) {
  std::unique_ptr<LineReader> reader;
  WithContext("The file " + path + " cannot be opened", [&] { reader = std::make_unique<LineReader>(path); });

  store::Connection& db = state.dbConnection;
  // The batch commits on every exit, so the rows added before a failure stay.
  std::unique_ptr<store::Batch> batch;
  std::unique_ptr<store::RowAdder> adder;
  WithContext("The table " + table + " could not be emptied before reading " + path, [&] {
    batch = std::make_unique<store::Batch>(db);
    // Opened first: it refuses a table name that is no identifier, before
    // the name is joined into the DELETE.
    adder = std::make_unique<store::RowAdder>(db.AddRows(table));
    db.Execute("DELETE FROM " + table);
  });

  std::string line;
  bool hasHeader = false;
  WithContext("The file " + path + " could not be read", [&] { hasHeader = reader->ReadLine(line); });
  if (!hasHeader) throw Error("The file " + path + " is empty: it has no header line.");

  std::int32_t n = 0;
  auto where = [&] {
    return "Line " + NumberText(static_cast<std::int64_t>(n) + 2) + " (data line " +
           NumberText(static_cast<std::int64_t>(n) + 1) + ") of " + path;
  };
  for (;;) {
    bool more = false;
    WithContext([&] { return where() + " could not be read"; }, [&] { more = reader->ReadLine(line); });
    if (!more) break;
    if (n == INT32_MAX) throw Error(where() + ": the file has more data lines than a whole number can count.");
    WithContext(where, [&] {
      const Numbers numbers = CutLine(line);
      adder->Begin();
      if (points) {
        // Checked here for a message in the user's terms; the store rounds the
        // real the same way into its whole-number column.
        try {
          WholeNumber(numbers.second);
        } catch (const Error&) {
          throw Error("the presence value " + NumberText(numbers.second) + " is outside " + kWholeRange);
        }
        adder->Set(1, n + 1);
        adder->Set(2, numbers.second);
      } else {
        std::int32_t classValue = 0;
        try {
          classValue = WholeNumber(numbers.first);
        } catch (const Error&) {
          throw Error("the class value " + NumberText(numbers.first) + " is outside " + kWholeRange);
        }
        adder->Set(1, classValue);
        adder->Set(2, numbers.second);
      }
      adder->Commit();
    });
    ++n;
  }
  adder.reset();
  WithContext("The rows read from " + path + " could not be stored in table " + table, [&] { batch->Commit(); });
  if (points) state.presenceCount = n;
}

}  // namespace

void LoadCsvTable(MainWindowState& state, RunHost& host, const std::string& path, const std::string& table,
                  const std::string& kind) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    state.fileMissing = true;
    return;
  }
  try {
    if (ec) throw Error("Whether the file " + path + " exists cannot be tested", ec.message());
    if (status.type() == std::filesystem::file_type::directory) {
      throw Error("The path " + path + " names a folder, not a file.");
    }
    Load(state, path, table, kind == kPointKind);
  } catch (const Error& error) {
    state.runFailed = true;
    host.ShowMessage(error.what());
  }
}

}  // namespace tallyfold::importer
