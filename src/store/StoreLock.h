#pragma once

#include <filesystem>
#include <optional>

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

  // The claim on the compaction's copy (ttt.mdb) in `folder`, which is
  // resolved: whoever writes that copy holds it from before the file is made
  // until it is renamed or removed, so a copy standing while the claim is
  // free was left by a run that has ended. None when a live run (this one
  // too) holds it. Its file is ttt.mdb.lock, opened never through a link.
  // Throws Error when that file cannot be opened or locked.
  static std::optional<StoreLock> ClaimCopy(const std::filesystem::path& folder);

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  // The lock on `lockFile`, or none when another holds it; `store` names the
  // store in messages.
  static std::optional<StoreLock> Take(const std::filesystem::path& lockFile, const std::filesystem::path& store);

  int fd_ = -1;
};

}  // namespace tallyfold::store
