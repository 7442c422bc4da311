#include "store/Configure.h"

#include <sqlite3.h>

#include <mutex>

#include "common/Error.h"

namespace tallyfold::store {

namespace {

enum class SqliteThreads { NotSet, One, Many };

std::mutex setUpMutex;
SqliteThreads setUp = SqliteThreads::NotSet;

// The first call decides: SQLite takes its threading mode only before its
// first use. A call after another library got there first leaves SQLite's
// defaults (serialized), slower but as correct, so its result is not an error.
SqliteThreads SetUpSqlite(SqliteThreads wanted) {
  const std::lock_guard lock(setUpMutex);
  if (setUp == SqliteThreads::NotSet) {
    if (wanted == SqliteThreads::Many && sqlite3_threadsafe() == 0) {
      throw Error("SQLite on this system was built without threads: run one job at a time");
    }
    sqlite3_config(wanted == SqliteThreads::Many ? SQLITE_CONFIG_MULTITHREAD : SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3_initialize();
    setUp = wanted;
  }
  return setUp;
}

}  // namespace

void ConfigureSqlite() { SetUpSqlite(sqlite3_threadsafe() != 0 ? SqliteThreads::Many : SqliteThreads::One); }

void ConfigureSqliteForThreads() {
  if (SetUpSqlite(SqliteThreads::Many) != SqliteThreads::Many) {
    throw Error("SQLite was set up for one thread before the stores of several threads were opened");
  }
}

}  // namespace tallyfold::store
