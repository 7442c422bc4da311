#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/Param.h"
#include "store/StatementLease.h"

namespace tallyfold::store {

struct TableInfo;

// A value for one column of a row given whole: a number, or no value.
class CellValue {
 public:
  CellValue(double value) : kind_(Kind::Real), real_(value) {}          // NOLINT
  CellValue(std::int32_t value) : kind_(Kind::Whole), whole_(value) {}  // NOLINT
  CellValue(std::int64_t value) : kind_(Kind::Whole), whole_(value) {}  // NOLINT
  CellValue(std::nullptr_t) : kind_(Kind::None) {}                      // NOLINT

  enum class Kind { None, Whole, Real };
  Kind GetKind() const { return kind_; }
  double Real() const { return real_; }
  std::int64_t Whole() const { return whole_; }

 private:
  Kind kind_;
  double real_ = 0;
  std::int64_t whole_ = 0;
};

// Where the rows of one table go, given whole, a value per column in the
// table's order: a table of an open store, or of a store image being built.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Add(std::initializer_list<CellValue> values) = 0;
  // A hint: about `rows` rows are to come.
  virtual void Reserve(std::size_t /*rows*/) {}
  // Every row added is in the table once this returns.
  virtual void Finish() = 0;
};

// Adds many rows to one table, a few hundred per statement: a statement's
// own cost is paid once per batch, not once per row. Rows are given whole,
// a value per column in the table's order, and are converted as RowAdder
// converts them. A row reaches the table only when its batch does: every row
// is there once Finish returns; rows still pending when the adder ends
// without Finish (a failure path) are dropped. Moves, never copies.
class BulkRows : public RowSink {
 public:
  void Add(std::initializer_list<CellValue> values) override;
  // Inserts the rows still pending; the adder stays usable.
  void Finish() override;

 private:
  friend class Connection;
  BulkRows(StatementLease batch, StatementLease single, TableInfo* table, std::size_t rowsPerBatch);
  void Insert(StatementLease& lease, std::size_t first, std::size_t rows);

  StatementLease batch_;
  StatementLease single_;
  TableInfo* table_ = nullptr;
  std::size_t rowsPerBatch_ = 1;
  std::vector<Param> pending_;
};

}  // namespace tallyfold::store
