// The package has no store and no SQLite. The run's state carries a store
// connection, and its context statement slots, that a memory run never
// opens; these are the only members of them the memory run names, defined
// here for a connection and a lease that are always empty. Any other store
// member the package came to need would fail its load, not its run.

#include "store/Connection.h"
#include "store/StatementLease.h"

namespace tallyfold::store {

Connection::Connection() = default;
Connection::~Connection() = default;

void StatementLease::Release() noexcept {}

}  // namespace tallyfold::store
