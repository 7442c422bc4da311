#pragma once

namespace tallyfold::store {

class Connection;

// Commits on every exit, the failure path included, so that what completed
// before a failure stays in the store, as it would with one commit per
// statement. Does nothing when a transaction is already open.
class Batch {
 public:
  explicit Batch(Connection& connection);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch();
  void Commit();

 private:
  Connection* connection_;
  bool owns_;
};

}  // namespace tallyfold::store
