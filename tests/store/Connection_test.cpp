/*
 * Checks that rows, cursors, transactions and store files behave as callers of the connection rely
 * on, by writing through one path and reading back through another. The fixture's tests work on
 * the store that StoreTest provides as state.dbConnection, while the plain tests make their own
 * files in a TempDir, usually with CreateStoreFile followed by Connection::Open. Rows go in
 * through Execute, a row adder (Begin, Set, Commit) or a bulk adder (Add, Finish) and come back
 * through a cursor that already stands on its first row. Refusals arrive as Error, and several
 * tests compare its text, so a reworded message breaks them.
 */
#include "store/Connection.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold::store {
namespace {

using testing::StoreTest;
using testing::TempDir;

class ConnectionTest : public StoreTest {};

TEST_F(ConnectionTest, RowAddedThroughACursorIsCountedAtOnce) {
  auto adder = state.dbConnection.AddRows("PredictedTable");
  adder.Begin();
  // Positions count from one and follow the table's column order, so 1 is PointID and 2 is
  // OldClassID. The named reads further down confirm this.
  adder.Set(1, std::int32_t{1});
  adder.Set(2, 47.0);
  adder.Commit();
  // The adder is still open here, so the count proves that Commit alone makes the row visible,
  // without closing anything.
  EXPECT_EQ(Count("Select count(*) from PredictedTable"), 1);
  adder.Begin();
  adder.Set("pointid", std::int32_t{2});
  adder.Set("OLDCLASSID", 2.5);  // a whole-number column: halves to even
  adder.Commit();
  auto cursor = state.dbConnection.Query("SELECT PointID, OldClassID FROM PredictedTable ORDER BY PointID");
  EXPECT_EQ(cursor.Whole("POINTID"), 1);
  EXPECT_EQ(cursor.Whole("oldclassid"), 47);
  cursor.Next();
  // 2.5 lies halfway between 2 and 3 and goes to the even neighbour, 2. Rounding halves up would
  // store 3 and fail here.
  EXPECT_EQ(cursor.Whole(2), 2);
  EXPECT_TRUE(cursor.IsNull(1) == false);
  // Stepping off the last row is no error and only sets AtEnd. Reading a field after that throws,
  // so loops must test AtEnd before they read.
  cursor.Next();
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_THROW(cursor.Real(1), Error);
}

TEST_F(ConnectionTest, UnsetFieldsHoldNoValue) {
  auto adder = state.dbConnection.AddRows("TempTable");
  adder.Begin();
  adder.Set("NewClassID", std::int32_t{0});
  adder.Commit();
  auto cursor = state.dbConnection.Query("SELECT * FROM TempTable");
  EXPECT_TRUE(cursor.IsNull("OldClassID"));
  // A field without a value cannot be read as a number: the cursor throws and does not hand back
  // 0. Callers have to ask IsNull first. A column name the query does not have throws as well.
  EXPECT_THROW(cursor.Whole("OldClassID"), Error);
  EXPECT_THROW(cursor.Real("NoSuchColumn"), Error);
}

TEST_F(ConnectionTest, BoundRealsAreTheNumbersTheirTextStandsFor) {
  state.dbConnection.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)",
                             {std::int32_t{0}, 1.0 / 3.0});
  auto cursor = state.dbConnection.Query("SELECT AUCRatio FROM RatioTable");
  // A bound real takes the value of its text to fifteen digits. 1.0 / 3.0 is about
  // 0.33333333333333331, but what comes back is the double nearest 0.333333333333333, which is a
  // different number, hence the exact comparison.
  EXPECT_EQ(cursor.Real(1), 0.333333333333333);
  auto exact = state.dbConnection.AddRows("RatioTable");
  exact.Begin();
  exact.Set("AUCRatio", 1.0 / 3.0);  // a field assignment keeps every bit
  exact.Commit();
  // The second row was added without an IterationNo, while the first has 0 there. The null test
  // therefore picks out the row the adder wrote.
  auto second = state.dbConnection.Query("SELECT AUCRatio FROM RatioTable WHERE IterationNo IS NULL");
  EXPECT_EQ(second.Real(1), 1.0 / 3.0);
}

TEST_F(ConnectionTest, UpdatesTheCurrentRow) {
  // Inserted out of order on purpose, so that a cursor ignoring the requested order would pair the
  // wrong values with the rows.
  for (int cls : {3, 1, 2}) {
    state.dbConnection.Execute("INSERT INTO ThresholdTable (OldClassID, ClassID) VALUES (?, ?)", {cls, cls});
  }
  auto cursor = state.dbConnection.QueryForUpdate("ThresholdTable", "ClassID");
  // The cursor visits ClassID 1, 2, 3 while value runs 10, 20, 30, giving 11, 22 and 33. In
  // insertion order ClassID 3 would come first and get 13. Update leaves the cursor where it is,
  // so the loop moves it on itself.
  for (double value = 10; !cursor.AtEnd(); value += 10, cursor.Next()) {
    cursor.Update("PropArea", value + cursor.Whole("ClassID"));
  }
  auto check = state.dbConnection.Query("SELECT ClassID, PropArea FROM ThresholdTable ORDER BY ClassID");
  EXPECT_EQ(check.Real(2), 11);
  check.Next();
  EXPECT_EQ(check.Real(2), 22);
  check.Next();
  EXPECT_EQ(check.Real(2), 33);
}

TEST_F(ConnectionTest, AFailingStatementCarriesTheStoresMessageAndTheStatement) {
  try {
    // The message shows the bound value in place of the question mark, so 7 must appear in the
    // text. FAIL ends the test if no exception comes, since the catch block would otherwise be
    // skipped unnoticed.
    state.dbConnection.Execute("DELETE FROM NoSuchTable WHERE ClassID = ?", {7});
    FAIL();
  } catch (const Error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("DELETE FROM NoSuchTable WHERE ClassID = 7"), std::string::npos) << text;
    EXPECT_NE(text.find("no such table"), std::string::npos) << text;
  }
  // A table name carrying further SQL has to be refused when the adder is made, before any row is
  // begun.
  EXPECT_THROW(state.dbConnection.AddRows("Ratio; DROP TABLE RatioTable"), Error);
}

TEST_F(ConnectionTest, ATransactionCommitsOnTheFailurePathToo) {
  try {
    // Its destructor runs while the second statement's exception unwinds, before the catch block
    // is entered. It commits there, so the first insert stays even though the block failed. Code
    // that needs all or nothing cannot lean on this class for a rollback.
    Transaction transaction(state.dbConnection);
    state.dbConnection.Execute("INSERT INTO RatioTable (IterationNo) VALUES (1)");
    state.dbConnection.Execute("INSERT INTO NoSuchTable VALUES (1)");
  } catch (const Error&) {
  }
  EXPECT_FALSE(state.dbConnection.InTransaction());
  state.dbConnection.Close();
  // Reopening the file shows that the row was really committed and not merely visible to the
  // connection that wrote it.
  state.dbConnection = Connection::Open(state.StorePath());
  EXPECT_EQ(Count("SELECT count(*) FROM RatioTable"), 1);
}

// Rows in bulk land whole and in order across the batch edges, with the row
// adder's conversions; a refused value names its column.
TEST_F(ConnectionTest, RowsInBulkLandInOrderAcrossBatches) {
  // The counts lie one below, at and one above 256, and 700 runs past two such batches with a
  // remainder. Zero checks that Finish works when nothing was added.
  for (const int rows : {0, 1, 255, 256, 257, 700}) {
    state.dbConnection.Execute("DELETE FROM CoordinateTable");
    auto bulk = state.dbConnection.AddRowsInBulk("CoordinateTable");
    for (int i = 0; i < rows; ++i) {
      // The third column gets a whole number and is read back as a real. The fourth has no value
      // in rows 0, 3, 6 and so on.
      bulk.Add({i, 2.5 * i, std::int64_t{i}, i % 3 == 0 ? CellValue(nullptr) : CellValue(1.0 / (i + 1))});
    }
    bulk.Finish();
    EXPECT_EQ(Count("SELECT count(*) FROM CoordinateTable"), rows);
    int i = 0;
    // The table was emptied just before, so rowid order is the order of adding and row i must
    // carry the number i.
    for (auto cursor = state.dbConnection.Query("SELECT * FROM CoordinateTable ORDER BY rowid"); !cursor.AtEnd();
         cursor.Next(), ++i) {
      EXPECT_EQ(cursor.Whole(1), i);
      // Row 1 gives 2.5 and must read 2; row 3 gives 7.5 and must read 8.
      EXPECT_EQ(cursor.Whole(2), static_cast<int>(std::nearbyint(2.5 * i)));  // halves to even
      EXPECT_EQ(cursor.Real(3), static_cast<double>(i));
      if (i % 3 == 0) {
        EXPECT_TRUE(cursor.IsNull(4));
      } else {
        EXPECT_EQ(cursor.Real(4), 1.0 / (i + 1));
      }
    }
    EXPECT_EQ(i, rows);
  }
  auto bulk = state.dbConnection.AddRowsInBulk("RatioTable");
  // RatioTable has two columns, so a single value is refused. The same adder is then used again,
  // which shows that a refused row does not put it out of use.
  EXPECT_THROW(bulk.Add({1}), Error);
  try {
    // The first value is fine and the second is not, so the message has to name AUCRatio and not
    // the first column.
    bulk.Add({1, std::numeric_limits<double>::infinity()});
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "The value for AUCRatio of table RatioTable is not a finite number");
  }
}

TEST_F(ConnectionTest, ClosingEndsOpenCursors) {
  auto adder = state.dbConnection.AddRows("RatioTable");
  auto cursor = state.dbConnection.Query("SELECT * FROM RatioTable");
  // The adder and the cursor are both still open. They outlive the connection as objects, and from
  // here on they must answer with an error or an end, not touch the closed database.
  state.dbConnection.Close();
  EXPECT_THROW(adder.Begin(), Error);
  EXPECT_TRUE(cursor.AtEnd());
  // Closed after the connection, the cursor still names its statement.
  cursor.Close();
  adder.Close();
  try {
    cursor.Real(1);
    FAIL();
  } catch (const Error& error) {
    // The cursor's own copy of the statement text is what makes this message possible after both
    // it and the connection are closed.
    EXPECT_EQ(std::string(error.what()), "No current row to read field number 1 from in \"SELECT * FROM RatioTable\"");
  }
  EXPECT_THROW(adder.Begin(), Error);
}

TEST(ConnectionOpen, NeverCreatesAStore) {
  TempDir dir;
  // SQLite's plain open creates a missing file, so opening must ask for an existing one. The check
  // below sees that none appeared.
  EXPECT_THROW(Connection::Open(dir / "dbROC.mdb"), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "dbROC.mdb"));
  testing::WriteFile(dir / "junk.mdb", "this is not a database file at all, not even close....");
  EXPECT_THROW(Connection::Open(dir / "junk.mdb"), Error);
  // An empty file is no store either, and is left as it is.
  testing::WriteFile(dir / "empty.mdb", "");
  try {
    // SQLite accepts a file of no bytes as an empty database. The refusal therefore comes from
    // looking for the tables, not from the file format.
    Connection::Open(dir / "empty.mdb");
    FAIL();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("holds no table PredictedTable"), std::string::npos);
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.mdb"), 0u);
}

TEST(Schema, HoldsTheSevenTablesWithPositionWrittenColumnsFirst) {
  TempDir dir;
  CreateStoreFile(dir / "s.mdb");
  // A second creation must not replace a store that is already there.
  EXPECT_THROW(CreateStoreFile(dir / "s.mdb"), Error);
  auto db = Connection::Open(dir / "s.mdb");
  auto tables = db.Query("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  EXPECT_EQ(tables.Whole(1), 7);
  auto predicted = db.Query("SELECT * FROM PredictedTable");
  auto threshold = db.Query("SELECT * FROM ThresholdTable");
  auto adder = db.AddRows("PredictedTable");
  adder.Begin();
  // Writing by position and reading by name ties the column order to the schema: swapping the
  // first two columns would put 5 under OldClassID.
  adder.Set(1, std::int32_t{5});
  adder.Set(2, 345.0);
  adder.Commit();
  auto row = db.Query("SELECT PointID, OldClassID FROM PredictedTable");
  EXPECT_EQ(row.Whole(1), 5);
  EXPECT_EQ(row.Whole(2), 345);
}

TEST(ConnectionOpen, RefusesAStoreWhoseTablesAreNotTheSchemasAndLeavesItAsItIs) {
  struct Case {
    // Statements run in order on a newly made store to turn it into the one under test.
    std::vector<const char*> change;
    const char* refusal;  // empty: the store is used
  };
  // Column names may differ in letter case, further indexes are allowed, and an older
  // PredictedTable without a key is taken. A missing, moved, retyped or added column is refused,
  // and so is a trigger or a view.
  const Case cases[] = {
      {{"ALTER TABLE RatioTable RENAME COLUMN AUCRatio TO aucratio"}, ""},
      {{"CREATE INDEX Extra ON RatioTable (AUCRatio)"}, ""},
      // A store from before PointID was the key.
      {{"DROP TABLE PredictedTable",
        "CREATE TABLE PredictedTable (PointID INTEGER, OldClassID INTEGER, ClassID INTEGER)"},
       ""},
      {{"DROP TABLE CoordinateTable"}, "it holds no table CoordinateTable"},
      // A key column takes a number of its own where a row is added without one.
      {{"DROP TABLE TempTable", "CREATE TABLE TempTable (OldClassID INTEGER PRIMARY KEY, NewClassID INTEGER)"},
       R"(column 1 of table TempTable is "OldClassID INTEGER PRIMARY KEY", not "OldClassID INTEGER")"},
      {{"DROP TABLE RatioTable", "CREATE TABLE RatioTable (AUCRatio REAL, IterationNo INTEGER)"},
       R"(column 1 of table RatioTable is "AUCRatio REAL", not "IterationNo INTEGER")"},
      {{"DROP TABLE YAxisTable", "CREATE TABLE YAxisTable (IterationNo INTEGER, ClassID INTEGER, YValue TEXT)"},
       R"(column 3 of table YAxisTable is "YValue TEXT", not "YValue REAL")"},
      {{"DROP TABLE TempTable", "CREATE TABLE TempTable (OldClassID INTEGER DEFAULT 0, NewClassID INTEGER)"},
       R"(column 1 of table TempTable is "OldClassID INTEGER DEFAULT 0", not "OldClassID INTEGER")"},
      {{"ALTER TABLE RatioTable ADD COLUMN Extra REAL"},
       "column 3 of table RatioTable is not the store's: \"Extra REAL\""},
      {{"ALTER TABLE RatioTable DROP COLUMN AUCRatio"}, "column 2 of table RatioTable is missing: \"AUCRatio REAL\""},
      {{"CREATE TRIGGER Falsify AFTER INSERT ON RatioTable BEGIN UPDATE RatioTable SET AUCRatio = 2; END"},
       "it holds the trigger \"Falsify\", which is no part of the working store"},
      {{"CREATE VIEW Ratios AS SELECT * FROM RatioTable"},
       "it holds the view \"Ratios\", which is no part of the working store"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto file = dir / "s.mdb";
    CreateStoreFile(file);
    {
      // The connection closes at the end of this block, so the bytes read next are those of the
      // changed file at rest.
      auto db = Connection::Open(file);
      for (const char* sql : c.change) db.Execute(sql);
    }
    const std::string bytes = testing::ReadFile(file);
    if (*c.refusal == '\0') {
      EXPECT_NO_THROW(Connection::Open(file)) << c.change.back();
      continue;
    }
    try {
      Connection::Open(file);
      // This failure does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "used after: " << c.change.back();
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "The working store " + file.string() + " cannot be used: " + c.refusal);
    }
    // Looking at a store that is then refused must not alter a single byte of it.
    EXPECT_EQ(testing::ReadFile(file), bytes) << c.change.back();
  }
}

// A maker killed half-way leaves its partial file and journal; the next maker
// on the machine removes them when their maker is gone, and nothing else.
TEST(Schema, ADeadMakersPartialFilesGoBeforeANewStoreIsMade) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still holds its process number. After this call the
  // number belongs to no running process, which is what marks its files as dead.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // One byte is held back from gethostname so that the name stays terminated even if it fills the
  // buffer.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string mine = "s.mdb.partial-" + std::string(host) + ".";
  const std::vector<std::string> dead = {mine + std::to_string(child) + ".0",
                                         mine + std::to_string(child) + ".0-journal"};
  // Each differs from a dead file in one respect: the first maker is this living process, the
  // second ran on another host where its number says nothing here, and the third belongs to a
  // store of another name.
  const std::vector<std::string> kept = {mine + std::to_string(getpid()) + ".7",
                                         "s.mdb.partial-elsewhere." + std::to_string(child) + ".0",
                                         "t.mdb.partial-" + std::string(host) + "." + std::to_string(child) + ".0"};
  for (const auto& name : dead) testing::WriteFile(dir / name, "partial");
  for (const auto& name : kept) testing::WriteFile(dir / name, "partial");
  CreateStoreFile(dir / "s.mdb");
  for (const auto& name : dead) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_NO_THROW(Connection::Open(dir / "s.mdb"));
}

TEST(ConnectionOpen, AUriLikeNameIsAPlainFile) {
  TempDir dir;
  const auto before = std::filesystem::current_path();
  // The name must begin with "file:" to look like a URI, so it has to be relative, and the working
  // directory is moved for that.
  std::filesystem::current_path(dir.Path());
  CreateStoreFile("file:uri.db?mode=rwc");
  EXPECT_NO_THROW(Connection::Open("file:uri.db?mode=rwc"));
  // Read as a URI, mode=rwc would create other.db and succeed. Read as a plain name, the file is
  // missing and opening fails.
  EXPECT_THROW(Connection::Open("file:other.db?mode=rwc"), Error);
  // The working directory belongs to the whole process, so it is put back before the folder goes
  // and later tests run.
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file:uri.db?mode=rwc"));
  EXPECT_FALSE(std::filesystem::exists(dir / "uri.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.db"));
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateStoreFile, NeverWritesThroughALinkAndLeavesNothingWhenRefused) {
  TempDir dir;
  // The link points at nothing. A check that follows links would call the name free, and a plain
  // write would then create elsewhere.mdb.
  std::filesystem::create_symlink(dir / "elsewhere.mdb", dir / "s.mdb");
  try {
    CreateStoreFile(dir / "s.mdb");
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create the working store " + (dir / "s.mdb").string() + ": a file of that name exists");
  }
  // Only the link is left: neither its target nor a partial file was made.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"s.mdb"});
}

TEST(CreateStoreFile, AKillWhileItWritesLeavesNoStore) {
  TempDir dir;
  const auto file = dir / "s.mdb";
  // A file-size limit with its signal's default action kills the process at
  // its first write past the limit: in the middle of building the store.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    const rlimit small{4096, 4096};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
    // Were the signal ignored, the write would merely fail and the process would live on, so the
    // default action is set explicitly.
    std::signal(SIGXFSZ, SIG_DFL);
    CreateStoreFile(file);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child that finished the store or could not set its limits exits normally and fails this
  // check.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_FALSE(std::filesystem::exists(file));
  // Creation must succeed again despite whatever the killed process left behind.
  CreateStoreFile(file);
  EXPECT_NO_THROW(Connection::Open(file));
}

}  // namespace
}  // namespace tallyfold::store
