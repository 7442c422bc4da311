/*
 * Carries a borrowed statement from holder to holder and returns it to its connection.
 */
#include "store/StatementLease.h"

#include <utility>

#include "store/ConnectionImpl.h"

namespace tallyfold::store {

StatementLease::StatementLease(std::shared_ptr<ConnectionImpl> owner, StatementSlot* slot, sqlite3_stmt* stmt)
    : owner_(std::move(owner)), slot_(slot), stmt_(stmt) {}

// Starts from the empty member defaults, so the Release inside the assignment finds no owner.
StatementLease::StatementLease(StatementLease&& other) noexcept { *this = std::move(other); }

StatementLease& StatementLease::operator=(StatementLease&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::move(other.owner_);
    slot_ = std::exchange(other.slot_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

// Keeps owner_ and slot_, so a repeated call, such as the destructor's, passes the owner a null
// statement.
void StatementLease::Release() noexcept {
  if (owner_ != nullptr) owner_->Release(slot_, stmt_);
  stmt_ = nullptr;
}

bool StatementLease::Live() const { return stmt_ != nullptr && owner_->Db() != nullptr; }

sqlite3* StatementLease::Db() const { return owner_ ? owner_->Db() : nullptr; }

}  // namespace tallyfold::store
