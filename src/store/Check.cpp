#include "store/Check.h"

#include "common/Error.h"
#include "common/StoreFiles.h"
#include "store/Configure.h"

namespace tallyfold::store {

void ThrowStoreError(sqlite3* db, const std::string& context) {
  throw Error(context, db ? sqlite3_errmsg(db) : "out of memory");
}

// The result codes of the closing calls repeat a failure that the call which
// caused it has already reported; there is no one left to tell.
void DatabaseCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

DatabaseHandle OpenDatabase(const std::filesystem::path& file, int flags, const std::string& context) {
  ConfigureSqlite();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(SqliteFileName(file).c_str(), &raw, flags, nullptr);
  // Owned before the result is checked: a failed open still returns a
  // handle that must be closed.
  DatabaseHandle db(raw);
  Check(rc, raw, context);
  return db;
}

StatementHandle Prepare(sqlite3* db, std::string_view sql, const std::string& context) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  StatementHandle stmt(raw);
  Check(rc, db, context);
  return stmt;
}

}  // namespace tallyfold::store
