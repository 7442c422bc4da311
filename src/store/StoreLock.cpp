/*
 * Holds an exclusive flock for as long as an object owns the open descriptor. The constructor and
 * ClaimCopy both go through Take, which does not wait for a holder: it yields a lock, none, or an
 * Error. Moves leave -1 behind, which the destructor skips.
 */
#include "store/StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "common/Error.h"
#include "common/StoreFiles.h"

namespace tallyfold::store {

namespace fs = std::filesystem;

std::optional<StoreLock> StoreLock::Take(const fs::path& lockFile, const fs::path& store) {
  // Not through a link: a lock file is written nowhere else than beside the store.
  const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw Error("The working store " + store.string() + " cannot be locked",
                lockFile.string() + ": " + std::generic_category().message(errno));
  }
  int error = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    if (error != EINTR) break;
    // Cleared so that EINTR followed by a successful retry ends with 0, not as a failure.
    error = 0;
  }
  if (error == 0) return StoreLock(fd);
  // The reason is already kept in error, since close may overwrite errno.
  close(fd);
  if (error == EWOULDBLOCK) return std::nullopt;
  throw Error("The working store " + store.string() + " cannot be locked", std::generic_category().message(error));
}

StoreLock::StoreLock(const fs::path& storePath) {
  std::optional<StoreLock> lock = Take(LockFilePath(ResolvedPath(storePath)), storePath);
  if (!lock) throw Error("The working store " + storePath.string() + " is in use by another run");
  // Emptied here, or the local lock's destructor would close the descriptor and drop the lock just
  // taken.
  fd_ = std::exchange(lock->fd_, -1);
}

std::optional<StoreLock> StoreLock::ClaimCopy(const fs::path& folder) {
  const fs::path copy = folder / kCompactionTargetName;
  return Take(LockFilePath(copy), copy);
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    // Gives up the lock held so far; on a self-move this would close the descriptor being kept.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the last descriptor of the lock file releases the lock.
StoreLock::~StoreLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace tallyfold::store
