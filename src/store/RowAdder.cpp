/*
 * Gathers one row in values_ and inserts it through a leased statement that is reused for row
 * after row. Begin fills values_ with one NULL per column, Set replaces single entries, and Commit
 * binds them in column order and empties the list. An empty values_ therefore means that no row is
 * begun, which Index and Commit check.
 */
#include "store/RowAdder.h"

#include <utility>

#include "common/Error.h"
#include "store/ConnectionImpl.h"

namespace tallyfold::store {

RowAdder::RowAdder(StatementLease lease, TableInfo* table) : lease_(std::move(lease)), table_(table) {}

void RowAdder::Close() noexcept { lease_.Release(); }

std::string RowAdder::TableName() const { return table_ ? table_->name : std::string("a closed table"); }

void RowAdder::RequireLive() const {
  if (!lease_.Live()) throw Error("The row cursor on table " + TableName() + " is closed");
}

void RowAdder::Begin() {
  RequireLive();
  // A second Begin before Commit discards what was set so far.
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
  // Found names are kept with the table, apart from those of a statement's slot, whose column
  // numbers can be shifted by a rowid.
  const int index =
      FindName(table_->names, field.Name(), 0, count, [&columns](int i) { return columns[i].name.c_str(); });
  if (index < 0) throw Error("Table " + table_->name + " has no field " + field.Describe());
  return index;
}

void RowAdder::Set(Field field, double value) {
  const int index = Index(field);
  // ColumnValue throws before the assignment, so a refused number leaves the field's earlier value
  // in place.
  values_[index] = ColumnValue(table_->columns[index], table_->name, value);
}

void RowAdder::Set(Field field, std::int32_t value) { Set(field, static_cast<std::int64_t>(value)); }

void RowAdder::Set(Field field, std::int64_t value) {
  const int index = Index(field);
  values_[index] = ColumnValue(table_->columns[index], table_->name, value);
}

void RowAdder::Commit() {
  if (values_.empty()) throw Error("No new row begun on table " + TableName());
  RequireLive();
  sqlite3_stmt* stmt = lease_.Statement();
  // The row ends whatever the insert gives: the statement is reset for the
  // next one once its result is read (the reset's result repeats the step's).
  struct EndRow {
    sqlite3_stmt* stmt;
    std::vector<Param>& values;
    ~EndRow() {
      sqlite3_reset(stmt);
      values.clear();
    }
  } endRow{stmt, values_};
  const auto couldNotAdd = [this] { return "The working store could not add a row to table " + table_->name; };
  int index = 1;
  // The reset leaves the last row's bindings, but every column is bound anew, unset ones as NULL,
  // so nothing carries over.
  for (const Param& value : values_) Check(Bind(stmt, index++, value), lease_.Db(), couldNotAdd);
  Check(sqlite3_step(stmt), lease_.Db(), couldNotAdd, {SQLITE_DONE});
}

}  // namespace tallyfold::store
