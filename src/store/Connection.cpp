#include "store/Connection.h"

#include <sqlite3.h>
#include <strings.h>

#include <cmath>
#include <cstdint>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/Configure.h"
#include "store/Schema.h"

namespace tallyfold::store {

namespace {

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The statement as a user would read it, numbers in place of its parameters.
std::string Describe(std::string_view sql, const Param* params, std::size_t count) {
  std::string text;
  std::size_t next = 0;
  for (char c : sql) {
    if (c == '?' && next < count) {
      text += params[next++].Text();
    } else {
      text += c;
    }
  }
  return text;
}

std::string Describe(std::string_view sql, Params params) {
  return Describe(sql, params.begin(), params.size());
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

// The prepared statements of one statement text. Statements are prepared
// once and reused, so a statement run a thousand times a run costs one
// prepare; a second one is made only while the first is still stepping.
struct StatementSlot {
  std::string sql;
  std::vector<sqlite3_stmt*> all;
  std::vector<sqlite3_stmt*> idle;
  // Field names met so far and their columns. Names are literals, so the
  // pointer finds them again without comparing text.
  std::vector<std::pair<const char*, int>> names;
};

struct TableInfo {
  std::string name;
  std::vector<RowAdder::Column> columns;
  std::vector<std::pair<const char*, int>> names;
};

namespace {

bool SameName(const char* column, std::string_view name) {
  return strncasecmp(column, name.data(), name.size()) == 0 && column[name.size()] == '\0';
}

// The column of `name` among `count` columns, -1 when none has that name (in
// any case). Columns found are remembered by the name's address, which for
// the literals the steps pass finds them again at once; the text is still
// compared, since a temporary's address can come back holding another name.
template <typename ColumnName>
int FindName(std::vector<std::pair<const char*, int>>& names, std::string_view name, int first,
             int count, ColumnName columnName) {
  for (const auto& [known, index] : names) {
    if (known == name.data() && SameName(columnName(index), name)) return index;
  }
  for (int i = first; i < count; ++i) {
    if (SameName(columnName(i), name)) {
      if (names.size() < 16) names.emplace_back(name.data(), i);
      return i;
    }
  }
  return -1;
}

}  // namespace

// Owns the SQLite handle, the prepared statements and the tables' columns.
class ConnectionImpl {
 public:
  ConnectionImpl(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}
  ~ConnectionImpl() { Close(); }

  sqlite3* Db() const { return db_; }
  const std::filesystem::path& File() const { return file_; }

  void Close() noexcept {
    if (db_ == nullptr) return;
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    for (auto& [sql, slot] : slots_) {
      for (sqlite3_stmt* stmt : slot->all) sqlite3_finalize(stmt);
      slot->all.clear();
      slot->idle.clear();
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void RequireOpen() const {
    if (db_ == nullptr) throw Error("The working store is not open");
  }

  [[noreturn]] void Fail(const std::string& describe) const {
    throw Error("The working store could not run " + Quote(describe), sqlite3_errmsg(db_));
  }

  std::pair<StatementSlot*, sqlite3_stmt*> Acquire(std::string_view sql, Params params) {
    RequireOpen();
    auto found = slots_.find(sql);
    if (found == slots_.end()) {
      auto slot = std::make_unique<StatementSlot>();
      slot->sql = sql;
      const std::string_view key = slot->sql;
      found = slots_.emplace(key, std::move(slot)).first;
    }
    StatementSlot* slot = found->second.get();
    sqlite3_stmt* stmt = nullptr;
    if (!slot->idle.empty()) {
      stmt = slot->idle.back();
      slot->idle.pop_back();
    } else {
      if (sqlite3_prepare_v3(db_, slot->sql.data(), static_cast<int>(slot->sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        Fail(Describe(sql, params));
      }
      slot->all.push_back(stmt);
    }
    int index = 1;
    for (const Param& param : params) Bind(stmt, index++, param);
    return {slot, stmt};
  }

  void Release(StatementSlot* slot, sqlite3_stmt* stmt) noexcept {
    if (db_ == nullptr || stmt == nullptr) return;  // finalized by Close
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    slot->idle.push_back(stmt);
  }

  TableInfo* Table(std::string_view table);

 private:
  sqlite3* db_;
  std::filesystem::path file_;
  std::unordered_map<std::string_view, std::unique_ptr<StatementSlot>> slots_;
  std::unordered_map<std::string, std::unique_ptr<TableInfo>> tables_;
};

namespace {

enum class SqliteThreads { NotSet, One, Many };

std::mutex sqliteSetupMutex;
SqliteThreads sqliteThreads = SqliteThreads::NotSet;

// The first call decides: SQLite takes its threading mode only before it is
// initialised.
SqliteThreads SetUpSqlite(SqliteThreads wanted) {
  const std::lock_guard lock(sqliteSetupMutex);
  if (sqliteThreads == SqliteThreads::NotSet) {
    if (wanted == SqliteThreads::Many && sqlite3_threadsafe() == 0) {
      throw Error("SQLite on this system was built without threads: run one job at a time");
    }
    sqlite3_config(wanted == SqliteThreads::Many ? SQLITE_CONFIG_MULTITHREAD : SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
    sqliteThreads = wanted;
  }
  return sqliteThreads;
}

}  // namespace

void ConfigureSqlite() { SetUpSqlite(SqliteThreads::One); }

void ConfigureSqliteForThreads() {
  if (SetUpSqlite(SqliteThreads::Many) != SqliteThreads::Many) {
    throw Error("SQLite was set up for one thread before the stores of several threads were opened");
  }
}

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
  ConfigureSqlite();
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
  // Checked before anything is written, so that a file that is no store (an
  // empty one, say) is refused as it stands.
  for (const char* table : kTableNames) {
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE";
    int found = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (found == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
      found = sqlite3_step(stmt);
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (found == SQLITE_DONE) {
      throw Error("The working store " + file.string() + " cannot be used",
                  std::string("it holds no table ") + table);
    }
    if (found != SQLITE_ROW) throw Error("The working store " + file.string() + " cannot be read", message);
  }
  // WAL with NORMAL sync never leaves a corrupt file when the process is
  // killed, and a commit costs no fsync.
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;";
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
  auto [slot, stmt] = impl_->Acquire(sql, params);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::string message = sqlite3_errmsg(impl_->Db());
    impl_->Release(slot, stmt);
    throw Error("The working store could not run " + Quote(Describe(sql, params)), message);
  }
  impl_->Release(slot, stmt);
}

Cursor Connection::Query(std::string_view sql, Params params) {
  if (!impl_) throw Error("The working store is not open");
  auto [slot, stmt] = impl_->Acquire(sql, params);
  Cursor cursor(impl_, slot, stmt, params);
  cursor.Step();
  return cursor;
}

Cursor Connection::QueryForUpdate(std::string_view table, std::string_view orderBy) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  std::string sql = "SELECT rowid, * FROM " + std::string(table);
  if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
  auto [slot, stmt] = impl_->Acquire(sql, {});
  Cursor cursor(impl_, slot, stmt, {}, table);
  cursor.Step();
  return cursor;
}

TableInfo* ConnectionImpl::Table(std::string_view table) {
  RequireOpen();
  const std::string name(table);
  auto found = tables_.find(name);
  if (found != tables_.end()) return found->second.get();
  const std::string sql = "PRAGMA table_info(" + name + ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Fail(sql);
  }
  auto info = std::make_unique<TableInfo>();
  info->name = name;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
    const std::string declared = type ? type : "";
    info->columns.push_back({column ? column : "", declared.find("INT") != std::string::npos});
  }
  sqlite3_finalize(stmt);
  if (info->columns.empty()) throw Error("The working store has no table " + Quote(table));
  return tables_.emplace(name, std::move(info)).first->second.get();
}

RowAdder Connection::AddRows(std::string_view table) {
  RequireIdentifier(table);
  if (!impl_) throw Error("The working store is not open");
  TableInfo* info = impl_->Table(table);
  std::string sql = "INSERT INTO " + info->name + " (";
  std::string marks;
  for (std::size_t i = 0; i < info->columns.size(); ++i) {
    sql += (i ? ", " : "") + info->columns[i].name;
    marks += i ? ", ?" : "?";
  }
  sql += ") VALUES (" + marks + ")";
  auto [slot, stmt] = impl_->Acquire(sql, {});
  return RowAdder(impl_, info, slot, stmt);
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

Cursor::Cursor(std::shared_ptr<ConnectionImpl> owner, StatementSlot* slot, sqlite3_stmt* stmt,
               Params params, std::string_view table)
    : owner_(std::move(owner)), slot_(slot), stmt_(stmt), table_(table) {
  for (const Param& param : params) {
    if (paramCount_ == kMaxParams) break;
    params_[paramCount_++] = param;
  }
}

Cursor::Cursor(Cursor&& other) noexcept { *this = std::move(other); }

Cursor& Cursor::operator=(Cursor&& other) noexcept {
  if (this != &other) {
    Close();
    owner_ = std::move(other.owner_);
    slot_ = std::exchange(other.slot_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    std::copy(std::begin(other.params_), std::end(other.params_), std::begin(params_));
    paramCount_ = other.paramCount_;
    table_ = std::move(other.table_);
    atEnd_ = std::exchange(other.atEnd_, true);
  }
  return *this;
}

Cursor::~Cursor() { Close(); }

void Cursor::Close() noexcept {
  if (owner_ != nullptr) owner_->Release(slot_, stmt_);
  owner_ = nullptr;
  stmt_ = nullptr;
  atEnd_ = true;
}

std::string Cursor::Describe() const {
  return slot_ ? store::Describe(slot_->sql, params_, paramCount_) : std::string("a closed cursor");
}

void Cursor::Step() {
  if (owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("The cursor on " + Quote(Describe()) + " is closed");
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    atEnd_ = false;
  } else if (rc == SQLITE_DONE) {
    atEnd_ = true;
  } else {
    atEnd_ = true;
    owner_->Fail(Describe());
  }
}

void Cursor::Next() {
  if (atEnd_) throw Error("No further row in " + Quote(Describe()));
  Step();
}

int Cursor::Index(Field field) const {
  const int count = sqlite3_column_count(stmt_);
  const int first = table_.empty() ? 0 : 1;  // skip the hidden rowid
  if (!field.ByName()) {
    const int index = field.Position() - 1 + first;
    if (field.Position() < 1 || index >= count) {
      throw Error("No field " + field.Describe() + " in " + Quote(Describe()));
    }
    return index;
  }
  const int index = FindName(slot_->names, field.Name(), first, count,
                             [this](int i) { return sqlite3_column_name(stmt_, i); });
  if (index < 0) throw Error("No field " + field.Describe() + " in " + Quote(Describe()));
  return index;
}

void Cursor::CheckRow(Field field) const {
  if (atEnd_ || owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("No current row to read field " + field.Describe() + " from in " + Quote(Describe()));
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
    throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " holds no value");
  }
  return sqlite3_column_double(stmt_, index);
}

std::int32_t Cursor::Whole(Field field) const {
  CheckRow(field);
  const int index = Index(field);
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_NULL:
      throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " holds no value");
    case SQLITE_INTEGER: {
      const sqlite3_int64 value = sqlite3_column_int64(stmt_, index);
      if (value < INT32_MIN || value > INT32_MAX) {
        throw Error("Field " + field.Describe() + " of " + Quote(Describe()) + " (" +
                    NumberText(static_cast<std::int64_t>(value)) +
                    ") does not fit a 32-bit whole number");
      }
      return static_cast<std::int32_t>(value);
    }
    default:
      return WholeNumber(sqlite3_column_double(stmt_, index),
                         "Field " + field.Describe() + " of " + Quote(Describe()));
  }
}

void Cursor::Update(std::string_view column, double value) {
  if (table_.empty()) throw Error("The cursor on " + Quote(Describe()) + " cannot update rows");
  RequireIdentifier(column);
  CheckRow(Field(column));
  const sqlite3_int64 rowid = sqlite3_column_int64(stmt_, 0);
  const std::string update = "UPDATE " + table_ + " SET " + std::string(column) + " = ? WHERE rowid = ?";
  auto [slot, stmt] = owner_->Acquire(update, {});
  sqlite3_bind_double(stmt, 1, value);
  sqlite3_bind_int64(stmt, 2, rowid);
  const int rc = sqlite3_step(stmt);
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(owner_->Db());
  owner_->Release(slot, stmt);
  if (rc != SQLITE_DONE) {
    throw Error("The working store could not update " + std::string(column) + " of table " + table_,
                message);
  }
}

// ---- RowAdder ----

RowAdder::RowAdder(std::shared_ptr<ConnectionImpl> owner, TableInfo* table, StatementSlot* slot,
                   sqlite3_stmt* stmt)
    : owner_(std::move(owner)), table_(table), slot_(slot), stmt_(stmt) {}

RowAdder::RowAdder(RowAdder&& other) noexcept { *this = std::move(other); }

RowAdder& RowAdder::operator=(RowAdder&& other) noexcept {
  if (this != &other) {
    Close();
    owner_ = std::move(other.owner_);
    table_ = std::exchange(other.table_, nullptr);
    slot_ = std::exchange(other.slot_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    values_ = std::move(other.values_);
  }
  return *this;
}

RowAdder::~RowAdder() { Close(); }

void RowAdder::Close() noexcept {
  if (owner_ != nullptr) owner_->Release(slot_, stmt_);
  owner_ = nullptr;
  stmt_ = nullptr;
}

std::string RowAdder::TableName() const { return table_ ? table_->name : std::string("a closed table"); }

void RowAdder::Begin() {
  if (owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("The row cursor on table " + TableName() + " is closed");
  }
  values_.assign(table_->columns.size(), Param(nullptr));
}

int RowAdder::Index(Field field) const {
  if (values_.empty()) throw Error("No new row begun on table " + TableName());
  const auto& columns = table_->columns;
  const int count = static_cast<int>(columns.size());
  if (!field.ByName()) {
    if (field.Position() < 1 || field.Position() > count) {
      throw Error("Table " + table_->name + " has no field " + field.Describe());
    }
    return field.Position() - 1;
  }
  const int index = FindName(table_->names, field.Name(), 0, count,
                             [&columns](int i) { return columns[i].name.c_str(); });
  if (index < 0) throw Error("Table " + table_->name + " has no field " + field.Describe());
  return index;
}

void RowAdder::Set(Field field, double value) {
  const int index = Index(field);
  const Column& column = table_->columns[index];
  if (column.whole) {
    values_[index] = Param(static_cast<std::int64_t>(
        WholeNumber(value, "The value for " + column.name + " of table " + table_->name)));
  } else {
    if (!std::isfinite(value)) {
      throw Error("The value for " + column.name + " of table " + table_->name +
                  " is not a finite number");
    }
    values_[index] = Param::Exact(value);
  }
}

void RowAdder::Set(Field field, std::int32_t value) { Set(field, static_cast<std::int64_t>(value)); }

void RowAdder::Set(Field field, std::int64_t value) {
  const int index = Index(field);
  values_[index] =
      table_->columns[index].whole ? Param(value) : Param::Exact(static_cast<double>(value));
}

void RowAdder::Commit() {
  if (values_.empty()) throw Error("No new row begun on table " + TableName());
  if (owner_ == nullptr || owner_->Db() == nullptr) {
    throw Error("The row cursor on table " + TableName() + " is closed");
  }
  int index = 1;
  for (const Param& value : values_) Bind(stmt_, index++, value);
  const int rc = sqlite3_step(stmt_);
  std::string message = rc == SQLITE_DONE ? "" : sqlite3_errmsg(owner_->Db());
  sqlite3_reset(stmt_);
  values_.clear();
  if (rc != SQLITE_DONE) {
    throw Error("The working store could not add a row to table " + table_->name, message);
  }
}

}  // namespace tallyfold::store
