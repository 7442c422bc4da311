#pragma once

// What a Connection shares with its Cursors and RowAdders: the SQLite
// handle, the cache of prepared statements and the tables' columns.
// Internal to the store.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/Check.h"
#include "store/Param.h"
#include "store/StatementLease.h"

namespace tallyfold::store {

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

struct TableColumn {
  std::string name;
  bool whole;  // declared INTEGER
};

struct TableInfo {
  std::string name;
  std::vector<TableColumn> columns;
  std::vector<std::pair<const char*, int>> names;
};

// Whether the column name `column` is `name` in any case.
bool SameName(const char* column, std::string_view name);

// The column of `name` among `count` columns, -1 when none has that name (in
// any case). Columns found are remembered by the name's address, which for
// the literals the steps pass finds them again at once; the text is still
// compared, since a temporary's address can come back holding another name.
template <typename ColumnName>
int FindName(std::vector<std::pair<const char*, int>>& names, std::string_view name, int first, int count,
             ColumnName columnName) {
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

// A number as a field of `column` holds it: a real set into a whole-number
// column is its whole number (nearest, halves to even; outside 32 bits it
// fails), a real must be finite.
Param ColumnValue(const TableColumn& column, const std::string& table, double value);
Param ColumnValue(const TableColumn& column, const std::string& table, std::int64_t value);

// Binds `param` as parameter `index` (1-based); returns SQLite's result.
int Bind(sqlite3_stmt* stmt, int index, const Param& param);

class ConnectionImpl : public std::enable_shared_from_this<ConnectionImpl> {
 public:
  ConnectionImpl(DatabaseHandle db, std::filesystem::path file);
  ~ConnectionImpl() { Close(); }
  ConnectionImpl(const ConnectionImpl&) = delete;
  ConnectionImpl& operator=(const ConnectionImpl&) = delete;

  sqlite3* Db() const { return db_.get(); }
  const std::filesystem::path& File() const { return file_; }

  // Commits an open transaction, finalizes every statement, closes the handle.
  void Close() noexcept;
  void RequireOpen() const;

  // A statement for `sql` from the cache (prepared when none is idle), with
  // `params` bound.
  StatementLease Lease(std::string_view sql, Params params);
  // Gives a leased statement back to its slot, reset and without bindings.
  void Release(StatementSlot* slot, sqlite3_stmt* stmt) noexcept;

  // The columns of `table`, read once per connection.
  TableInfo* Table(std::string_view table);

 private:
  DatabaseHandle db_;
  std::filesystem::path file_;
  std::unordered_map<std::string_view, std::unique_ptr<StatementSlot>> slots_;
  std::unordered_map<std::string, std::unique_ptr<TableInfo>> tables_;
};

// "The working store could not run" and the statement with its numbers.
std::string CouldNotRun(std::string_view sql, const Param* params, std::size_t count);

}  // namespace tallyfold::store
