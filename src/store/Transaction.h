#pragma once

namespace tallyfold::store {

class Connection;

// Commits on every exit, the failure path included, so that what completed
// before a failure stays in the store, as it would with one commit per
// statement. Does nothing when a transaction is already open.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Connection* connection_;
  bool owns_;
};

}  // namespace tallyfold::store
