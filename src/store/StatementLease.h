#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tallyfold::store {

class ConnectionImpl;
struct StatementSlot;

// A prepared statement lent by the connection's cache to one Cursor or
// RowAdder, and given back (reset, bindings cleared) when the lease ends.
// Moves, never copies. After the release the lease still keeps its
// connection's data alive, so that the statement text can still be quoted
// in a message.
class StatementLease {
 public:
  StatementLease() = default;
  StatementLease(std::shared_ptr<ConnectionImpl> owner, StatementSlot* slot, sqlite3_stmt* stmt);
  StatementLease(StatementLease&& other) noexcept;
  StatementLease& operator=(StatementLease&& other) noexcept;
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  ~StatementLease() { Release(); }

  void Release() noexcept;
  // True while the statement is held and its connection is open.
  bool Live() const;

  sqlite3_stmt* Statement() const { return stmt_; }
  StatementSlot* Slot() const { return slot_; }
  ConnectionImpl* Owner() const { return owner_.get(); }
  sqlite3* Db() const;

 private:
  std::shared_ptr<ConnectionImpl> owner_;
  StatementSlot* slot_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace tallyfold::store
