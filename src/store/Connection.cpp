#include "store/Connection.h"

#include <sqlite3.h>
#include <strings.h>

#include <cmath>
#include <cstdint>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::store {

namespace {

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The statement as a user would read it, numbers in place of its parameters.
std::string Describe(std::string_view sql, Params params) {
  std::string text;
  auto next = params.begin();
  for (char c : sql) {
    if (c == '?' && next != params.end()) {
      text += next->Text();
      ++next;
    } else {
      text += c;
    }
  }
  return text;
}

bool IsIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

void RequireIdentifier(std::string_view table) {
  if (!IsIdentifier(table)) throw Error("Not a table of the working store: " + Quote(table));
}

void Bind(sqlite3_stmt* stmt, int index, const Param& param) {
  const auto& value = param.Value();
  if (std::holds_alternative<std::int64_t>(value)) {
    sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(value));
  } else if (std::holds_alternative<double>(value)) {
    sqlite3_bind_double(stmt, index, std::get<double>(value));
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

Param::Param(double value) : value_(ReadBack(value)) {}

Param Param::Exact(double value) { return Param(value, ExactTag{}); }

std::string Param::Text() const {
  if (std::holds_alternative<std::int64_t>(value_)) return NumberText(std::get<std::int64_t>(value_));
  if (std::holds_alternative<double>(value_)) return NumberText(std::get<double>(value_));
  return "Null";
}

std::string Field::Describe() const {
  return ByName() ? Quote(name_) : "number " + std::to_string(position_);
}

// Owns the SQLite handle and a cache of prepared statements keyed by their
// text, so a statement run a thousand times a run is prepared once.
class ConnectionImpl {
 public:
  ConnectionImpl(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}
  ~ConnectionImpl() { Close(); }

  sqlite3* Db() const { return db_; }
  const std::filesystem::path& File() const { return file_; }

  void Close() noexcept {
    if (db_ == nullptr) return;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    for (auto& [sql, stmts] : free_) {
      for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
    }
    free_.clear();
    for (sqlite3_stmt* stmt : busy_) sqlite3_finalize(stmt);
    busy_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void RequireOpen() const {
    if (db_ == nullptr) throw Error("The working store is not open");
  }

  [[noreturn]] void Fail(const std::string& describe) const {
    throw Error("The working store could not run " + Quote(describe), sqlite3_errmsg(db_));
  }

  sqlite3_stmt* Acquire(const std::string& sql, Params params) {
    RequireOpen();
    sqlite3_stmt* stmt = nullptr;
    auto found = free_.find(sql);
    if (found != free_.end() && !found->second.empty()) {
      stmt = found->second.back();
      found->second.pop_back();
    } else if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      Fail(Describe(sql, params));
    }
    busy_.insert(stmt);
    int index = 1;
    for (const Param& param : params) Bind(stmt, index++, param);
    return stmt;
  }

  void Release(const std::string& sql, sqlite3_stmt* stmt) noexcept {
    if (db_ == nullptr || stmt == nullptr) return;  // finalized by Close
    busy_.erase(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    free_[sql].push_back(stmt);
  }

  const std::vector<RowAdder::Column>& Columns(const std::string& table);

 private:
  sqlite3* db_;
  std::filesystem::path file_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> free_;
  std::unordered_set<sqlite3_stmt*> busy_;
  std::unordered_map<std::string, std::vector<RowAdder::Column>> columns_;

  friend class RowAdder;
  friend class Connection;
};

Connection::Connection() = default;
Connection::Connection(std::shared_ptr<ConnectionImpl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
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
  if (!std::filesystem::is_regular_file(file, ec)) {
    throw Error("The working store " + file.string() + " does not exist");
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The handle is owned before the result is checked: a failed open still
  // returns one that must be closed.
  auto impl = std::make_shared<ConnectionImpl>(db, file);
  if (rc != SQLITE_OK) {
    throw Error("The working store " + file.string() + " cannot be opened",
                db ? sqlite3_errmsg(db) : "out of memory");
  }
  // WAL with NORMAL sync never leaves a corrupt file when the process is
  // killed, and a commit costs no fsync.
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;"
      "SELECT count(*) FROM sqlite_master;";
  if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw Error("The working store " + file.string() + " cannot be read", sqlite3_errmsg(db));
  }
  return Connection(std::move(impl));
}

const std::filesystem::path& Connection::File() const {
  static const std::filesystem::path kNone;
  return impl_ ? impl_->File() : kNone;
}

void Connection::Close() noexcept {
  if (!impl_) return;
  impl_->Close();
  impl_.reset();
}

sqlite3* Connection::Handle() const { return impl_ ? impl_->Db() : nullptr; }

void Connection::Execute(std::string_view sql, Params params) {
  if (!impl_) throw Error("The working store is not open");
  const std::string key(sql);
  sqlite3_stmt* stmt = impl_->Acquire(key, params);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    const std::string describe = Describe(sql, params);
    std::string message = sqlite3_errmsg(impl_->Db());
    impl_->Release(key, stmt);
    throw Error("The working store could not run " + Quote(describe), message);
  }
  impl_->Release(key, stmt);
}

Cursor Connection::Query(std::string_view sql, Params params) {
  if (!impl_) throw Error("The working store is not open");
  std::string key(sql);
  sqlite3_stmt* stmt = impl_->Acquire(key, params);
  Cursor cursor(impl_, std::move(key), stmt, Describe(sql, params), "");
  cursor.Step();
  return cursor;
}

Cursor Connection::QueryForUpdate(std::string_view table, std::string_view orderBy) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  std::string key = "SELECT rowid, * FROM " + std::string(table);
  if (!orderBy.empty()) key += " ORDER BY " + std::string(orderBy);
  sqlite3_stmt* stmt = impl_->Acquire(key, {});
  std::string describe = key;
  Cursor cursor(impl_, std::move(key), stmt, std::move(describe), std::string(table));
  cursor.Step();
  return cursor;
}

const std::vector<RowAdder::Column>& ConnectionImpl::Columns(const std::string& table) {
  auto found = columns_.find(table);
  if (found != columns_.end()) return found->second;
  const std::string sql = "PRAGMA table_info(" + table + ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(sql);
  }
  std::vector<RowAdder::Column> columns;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    const std::string declared = type ? type : "";
    columns.push_back({name ? name : "", declared.find("INT") != std::string::npos});
  }
  sqlite3_finalize(stmt);
  if (columns.empty()) throw Error("The working store has no table " + Quote(table));
  return columns_.emplace(table, std::move(columns)).first->second;
}

RowAdder Connection::AddRows(std::string_view table) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  impl_->RequireOpen();
  const std::string name(table);
  const auto& columns = impl_->Columns(name);
  std::string sql = "INSERT INTO " + name + " (";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ", " : "") + columns[i].name;
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  sqlite3_stmt* stmt = impl_->Acquire(sql, {});
  return RowAdder(impl_, name, &columns, std::move(sql), stmt);
}

void Connection::Begin() { Execute("BEGIN"); }
void Connection::Commit() { Execute("COMMIT"); }
bool Connection::InTransaction() const {
  return impl_ && impl_->Db() && !sqlite3_get_autocommit(impl_->Db());
}

Batch::Batch(Connection& connection)
    : connection_(&connection), owns_(!connection.InTransaction()) {
  if (owns_) connection_->Begin();
}

Batch::~Batch() {
  if (owns_ && connection_->InTransaction()) {
    sqlite3_exec(connection_->Handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

void Batch::Commit() {
  if (owns_ && connection_->InTransaction()) connection_->Commit();
  owns_ = false;
}

// ---- Cursor ----

Cursor::Cursor(std::shared_ptr<ConnectionImpl> owner, std::string sql, sqlite3_stmt* stmt, std::string describe,
               std::string table)
    : owner_(std::move(owner)),
      sql_(std::move(sql)),
      stmt_(stmt),
      describe_(std::move(describe)),
      table_(std::move(table)) {}

Cursor::Cursor(Cursor&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      sql_(std::move(other.sql_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      describe_(std::move(other.describe_)),
      table_(std::move(other.table_)),
      atEnd_(std::exchange(other.atEnd_, true)) {}

Cursor& Cursor::operator=(Cursor&& other) noexcept {
  if (this != &other) {
    Close();
    owner_ = std::exchange(other.owner_, nullptr);
    sql_ = std::move(other.sql_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    describe_ = std::move(other.describe_);
    table_ = std::move(other.table_);
    atEnd_ = std::exchange(other.atEnd_, true);
  }
  return *this;
}

Cursor::~Cursor() { Close(); }

void Cursor::Close() noexcept {
  if (owner_ != nullptr) owner_->Release(sql_, stmt_);
  owner_ = nullptr;
  stmt_ = nullptr;
  atEnd_ = true;
}

void Cursor::Step() {
  if (owner_ == nullptr || owner_->Db() == nullptr) throw Error("The cursor on " + Quote(describe_) + " is closed");
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    atEnd_ = false;
  } else if (rc == SQLITE_DONE) {
    atEnd_ = true;
  } else {
    atEnd_ = true;
    owner_->Fail(describe_);
  }
}

void Cursor::Next() {
  if (atEnd_) throw Error("No further row in " + Quote(describe_));
  Step();
}

int Cursor::Index(Field field) const {
  const int count = sqlite3_column_count(stmt_);
  const int first = table_.empty() ? 0 : 1;  // skip the hidden rowid
  if (!field.ByName()) {
    const int index = field.Position() - 1 + first;
    if (field.Position() < 1 || index >= count) {
      throw Error("No field " + field.Describe() + " in " + Quote(describe_));
    }
    return index;
  }
  const std::string name(field.Name());
  for (int i = first; i < count; ++i) {
    if (strcasecmp(sqlite3_column_name(stmt_, i), name.c_str()) == 0) return i;
  }
  throw Error("No field " + field.Describe() + " in " + Quote(describe_));
}

void Cursor::CheckRow(Field field) const {
  if (atEnd_ || owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("No current row to read field " + field.Describe() + " from in " + Quote(describe_));
  }
}

bool Cursor::IsNull(Field field) const {
  CheckRow(field);
  return sqlite3_column_type(stmt_, Index(field)) == SQLITE_NULL;
}

double Cursor::Real(Field field) const {
  CheckRow(field);
  const int index = Index(field);
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
    throw Error("Field " + field.Describe() + " of " + Quote(describe_) + " holds no value");
  }
  return sqlite3_column_double(stmt_, index);
}

std::int32_t Cursor::Whole(Field field) const {
  CheckRow(field);
  const int index = Index(field);
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_NULL:
      throw Error("Field " + field.Describe() + " of " + Quote(describe_) + " holds no value");
    case SQLITE_INTEGER: {
      const sqlite3_int64 value = sqlite3_column_int64(stmt_, index);
      if (value < INT32_MIN || value > INT32_MAX) {
        throw Error("Field " + field.Describe() + " of " + Quote(describe_) + " (" +
                    NumberText(static_cast<std::int64_t>(value)) +
                    ") does not fit a 32-bit whole number");
      }
      return static_cast<std::int32_t>(value);
    }
    default:
      return WholeNumber(sqlite3_column_double(stmt_, index),
                         "Field " + field.Describe() + " of " + Quote(describe_));
  }
}

void Cursor::Update(std::string_view column, double value) {
  if (table_.empty()) throw Error("The cursor on " + Quote(describe_) + " cannot update rows");
  RequireIdentifier(column);
  CheckRow(Field(column));
  const sqlite3_int64 rowid = sqlite3_column_int64(stmt_, 0);
  const std::string sql =
      "UPDATE " + table_ + " SET " + std::string(column) + " = ? WHERE rowid = ?";
  sqlite3_stmt* update = owner_->Acquire(sql, {});
  sqlite3_bind_double(update, 1, value);
  sqlite3_bind_int64(update, 2, rowid);
  const int rc = sqlite3_step(update);
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(owner_->Db());
  owner_->Release(sql, update);
  if (rc != SQLITE_DONE) {
    throw Error("The working store could not update " + std::string(column) + " of table " + table_,
                message);
  }
}

// ---- RowAdder ----

RowAdder::RowAdder(std::shared_ptr<ConnectionImpl> owner, std::string table, const std::vector<Column>* columns,
                   std::string sql, sqlite3_stmt* stmt)
    : owner_(std::move(owner)), table_(std::move(table)), columns_(columns), sql_(std::move(sql)), stmt_(stmt) {}

RowAdder::RowAdder(RowAdder&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      table_(std::move(other.table_)),
      columns_(other.columns_),
      sql_(std::move(other.sql_)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      values_(std::move(other.values_)) {}

RowAdder& RowAdder::operator=(RowAdder&& other) noexcept {
  if (this != &other) {
    Close();
    owner_ = std::exchange(other.owner_, nullptr);
    table_ = std::move(other.table_);
    columns_ = other.columns_;
    sql_ = std::move(other.sql_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    values_ = std::move(other.values_);
  }
  return *this;
}

RowAdder::~RowAdder() { Close(); }

void RowAdder::Close() noexcept {
  if (owner_ != nullptr) owner_->Release(sql_, stmt_);
  owner_ = nullptr;
  stmt_ = nullptr;
}

void RowAdder::Begin() {
  if (owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("The row cursor on table " + table_ + " is closed");
  }
  values_.assign(columns_->size(), Param(nullptr));
}

int RowAdder::Index(Field field) const {
  if (values_.empty()) throw Error("No new row begun on table " + table_);
  const int count = static_cast<int>(columns_->size());
  if (!field.ByName()) {
    if (field.Position() < 1 || field.Position() > count) {
      throw Error("Table " + table_ + " has no field " + field.Describe());
    }
    return field.Position() - 1;
  }
  const std::string name(field.Name());
  for (int i = 0; i < count; ++i) {
    if (strcasecmp((*columns_)[i].name.c_str(), name.c_str()) == 0) return i;
  }
  throw Error("Table " + table_ + " has no field " + field.Describe());
}

void RowAdder::Set(Field field, double value) {
  const int index = Index(field);
  const Column& column = (*columns_)[index];
  if (column.whole) {
    values_[index] = Param(static_cast<std::int64_t>(
        WholeNumber(value, "The value for " + column.name + " of table " + table_)));
  } else {
    if (!std::isfinite(value)) {
      throw Error("The value for " + column.name + " of table " + table_ + " is not a finite number");
    }
    values_[index] = Param::Exact(value);
  }
}

void RowAdder::Set(Field field, std::int32_t value) { Set(field, static_cast<std::int64_t>(value)); }

void RowAdder::Set(Field field, std::int64_t value) {
  const int index = Index(field);
  values_[index] = (*columns_)[index].whole ? Param(value) : Param::Exact(static_cast<double>(value));
}

void RowAdder::Commit() {
  if (values_.empty()) throw Error("No new row begun on table " + table_);
  if (owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("The row cursor on table " + table_ + " is closed");
  }
  int index = 1;
  for (const Param& value : values_) Bind(stmt_, index++, value);
  const int rc = sqlite3_step(stmt_);
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(owner_->Db());
  sqlite3_reset(stmt_);
  values_.clear();
  if (rc != SQLITE_DONE) throw Error("The working store could not add a row to table " + table_, message);
}

}  // namespace tallyfold::store
