/*
 * Gathers rows as one flat list of parameters and writes them through two prepared inserts, one
 * for a full batch and one for a single row. Add converts and appends values and runs the batch
 * insert as soon as the list is full; Finish writes the remainder row by row. Both go through
 * Insert, which binds a stretch of the list and steps the statement.
 */
#include "store/BulkRows.h"

#include <utility>

#include "common/Error.h"
#include "store/ConnectionImpl.h"

namespace tallyfold::store {

BulkRows::BulkRows(StatementLease batch, StatementLease single, TableInfo* table, std::size_t rowsPerBatch)
    : batch_(std::move(batch)), single_(std::move(single)), table_(table), rowsPerBatch_(rowsPerBatch) {
  pending_.reserve(rowsPerBatch_ * table_->columns.size());
}

void BulkRows::Add(std::initializer_list<CellValue> values) {
  if (!batch_.Live()) throw Error("The row cursor on table " + table_->name + " is closed");
  const std::size_t columns = table_->columns.size();
  // Checked before anything is appended: pending_ has no row marks, so a short row would shift the
  // values of all rows after it.
  if (values.size() != columns) {
    throw Error("Table " + table_->name + " has " + std::to_string(columns) + " fields, not " +
                std::to_string(values.size()));
  }
  std::size_t index = 0;
  for (const CellValue& value : values) {
    const TableColumn& column = table_->columns[index++];
    switch (value.GetKind()) {
      case CellValue::Kind::None:
        pending_.emplace_back(nullptr);
        break;
      case CellValue::Kind::Whole:
        pending_.push_back(ColumnValue(column, table_->name, value.Whole()));
        break;
      case CellValue::Kind::Real:
        pending_.push_back(ColumnValue(column, table_->name, value.Real()));
        break;
    }
  }
  if (pending_.size() == rowsPerBatch_ * columns) {
    Insert(batch_, 0, rowsPerBatch_);
    pending_.clear();
  }
}

void BulkRows::Finish() {
  const std::size_t rows = pending_.size() / table_->columns.size();
  // The batch statement has parameters for exactly rowsPerBatch_ rows, so a remainder cannot use
  // it. With batches of 256, 600 rows make two batches in Add and 88 single inserts here.
  for (std::size_t row = 0; row < rows; ++row) Insert(single_, row, 1);
  pending_.clear();
}

void BulkRows::Insert(StatementLease& lease, std::size_t first, std::size_t rows) {
  sqlite3_stmt* stmt = lease.Statement();
  // Reset for the next batch whatever the insert gives (the reset's result
  // repeats the step's, checked below).
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() { sqlite3_reset(stmt); }
  } reset{stmt};
  const auto couldNotAdd = [this] { return "The working store could not add a row to table " + table_->name; };
  const std::size_t columns = table_->columns.size();
  int index = 1;
  // Parameters count from 1 whatever the starting row: with 3 columns, first = 2 and rows = 1,
  // values 6 to 8 go to parameters 1 to 3.
  for (std::size_t i = first * columns; i < (first + rows) * columns; ++i) {
    Check(Bind(stmt, index++, pending_[i]), lease.Db(), couldNotAdd);
  }
  Check(sqlite3_step(stmt), lease.Db(), couldNotAdd, {SQLITE_DONE});
}

}  // namespace tallyfold::store
