/*
 * Owns the SQLite handle and lends out prepared statements, keyed by their text. Lease takes an
 * idle statement from the text's slot or prepares another, binds the parameters and wraps it in a
 * StatementLease; Release resets it and makes it idle again. A slot's `all` list owns its
 * statements and is what Close finalizes, while `idle` holds those free to lend. Table keeps each
 * table's columns, whose `whole` flag decides how ColumnValue converts a number.
 */
#include "store/ConnectionImpl.h"

#include <strings.h>

#include <cmath>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/StatementText.h"

namespace tallyfold::store {

// A shorter column already differs at its terminator, so the character at name.size() is read only
// when the column reaches that far. That last test rejects longer columns: "ClassID" does not
// match "Class".
bool SameName(const char* column, std::string_view name) {
  return strncasecmp(column, name.data(), name.size()) == 0 && column[name.size()] == '\0';
}

Param ColumnValue(const TableColumn& column, const std::string& table, double value) {
  if (column.whole) {
    return Param(static_cast<std::int64_t>(WholeNumber(value, "The value for " + column.name + " of table " + table)));
  }
  // SQLite would store a NaN as NULL, so the row would lose its value without an error.
  if (!std::isfinite(value)) {
    throw Error("The value for " + column.name + " of table " + table + " is not a finite number");
  }
  return Param::Exact(value);
}

Param ColumnValue(const TableColumn& column, const std::string&, std::int64_t value) {
  // A whole-number column takes all 64 bits here, with no 32-bit limit as for a real. In a real
  // column, integers beyond 2^53 may lose their last digits.
  return column.whole ? Param(value) : Param::Exact(static_cast<double>(value));
}

int Bind(sqlite3_stmt* stmt, int index, const Param& param) {
  const auto& value = param.Value();
  if (std::holds_alternative<std::int64_t>(value)) {
    return sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(value));
  }
  if (std::holds_alternative<double>(value)) {
    return sqlite3_bind_double(stmt, index, std::get<double>(value));
  }
  return sqlite3_bind_null(stmt, index);
}

std::string CouldNotRun(std::string_view sql, const Param* params, std::size_t count) {
  return "The working store could not run " + Quote(Describe(sql, params, count));
}

ConnectionImpl::ConnectionImpl(DatabaseHandle db, std::filesystem::path file)
    : db_(std::move(db)), file_(std::move(file)) {}

void ConnectionImpl::Close() noexcept {
  if (db_ == nullptr) return;
  // Never throws: a commit that fails here leaves what the store already
  // holds, and the closing calls only repeat earlier failures.
  if (!sqlite3_get_autocommit(db_.get())) sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
  // Statements go before the handle, since SQLite cannot fully close a connection that still has
  // some. The slots themselves stay, as leases may still point to them.
  for (auto& [sql, slot] : slots_) {
    for (sqlite3_stmt* stmt : slot->all) sqlite3_finalize(stmt);
    slot->all.clear();
    slot->idle.clear();
  }
  db_.reset();
}

void ConnectionImpl::RequireOpen() const {
  if (db_ == nullptr) throw Error("The working store is not open");
}

StatementLease ConnectionImpl::Lease(std::string_view sql, Params params) {
  RequireOpen();
  auto found = slots_.find(sql);
  if (found == slots_.end()) {
    auto slot = std::make_unique<StatementSlot>();
    slot->sql = sql;
    // The key must view the slot's own copy, because the caller's text may be a temporary. The
    // slot lives on the heap, so the view survives a rehash of the map.
    const std::string_view key = slot->sql;
    found = slots_.emplace(key, std::move(slot)).first;
  }
  StatementSlot* slot = found->second.get();
  const auto couldNotRun = [&] { return CouldNotRun(sql, params.begin(), params.size()); };
  sqlite3_stmt* stmt = nullptr;
  if (!slot->idle.empty()) {
    stmt = slot->idle.back();
    slot->idle.pop_back();
  } else {
    const int rc = sqlite3_prepare_v3(Db(), slot->sql.data(), static_cast<int>(slot->sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    StatementHandle owned(stmt);
    Check(rc, Db(), couldNotRun);
    slot->all.push_back(owned.release());
  }
  // Leased before binding, so that a refused binding gives the statement back.
  StatementLease lease(shared_from_this(), slot, stmt);
  int index = 1;
  for (const Param& param : params) Check(Bind(stmt, index++, param), Db(), couldNotRun);
  return lease;
}

void ConnectionImpl::Release(StatementSlot* slot, sqlite3_stmt* stmt) noexcept {
  if (db_ == nullptr || stmt == nullptr) return;  // finalized by Close
  // The reset's result repeats the last step's, already checked there.
  sqlite3_reset(stmt);
  // A reset keeps the bindings; without this the next lease could run with old values.
  sqlite3_clear_bindings(stmt);
  slot->idle.push_back(stmt);
}

TableInfo* ConnectionImpl::Table(std::string_view table) {
  RequireOpen();
  const std::string name(table);
  auto found = tables_.find(name);
  if (found != tables_.end()) return found->second.get();
  const std::string sql = "PRAGMA table_info(" + name + ")";
  const std::string couldNotRun = "The working store could not run " + Quote(sql);
  StatementHandle stmt = Prepare(Db(), sql, couldNotRun);
  auto info = std::make_unique<TableInfo>();
  info->name = name;
  while (Check(sqlite3_step(stmt.get()), Db(), couldNotRun, {SQLITE_ROW, SQLITE_DONE}) == SQLITE_ROW) {
    const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2));
    const std::string declared = type ? type : "";
    info->columns.push_back({column ? column : "", declared.find("INT") != std::string::npos});
  }
  if (info->columns.empty()) throw Error("The working store has no table " + Quote(table));
  return tables_.emplace(name, std::move(info)).first->second.get();
}

}  // namespace tallyfold::store
