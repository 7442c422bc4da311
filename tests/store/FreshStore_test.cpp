/*
 * Checks that a new store can be filled beside an open one, taking over its schema and header but
 * none of its rows. FreshStore::Of gets the open connection and the path of a file that already
 * exists, and gives nothing when the store holds more than it can carry over. Rows are then added
 * per table and finished, an index may be built, and Finish on the whole store completes it. The
 * results are read back through SQLite itself, so the checks do not rest on the code that wrote
 * them.
 */
#include "store/FreshStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/StoreRows.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

// The first column of each row, as text, joined by spaces.
std::string One(store::Connection& db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::string text;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The separator goes in only once there is text, and a null shows as the word null, so that it
    // still counts as a row.
    text += (text.empty() ? "" : " ") + std::string(value ? value : "null");
  }
  sqlite3_finalize(stmt);
  return text;
}

// Puts every schema object on one string in name order, so that two stores compare in a single
// step. Without coalesce an object that has no SQL text would turn its whole line into null.
std::string Schema(store::Connection& db) {
  return One(db,
             "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce(sql, '') FROM sqlite_schema "
             "ORDER BY name");
}

class FreshStoreTest : public testing::StoreTest {
 protected:
  // Makes the empty file that Of expects to find. Calling it again empties the same file for the
  // next attempt.
  fs::path Claim() {
    fs::path copy = dir / "copy.mdb";
    testing::WriteFile(copy, "");
    return copy;
  }
};

// The new store is a working store of the old one's schema and header,
// holding the rows given, whatever the old one held; what SQLite keeps beside
// the tables leaves it to a compaction.
TEST_F(FreshStoreTest, HoldsTheRowsGivenInTheStoresOwnSchema) {
  state.dbConnection.Close();
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(state.StorePath().c_str(), &raw), SQLITE_OK);
    // The journal mode comes first, because SQLite does not change the page size of a store in
    // write-ahead mode, and VACUUM is what applies the new size. The two rows are there to show
    // that old rows stay behind.
    const char* changes =
        "PRAGMA journal_mode=DELETE; PRAGMA page_size=8192; VACUUM; PRAGMA user_version=7; "
        "PRAGMA application_id=12; CREATE INDEX Ratios ON RatioTable (AUCRatio DESC); "
        "INSERT INTO RatioTable VALUES (0, 0.5), (1, 0.25);";
    EXPECT_EQ(sqlite3_exec(raw, changes, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
  const fs::path copy = Claim();
  {
    auto fresh = store::FreshStore::Of(state.dbConnection, copy);
    ASSERT_TRUE(fresh);
    store::BulkRows ratios = fresh->Rows("RatioTable");
    // With the old rows carried over the count below would be 5002, not 5000.
    for (int i = 0; i < 5000; ++i) ratios.Add({i, i / 3.0});
    ratios.Finish();
    // Called once the table's rows are finished. PredictedTable gets no such call, yet the schema
    // comparison covers its objects too.
    fresh->Index("RatioTable");
    store::BulkRows points = fresh->Rows("PredictedTable");
    // The last value is a real for a whole-number column and must read back as 1, not 1.0.
    points.Add({std::int64_t{4}, 2, 1.0});
    points.Finish();
    fresh->Finish();
  }
  store::Connection made = store::Connection::Open(copy);
  EXPECT_EQ(One(made, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Schema(made), Schema(state.dbConnection));
  for (const char* pragma : {"page_size", "user_version", "application_id", "encoding", "auto_vacuum"}) {
    EXPECT_EQ(One(made, std::string("PRAGMA ") + pragma), One(state.dbConnection, std::string("PRAGMA ") + pragma))
        << pragma;
  }
  EXPECT_EQ(One(made, "SELECT count(*) FROM RatioTable"), "5000");
  // Exact equality on a fraction shows that bulk rows keep every bit of a real.
  EXPECT_EQ(made.Query("SELECT AUCRatio FROM RatioTable WHERE IterationNo = 4999").Real(1), 4999 / 3.0);
  EXPECT_EQ(One(made, "SELECT PointID || ' ' || ClassID FROM PredictedTable"), "4 1");
}

TEST_F(FreshStoreTest, AStoreHoldingMoreThanItsTablesHasNone) {
  // The statements pile up on one store: the index in the third needs the table from the first.
  // ANALYZE makes SQLite keep statistics in a table of its own.
  for (const char* more : {"CREATE TABLE Notes (Text)", "ANALYZE", "CREATE INDEX Old ON Notes (Text)"}) {
    SCOPED_TRACE(more);
    state.dbConnection.Execute(more);
    EXPECT_FALSE(store::FreshStore::Of(state.dbConnection, Claim()));
  }
}

// Dropped unfinished, it leaves the file it was given to whoever claimed it.
TEST_F(FreshStoreTest, AnUnfinishedStoreIsDropped) {
  const fs::path copy = Claim();
  {
    auto fresh = store::FreshStore::Of(state.dbConnection, copy);
    ASSERT_TRUE(fresh);
    store::BulkRows ratios = fresh->Rows("RatioTable");
    for (int i = 0; i < 100000; ++i) ratios.Add({i, i / 3.0});
    // Finishing the rows does not finish the store. The block ends without that last call, which
    // is the case under test.
    ratios.Finish();
  }
  EXPECT_TRUE(fs::exists(copy));
  // The store it was modelled on has not received the dropped rows.
  EXPECT_EQ(Count("SELECT count(*) FROM RatioTable"), 0);
}

}  // namespace
}  // namespace tallyfold
