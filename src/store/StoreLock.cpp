#include "store/StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/Error.h"
#include "store/StoreFiles.h"

namespace tallyfold::store {

namespace fs = std::filesystem;

StoreLock::StoreLock(const fs::path& storePath) {
  const fs::path lockFile = LockFilePath(ResolvedPath(storePath));
  // Not through a link: a lock file is written nowhere else than beside the store.
  fd_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw Error("The working store " + storePath.string() + " cannot be locked",
                lockFile.string() + ": " + std::generic_category().message(errno));
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw Error("The working store " + storePath.string() + " is in use by another run");
    }
    throw Error("The working store " + storePath.string() + " cannot be locked",
                std::generic_category().message(error));
  }
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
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
