#include "store/Batch.h"

#include <sqlite3.h>

#include "store/Connection.h"

namespace tallyfold::store {

Batch::Batch(Connection& connection) : connection_(&connection), owns_(!connection.InTransaction()) {
  if (owns_) connection_->Begin();
}

Batch::~Batch() {
  // A destructor must not throw; a failed commit here leaves what the store
  // already holds, as a failed statement would.
  if (owns_ && connection_->InTransaction()) {
    sqlite3_exec(connection_->Handle(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

void Batch::Commit() {
  if (owns_ && connection_->InTransaction()) connection_->Commit();
  owns_ = false;
}

}  // namespace tallyfold::store
