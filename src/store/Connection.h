#pragma once

// The working store: one SQLite file, reached through a Connection, its
// Cursors and RowAdders. Numbers enter statements only as bound parameters
// (`?`), with the value their number text reads back as, so the store sees
// exactly the number a statement text would have shown.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallyfold::store {

class ConnectionImpl;
struct StatementSlot;
struct TableInfo;
class Cursor;
class RowAdder;

// A parameter of a statement. Reals are bound as ReadBack(value): the number
// that their number text stands for.
class Param {
 public:
  Param(std::int32_t value) : value_(static_cast<std::int64_t>(value)) {}  // NOLINT
  Param(std::int64_t value) : value_(value) {}                             // NOLINT
  Param(double value);                                                     // NOLINT
  Param(std::nullptr_t) : value_(std::monostate{}) {}                      // NOLINT
  // A real bound as it is, for values assigned to fields rather than joined
  // into a statement's text.
  static Param Exact(double value);

  const std::variant<std::monostate, std::int64_t, double>& Value() const { return value_; }
  std::string Text() const;  // its number text, for error descriptions

 private:
  struct ExactTag {};
  Param(double value, ExactTag) : value_(value) {}
  std::variant<std::monostate, std::int64_t, double> value_;
};

using Params = std::initializer_list<Param>;

// A field of the current row: by 1-based position or by name (any case).
class Field {
 public:
  Field(int position) : position_(position) {}          // NOLINT
  Field(const char* name) : name_(name) {}              // NOLINT
  Field(std::string_view name) : name_(name) {}         // NOLINT
  bool ByName() const { return position_ == 0; }
  int Position() const { return position_; }
  std::string_view Name() const { return name_; }
  std::string Describe() const;

 private:
  int position_ = 0;
  std::string_view name_;
};

class Connection {
 public:
  // A closed connection.
  Connection();
  // Opens the existing store file. Throws Error when the file does not exist
  // (it never creates one) or is not a readable store.
  static Connection Open(const std::filesystem::path& file);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool IsOpen() const { return impl_ != nullptr; }
  const std::filesystem::path& File() const;
  // Ends the connection; an open transaction is committed first. Every Cursor
  // and RowAdder of the connection must be gone. Never throws.
  void Close() noexcept;

  // Runs a statement that returns no rows. Throws Error with the store's
  // message and the statement.
  void Execute(std::string_view sql, Params params = {});

  // Opens a forward cursor on a query; it stands on the first row (or at the
  // end). Its fields live until the next step.
  Cursor Query(std::string_view sql, Params params = {});

  // Opens "SELECT * FROM table" with the given ORDER BY (may be empty) as a
  // cursor whose current row can be updated (Cursor::Update).
  Cursor QueryForUpdate(std::string_view table, std::string_view orderBy);

  // Adds rows to a table, fields by name or by the table's column position.
  RowAdder AddRows(std::string_view table);

  // Groups the statements that follow into one transaction until Commit. While
  // one is open, a failure path must commit, never roll back (see Batch).
  void Begin();
  void Commit();
  bool InTransaction() const;

  sqlite3* Handle() const;

 private:
  explicit Connection(std::shared_ptr<ConnectionImpl> impl);
  std::shared_ptr<ConnectionImpl> impl_;
};

// Commits on every exit, the failure path included, so that what completed
// before a failure stays in the store, as it would with one commit per
// statement. Does nothing when a transaction is already open.
class Batch {
 public:
  explicit Batch(Connection& connection);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch();
  void Commit();

 private:
  Connection* connection_;
  bool owns_;
};

// A statement being stepped. Moves, never copies; returns its statement to the
// connection's cache when closed or destroyed.
class Cursor {
 public:
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor();

  bool AtEnd() const { return atEnd_; }
  void Next();
  void Close() noexcept;

  // Reads of the current row. Throw Error when there is no current row, and
  // (Real, Whole) when the field holds no value.
  bool IsNull(Field field) const;
  double Real(Field field) const;
  // Nearest whole number, halves to even; fails outside 32 bits.
  std::int32_t Whole(Field field) const;

  // Sets a column of the current row (QueryForUpdate cursors only).
  void Update(std::string_view column, double value);

 private:
  friend class Connection;
  static constexpr int kMaxParams = 4;  // enough for every statement of a run
  Cursor(std::shared_ptr<ConnectionImpl> owner, StatementSlot* slot, sqlite3_stmt* stmt,
         Params params, std::string_view table = {});
  int Index(Field field) const;  // 0-based column of the statement
  void CheckRow(Field field) const;
  void Step();
  // The statement with its numbers, for messages; built only when one is due.
  std::string Describe() const;

  std::shared_ptr<ConnectionImpl> owner_;
  StatementSlot* slot_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  Param params_[kMaxParams] = {nullptr, nullptr, nullptr, nullptr};
  int paramCount_ = 0;
  std::string table_;  // set for update cursors, whose column 0 is the rowid
  bool atEnd_ = true;
};

class RowAdder {
 public:
  struct Column {
    std::string name;
    bool whole;  // declared INTEGER
  };

  RowAdder(RowAdder&&) noexcept;
  RowAdder& operator=(RowAdder&&) noexcept;
  RowAdder(const RowAdder&) = delete;
  RowAdder& operator=(const RowAdder&) = delete;
  ~RowAdder();

  // Starts a new row with every field unset (no value).
  void Begin();
  // A real set into a whole-number column is stored as its whole number
  // (nearest, halves to even); outside 32 bits it fails.
  void Set(Field field, double value);
  void Set(Field field, std::int32_t value);
  void Set(Field field, std::int64_t value);
  // Inserts the row; it is visible at once to later statements.
  void Commit();
  void Close() noexcept;

 private:
  friend class Connection;
  RowAdder(std::shared_ptr<ConnectionImpl> owner, TableInfo* table, StatementSlot* slot,
           sqlite3_stmt* stmt);
  int Index(Field field) const;
  std::string TableName() const;

  std::shared_ptr<ConnectionImpl> owner_;
  TableInfo* table_ = nullptr;
  StatementSlot* slot_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<Param> values_;
};

}  // namespace tallyfold::store
