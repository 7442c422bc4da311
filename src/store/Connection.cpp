/*
 * Turns calls on a connection into SQLite work on the handle and caches held by one shared
 * ConnectionImpl. Execute, Query and the row writers lease a prepared statement from it by SQL
 * text; Execute steps it to the end at once, while a Cursor, RowAdder or BulkRows takes the lease
 * along and works on after the call. An empty impl_ means closed, and methods that run SQL then
 * throw.
 */
#include "store/Connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>

#include "common/Error.h"
#include "store/Check.h"
#include "store/ConnectionImpl.h"
#include "store/Schema.h"
#include "store/StatementText.h"

namespace tallyfold::store {

Connection::Connection() = default;
Connection::Connection(std::shared_ptr<ConnectionImpl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
// Closing first commits a transaction still open on the old store. Without the self check that
// Close would drop the very connection being assigned.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Connection::~Connection() { Close(); }

Connection Connection::Open(const std::filesystem::path& file) {
  std::error_code ec;
  // With the error_code form, a path that cannot be examined also ends in this Error, not in a
  // filesystem exception. A directory is refused too.
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw Error("The working store " + file.string() + " does not exist");
  }
  auto impl = std::make_shared<ConnectionImpl>(
      OpenDatabase(file, SQLITE_OPEN_READWRITE, "The working store " + file.string() + " cannot be opened"), file);
  sqlite3* db = impl->Db();
  // Checked before anything is written, so that a file that is no store (an
  // empty one, say) is refused as it stands.
  CheckSchema(db, file);
  // WAL with NORMAL sync never leaves a corrupt file when the process is
  // killed, and a commit costs no fsync.
  const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;";
  Check(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), db,
        "The working store " + file.string() + " cannot be read");
  return Connection(std::move(impl));
}

Connection Connection::OpenUnjournaled(const std::filesystem::path& file) {
  const std::string context = "The working store " + file.string() + " cannot be written";
  auto impl =
      std::make_shared<ConnectionImpl>(OpenDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, context), file);
  sqlite3* db = impl->Db();
  // With no journal SQLite cannot restore the file after a failed write, so a failure leaves it
  // fit only to be discarded.
  const char* setup = "PRAGMA journal_mode=OFF; PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY;";
  Check(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), db, context);
  return Connection(std::move(impl));
}

const std::filesystem::path& Connection::File() const {
  static const std::filesystem::path kNone;
  return impl_ ? impl_->File() : kNone;
}

void Connection::Close() noexcept {
  if (!impl_) return;
  // Closed explicitly, because reset alone would leave the handle open while something else still
  // shares the impl.
  impl_->Close();
  impl_.reset();
}

sqlite3* Connection::Handle() const { return impl_ ? impl_->Db() : nullptr; }

void Connection::Execute(std::string_view sql, Params params) {
  if (!impl_) throw Error("The working store is not open");
  StatementLease lease = impl_->Lease(sql, params);
  int rc;
  while ((rc = sqlite3_step(lease.Statement())) == SQLITE_ROW) {
  }
  Check(rc, lease.Db(), [&] { return CouldNotRun(sql, params.begin(), params.size()); }, {SQLITE_DONE});
}

Cursor Connection::Query(std::string_view sql, Params params) {
  if (!impl_) throw Error("The working store is not open");
  // The parameters go in twice: the lease binds them, the cursor keeps them for its error
  // messages.
  Cursor cursor(impl_->Lease(sql, params), params);
  cursor.Step();
  return cursor;
}

Cursor Connection::QueryForUpdate(std::string_view table, std::string_view orderBy) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  // The rowid comes first so that Update can address the current row; the table's own columns
  // therefore start at index 1.
  std::string sql = "SELECT rowid, * FROM " + std::string(table);
  if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
  Cursor cursor(impl_->Lease(sql, {}), {}, table);
  cursor.Step();
  return cursor;
}

RowAdder Connection::AddRows(std::string_view table) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  TableInfo* info = impl_->Table(table);
  std::string sql = "INSERT INTO " + info->name + " (";
  std::string marks;
  // Column i is bound as parameter i + 1. TempTable gives "INSERT INTO TempTable (OldClassID,
  // NewClassID) VALUES (?, ?)".
  for (std::size_t i = 0; i < info->columns.size(); ++i) {
    sql += (i ? ", " : "") + info->columns[i].name;
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  return RowAdder(impl_->Lease(sql, {}), info);
}

BulkRows Connection::AddRowsInBulk(std::string_view table) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  TableInfo* info = impl_->Table(table);
  std::string row = "(";
  std::string names;
  for (std::size_t i = 0; i < info->columns.size(); ++i) {
    names += (i ? ", " : "") + info->columns[i].name;
    row += i ? ", ?" : "?";
  }
  row += ")";
  // As many rows as the statement's parameters allow, up to a size past
  // which a larger batch saves nothing.
  const auto limit = static_cast<std::size_t>(sqlite3_limit(impl_->Db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  // With a limit of 999, a table of 5 columns gets 199 rows a batch; with 32766 the cap of 256
  // applies.
  const std::size_t rows = std::max<std::size_t>(1, std::min<std::size_t>(256, limit / info->columns.size()));
  const std::string start = "INSERT INTO " + info->name + " (" + names + ") VALUES ";
  std::string batch = start + row;
  for (std::size_t i = 1; i < rows; ++i) batch += ", " + row;
  // When rows is 1 both texts are equal, and the second lease gets a statement of its own because
  // the first is not idle.
  StatementLease batchLease = impl_->Lease(batch, {});
  return BulkRows(std::move(batchLease), impl_->Lease(start + row, {}), info, rows);
}

void Connection::Begin() { Execute("BEGIN"); }
void Connection::Commit() { Execute("COMMIT"); }
// SQLite is asked, since it can end a transaction itself after some errors.
bool Connection::InTransaction() const { return impl_ && impl_->Db() && !sqlite3_get_autocommit(impl_->Db()); }

}  // namespace tallyfold::store
