#include "store/Transaction.h"

#include <sqlite3.h>

#include "store/Connection.h"

namespace tallyfold::store {

Transaction::Transaction(Connection& connection) : connection_(&connection), owns_(!connection.InTransaction()) {
  if (owns_) connection_->Begin();
}

Transaction::~Transaction() {
  // A destructor must not throw; a failed commit here leaves what the store
  // already holds, as a failed statement would.
  if (owns_ && connection_->InTransaction()) {
    sqlite3_exec(connection_->Handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  if (owns_ && connection_->InTransaction()) connection_->Commit();
  owns_ = false;
}

}  // namespace tallyfold::store
