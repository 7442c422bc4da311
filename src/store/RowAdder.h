#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Field.h"
#include "store/Param.h"
#include "store/StatementLease.h"

namespace tallyfold::store {

struct TableInfo;

// Adds rows to one table through a cursor opened on it. Moves, never copies
// (as its lease); returns its statement to the connection's cache when closed or destroyed.
class RowAdder {
 public:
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
  RowAdder(StatementLease lease, TableInfo* table);
  int Index(Field field) const;
  void RequireLive() const;
  std::string TableName() const;

  StatementLease lease_;
  TableInfo* table_ = nullptr;
  std::vector<Param> values_;
};

}  // namespace tallyfold::store
