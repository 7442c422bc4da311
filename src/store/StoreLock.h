#pragma once

#include <filesystem>

namespace tallyfold::store {

// One run per store: while a StoreLock lives, no other StoreLock on the same
// store can be taken, in this process or another. It is an advisory flock
// on the lock file beside the store (LockFilePath of the store's real path,
// so that every link to one store shares one lock), which the system drops
// when the process ends however it ends. The lock file stays: removing it
// would let a third run lock a new file while the second still holds the
// old one. The store itself need not exist yet.
class StoreLock {
 public:
  // Takes the lock at once. Throws Error naming the store when another run
  // holds it or the lock file cannot be opened.
  explicit StoreLock(const std::filesystem::path& storePath);
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  int fd_ = -1;
};

}  // namespace tallyfold::store
