/*
 * Ties a folder on disk to an object's lifetime: the constructor leaves one made or throws, and
 * the destructor deletes it.
 */
#include "common/ScratchFolder.h"

#include <cerrno>
#include <system_error>

#include "common/Error.h"

namespace tallyfold {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix, const std::string& failure, const fs::path& parent) {
  const fs::path in = parent.empty() ? fs::temp_directory_path() : parent;
  std::string pattern = (in / (prefix + "-XXXXXX")).string();
  if (!CreatePendingFolder(pattern, pending_)) {
    throw Error(failure + " in " + in.string(), std::generic_category().message(errno));
  }
  folder_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports file system failures instead of throwing out of the
  // destructor.
  fs::remove_all(folder_, ignored);
  pending_.reset();
}

}  // namespace tallyfold
