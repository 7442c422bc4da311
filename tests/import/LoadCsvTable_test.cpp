/*
 * Runs LoadCsvTable on real files and a working store and pins what an import leaves behind: the
 * table's rows, the presence count, the two flags for a missing file and a failed run, and the
 * host's messages. The function skips the header, turns each following line into a row, and
 * reports trouble through that shared state and the host; a stop request leaves as an exception.
 * Rows before a bad line stay, but the presence count changes only when a point import succeeds.
 * Most tests therefore plant an old row and an old count first, to tell replaced from untouched.
 */
#include "import/LoadCsvTable.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold::importer {
namespace {

using testing::RecordingHost;
using testing::StoreTest;
using testing::WriteFile;

using Rows = std::vector<std::pair<double, double>>;

// No file here has this many data lines, so finding the count again shows that the import left it
// alone.
constexpr std::int32_t kEarlierCount = 77;

class LoadCsvTableTest : public StoreTest {
 protected:
  // The first two columns of the table, in the order the rows were added.
  Rows Read(const std::string& table) {
    // SQL promises no row order without ORDER BY, and file order is what is tested. The cursor
    // counts columns from 1.
    Rows rows;
    auto cursor = state.dbConnection.Query("SELECT * FROM " + table + " ORDER BY rowid");
    for (; !cursor.AtEnd(); cursor.Next()) rows.emplace_back(cursor.Real(1), cursor.Real(2));
    return rows;
  }

  // A row from an earlier run and an earlier presence count, which an import
  // must replace or keep.
  void Seed(const std::string& table) {
    state.dbConnection.Execute("DELETE FROM " + table);
    // The values must match the table's columns: five for ThresholdTable, three for
    // PredictedTable.
    state.dbConnection.Execute("INSERT INTO " + table + " VALUES (99, 99, NULL" +
                               (table == "ThresholdTable" ? ", NULL, NULL)" : ")"));
    state.presenceCount = kEarlierCount;
  }

  // Writes the bytes to a file, imports it, and gives back the path because the error messages
  // quote it.
  std::string Load(const std::string& bytes, const char* kind, const std::string& name = "in.csv") {
    std::string path = (dir / name).string();
    WriteFile(path, bytes);
    LoadCsvTable(state.dbConnection, state, host, path, TableOf(kind), kind);
    return path;
  }

  static std::string TableOf(const std::string& kind) {
    return kind == kPointKind ? "PredictedTable" : "ThresholdTable";
  }

  // Counts this process's descriptors through /proc. The listing holds one of its own while it
  // runs, but that is so in both counts, so comparing before and after still shows a leak.
  static int OpenFiles() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }

  RecordingHost host;
};

TEST_F(LoadCsvTableTest, DataLinesBecomeRowsInFileOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
    Rows rows;
  };
  // For points the first column is the data line's number, not the file's first field: "40,3" and
  // "7,5" become {1, 3} and {2, 5}. A line without a comma is read as the second field, so a class
  // line "345" gives class 0. An empty line is still a row, of zeros. Classes and presence values
  // are rounded with halves to even, while pixel counts keep their fraction. An apostrophe affects
  // the second field: 125'x loads as 1, and 12.5' as 0.
  const std::vector<Case> cases = {
      {"header only", "Class,Pixels\r\n", kClassKind, {}},
      {"header only, no line end", "Id,Value", kPointKind, {}},
      {"class line", "h\r\n12,345\r\n", kClassKind, {{12, 345}}},
      {"fifth point",
       "h\r\n1,1\r\n2,1\r\n3,1\r\n4,1\r\n12,345\r\n",
       kPointKind,
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 345}}},
      {"point numbers ignore the first column", "h\r\n40,3\r\n7,5\r\n", kPointKind, {{1, 3}, {2, 5}}},
      {"no comma, class", "h\r\n345\r\n", kClassKind, {{0, 345}}},
      {"no comma, point", "h\r\n345\r\n", kPointKind, {{1, 345}}},
      {"empty line, point", "h\r\n\r\n6,7\r\n", kPointKind, {{1, 0}, {2, 7}}},
      {"empty line, class", "h\r\n\r\n6,7\r\n", kClassKind, {{0, 0}, {6, 7}}},
      {"trailing double line end", "h\r\n6,7\r\n\r\n", kPointKind, {{1, 7}, {2, 0}}},
      {"no line end after the last line", "h\r\n6,7", kPointKind, {{1, 7}}},
      {"class halves to even", "h\r\n2.5,1\r\n3.5,1\r\n", kClassKind, {{2, 1}, {4, 1}}},
      {"presence value halves to even", "h\r\n1,2.5\r\n2,3.5\r\n", kPointKind, {{1, 2}, {2, 4}}},
      {"apostrophe shortens the second text", "h\r\n7,125'x\r\n", kClassKind, {{7, 1}}},
      {"apostrophe at the end", "h\r\n7,12.5'\r\n", kClassKind, {{7, 0}}},
      {"quoted fields", "h\r\n'5','0.3'\r\n", kClassKind, {{0, 0}}},
      {"third column", "h\r\n3,4,5\r\n", kClassKind, {{3, 4}}},
      {"blanks join digits", "h\r\n 1 2 , 3 4\r\n", kClassKind, {{12, 34}}},
      {"negative and real values", "h\r\n-3,4.5\r\n", kClassKind, {{-3, 4.5}}},
      {"negative presence value", "h\r\n-3,-4.5\r\n", kPointKind, {{1, -4}}},
      {"exponents", "h\r\n1E2,2.5D1\r\n", kClassKind, {{100, 25}}},
      {"a second sign reads 0", "h\r\n+-5,--3\r\n", kClassKind, {{0, 0}}},
      {"words read 0", "h\r\ninf,nan\r\n", kClassKind, {{0, 0}}},
      {"an exponent without digits ends the number", "h\r\n1e,2E+\r\n", kClassKind, {{1, 2}}},
      {"a lone point ends or begins a number", "h\r\n.5e1,5.\r\n", kClassKind, {{5, 5}}},
      {"a value too small for a double reads 0", "h\r\n+1,1e-400\r\n", kClassKind, {{1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = TableOf(c.kind);
    // The old row is planted for every case, so "header only" shows that the table is emptied even
    // when nothing is loaded.
    Seed(table);
    state.runFailed = false;
    Load(c.bytes, c.kind);
    EXPECT_FALSE(state.runFailed);
    EXPECT_FALSE(state.fileMissing);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Read(table), c.rows);
    const auto expectedCount = c.kind == kPointKind ? static_cast<std::int32_t>(c.rows.size()) : kEarlierCount;
    EXPECT_EQ(state.presenceCount, expectedCount);
  }
}

TEST_F(LoadCsvTableTest, EveryLineEndFormGivesTheSameRows) {
  const Rows expected = {{1, 10}, {2, 0}, {3, 30}, {4, 0}};
  // In the mixed form a lone CR ends "1,10" and the CR LF after it ends an empty line, so the rows
  // stay the same. In the block case the header fills all but one byte of the first MiB, which
  // puts the CR last in that block and the LF first in the next.
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"CR LF", "h\r\n1,10\r\n\r\n3,30\r\n\r\n"},
      {"CR", "h\r1,10\r\r3,30\r\r"},
      {"LF", "h\n1,10\n\n3,30\n\n"},
      {"mixed", "h\n1,10\r\r\n3,30\r\n\n"},
      // A CR LF split across the reader's 1 MiB block is still one line end.
      {"CR LF across a block", std::string((1 << 20) - 1, 'h') + "\r\n1,10\r\n\r\n3,30\r\n\r\n"},
      {"a line longer than a block", std::string(3 << 20, 'h') + "\r\n1,10\r\n\r\n3,30\r\n\r\n"},
  };
  for (const auto& [name, bytes] : forms) {
    SCOPED_TRACE(name);
    // No row is planted here: the rows of the previous form are what each import has to replace.
    Load(bytes, kPointKind);
    EXPECT_FALSE(state.runFailed);
    EXPECT_EQ(Read("PredictedTable"), expected);
    EXPECT_EQ(state.presenceCount, 4);
  }
}

TEST_F(LoadCsvTableTest, AMissingFileOnlySetsFileMissing) {
  Seed("PredictedTable");
  const std::string path = (dir / "absent.csv").string();
  // Called directly, since Load would create the file. The planted row and count must survive: a
  // missing file is noticed before the table is touched, and it is the caller that learns of it,
  // through the flag alone.
  LoadCsvTable(state.dbConnection, state, host, path, "PredictedTable", kPointKind);
  EXPECT_TRUE(state.fileMissing);
  EXPECT_FALSE(state.runFailed);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(Read("PredictedTable"), (Rows{{99, 99}}));
  EXPECT_EQ(state.presenceCount, kEarlierCount);
}

TEST_F(LoadCsvTableTest, AnErrorOnTheTenthDataLineKeepsTheNineRowsBeforeIt) {
  struct Case {
    const char* kind;
    std::string badLine;
    std::string detail;
  };
  // 2147483647.5 fails because its half rounds to the even 2147483648, one beyond the range. The
  // largest double is a valid number, yet its 15-digit text is not, so it is refused as a pixel
  // count. The number of 401 digits is quoted as an excerpt.
  const std::vector<Case> cases = {
      {kPointKind, "10,3000000000",
       "the presence value 3000000000 is outside the whole-number range -2147483648 to 2147483647"},
      {kClassKind, "3000000000,10",
       "the class value 3000000000 is outside the whole-number range -2147483648 to 2147483647"},
      {kClassKind, "2147483647.5,10",
       "the class value 2147483647.5 is outside the whole-number range -2147483648 to 2147483647"},
      {kClassKind, "1,1E999", "The number 1E999 is too large"},
      {kClassKind, "1,-3", "the pixel count -3 is negative"},
      {kClassKind, "1,1.7976931348623157e308",
       "the pixel count 1.7976931348623157e+308 is too large to be written with 15 significant "
       "digits (1.79769313486232E+308 is beyond the largest number)"},
      {kPointKind, "10,1" + std::string(400, '0'), "The number 1" + std::string(59, '0') + "\u2026 is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badLine);
    Seed(TableOf(c.kind));
    state.runFailed = false;
    host.messages.clear();
    std::string bytes = "Id,Value\r\n";
    for (int i = 1; i <= 9; ++i) bytes += std::to_string(i) + "," + std::to_string(i) + "\r\n";
    bytes += c.badLine + "\r\n11,11\r\n";
    const int openBefore = OpenFiles();
    const std::string path = Load(bytes, c.kind);
    // A failing import must still close its file and end its transaction, or the next import would
    // start inside the old one.
    EXPECT_EQ(OpenFiles(), openBefore);
    EXPECT_FALSE(state.dbConnection.InTransaction());
    EXPECT_TRUE(state.runFailed);
    EXPECT_FALSE(state.fileMissing);
    // Nine and not ten: the planted row is gone, and the rows before the failure were kept.
    EXPECT_EQ(Read(TableOf(c.kind)).size(), 9U);
    EXPECT_EQ(state.presenceCount, kEarlierCount);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Line 11 (data line 10) of " + path + ": " + c.detail});
  }
}

// Binary files and text in a wide encoding are refused, never read as rows of
// zeros; rows before a NUL byte stay, as before any failing line.
TEST_F(LoadCsvTableTest, AFileThatIsNotEightBitTextIsRefused) {
  const std::string kPlain = " Save it as plain text.";
  struct Case {
    const char* name;
    std::string bytes;
    std::string detail;  // after "The file <path> is not a text file: "
    std::size_t rowsKept;
  };
  const std::vector<Case> cases = {
      {"UTF-16 little-endian", std::string("\xFF\xFEh\0\r\0\n\0", 8),
       "it begins with a UTF-16 byte order mark." + kPlain, 0},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0h\0\r\0\n", 8), "it begins with a UTF-16 byte order mark." + kPlain,
       0},
      {"UTF-32 little-endian", std::string("\xFF\xFE\0\0h\0\0\0", 8),
       "it begins with a UTF-32 byte order mark." + kPlain, 0},
      {"UTF-32 big-endian", std::string("\0\0\xFE\xFF\0\0\0h", 8), "it begins with a UTF-32 byte order mark." + kPlain,
       0},
      {"UTF-16 without a mark", std::string("h\0\r\0\n\0", 6), "line 1 holds a NUL byte.", 0},
      {"a NUL on the fourth line", std::string("h\r\n1,2\r\n3,4\r\n5\0,6\r\n7,8\r\n", 24), "line 4 holds a NUL byte.",
       2},
      {"a raster", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "line 3 holds a NUL byte.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed("ThresholdTable");
    state.runFailed = false;
    host.messages.clear();
    const std::string path = Load(c.bytes, kClassKind);
    EXPECT_TRUE(state.runFailed);
    EXPECT_EQ(host.messages, std::vector<std::string>{"The file " + path + " is not a text file: " + c.detail});
    // Zero means that the planted row is gone too: the table is already empty when the first bytes
    // are judged.
    EXPECT_EQ(Read("ThresholdTable").size(), c.rowsKept);
  }

  // A UTF-8 mark is passed over: the file reads as it would without it.
  state.runFailed = false;
  host.messages.clear();
  // The literal is split after the mark because the C of "Class" is a hex digit and would be taken
  // into the last \x escape.
  Load(
      "\xEF\xBB\xBF"
      "Class,Pixels\r\n1,4\r\n2,2\r\n",
      kClassKind);
  EXPECT_FALSE(state.runFailed);
  EXPECT_EQ(Read("ThresholdTable"), (Rows{{1, 4}, {2, 2}}));
}

// A long import asks the host between rows and leaves the report of a stop
// to the run.
TEST_F(LoadCsvTableTest, AStopRequestEndsALongImportUnreported) {
  std::string bytes = "Id,Value\r\n";
  for (int i = 1; i <= 40000; ++i) bytes += "1,1\r\n";
  // Set before the import, so the first time the import asks, it is told to stop. The file is long
  // enough for that to happen before its end.
  host.stopReason = "Stopped by SIGINT";
  Seed("PredictedTable");
  EXPECT_THROW(Load(bytes, kPointKind), tallyfold::StopRequest);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(state.runFailed);
  EXPECT_EQ(state.presenceCount, kEarlierCount);
  // Rows loaded before the stop may remain, but not the whole file, and no transaction is left
  // open.
  EXPECT_LT(Read("PredictedTable").size(), 40000u);
  EXPECT_FALSE(state.dbConnection.InTransaction());
}

TEST_F(LoadCsvTableTest, FailuresNameTheFileAndWhatIsWrong) {
  // A Unix socket exists but cannot be opened as a file, even by root.
  const std::string socketPath = (dir / "sock").string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and the copy stops one byte short of the array, so the path ends in a
  // NUL even if it is cut.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A name of 300 characters is longer than file systems allow, so the existence test itself
  // fails. That is an error and must not pass for a missing file.
  const std::string tooLong = (dir / std::string(300, 'x')).string();

  struct Case {
    const char* name;
    std::string path;
    std::string table;
    std::string message;
    // Tells whether the failure comes after the table was emptied. Paths that cannot be opened
    // leave the old row; faults found while reading do not.
    bool emptiesTable;
  };
  const std::vector<Case> cases = {
      {"zero bytes", (dir / "empty.csv").string(), "PredictedTable",
       "The file " + (dir / "empty.csv").string() + " is empty: it has no header line.", true},
      {"cannot be opened", socketPath, "PredictedTable",
       "The file " + socketPath + " cannot be opened: No such device or address", false},
      {"a folder", dir.Path().string(), "PredictedTable",
       "The path " + dir.Path().string() + " names a folder, not a file.", false},
      {"existence cannot be tested", tooLong, "PredictedTable",
       "Whether the file " + tooLong + " exists cannot be tested: File name too long", false},
      // Reading the process's own memory from address 0 fails with an I/O error.
      {"cannot be read", "/proc/self/mem", "PredictedTable",
       "The file /proc/self/mem could not be read: Input/output error", true},
      {"semicolons between fields", (dir / "semi.csv").string(), "PredictedTable",
       "Line 1 (the header) of " + (dir / "semi.csv").string() +
           ": the file seems to use ';' between fields; give a comma-separated file",
       true},
      {"store refuses the table", (dir / "ok.csv").string(), "Predicted Table",
       "The table Predicted Table could not be emptied before reading " + (dir / "ok.csv").string() +
           ": Not a table of the working store: \"Predicted Table\"",
       false},
  };
  WriteFile(dir / "empty.csv", "");
  WriteFile(dir / "ok.csv", "h\r\n1,2\r\n");
  WriteFile(dir / "semi.csv", "Id;Value\r\n1;0,5\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed("PredictedTable");
    state.runFailed = false;
    host.messages.clear();
    const int openBefore = OpenFiles();
    // Called directly because the cases bring their own paths and a table name that the store
    // refuses.
    LoadCsvTable(state.dbConnection, state, host, c.path, c.table, kPointKind);
    EXPECT_EQ(OpenFiles(), openBefore);
    EXPECT_FALSE(state.dbConnection.InTransaction());
    EXPECT_TRUE(state.runFailed);
    EXPECT_FALSE(state.fileMissing);
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
    // PredictedTable is read in every case, also when the import was given the refused name: its
    // planted row must then be untouched.
    EXPECT_EQ(Read("PredictedTable"), c.emptiesTable ? Rows{} : (Rows{{99, 99}}));
    EXPECT_EQ(state.presenceCount, kEarlierCount);
  }
  close(fd);
}

}  // namespace
}  // namespace tallyfold::importer
