#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/Field.h"
#include "store/Param.h"
#include "store/StatementLease.h"

namespace tallyfold::store {

// A statement being stepped. Moves, never copies (as its lease); returns its
// statement to the connection's cache when closed or destroyed.
class Cursor {
 public:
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
  Cursor(StatementLease lease, Params params, std::string_view table = {});
  int Index(Field field) const;  // 0-based column of the statement
  void CheckRow(Field field) const;
  void Step();
  // The statement with its numbers, for messages; built only when one is due.
  std::string Describe() const;

  StatementLease lease_;
  Param params_[kMaxParams] = {nullptr, nullptr, nullptr, nullptr};
  int paramCount_ = 0;
  std::string table_;  // set for update cursors, whose column 0 is the rowid
  bool atEnd_ = true;
};

}  // namespace tallyfold::store
