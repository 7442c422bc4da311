/*
 * Opens a folder read-only just to call fsync on its descriptor, turning failures into Error.
 */
#include "common/SyncFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/Error.h"

namespace tallyfold {

void SyncFolder(const std::filesystem::path& folder) {
  // The parent_path of a bare file name is empty and means the current folder.
  const std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error("Cannot sync the folder " + path.string(), std::generic_category().message(errno));
  int error = 0;
  // errno is kept at once, since close may overwrite it.
  if (::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error != 0 && error != EINVAL && error != ENOTSUP) {
    throw Error("Cannot sync the folder " + path.string(), std::generic_category().message(error));
  }
}

}  // namespace tallyfold
