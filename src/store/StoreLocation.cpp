/*
 * Settles which folder the working store belongs in and makes sure a store exists there.
 * FindWindowStore picks the program's own folder when it holds the build tree marker, otherwise a
 * folder under the user's data folder. ProvideStore leaves an existing store alone; otherwise it
 * makes the folder, then copies the template or, without one, creates the store file. The copy is
 * filled and synced under a temporary name before it is linked to the store's name, so a partly
 * written store is not seen there.
 */
#include "store/StoreLocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/Error.h"
#include "store/Schema.h"

namespace tallyfold::store {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::generic_category().message(error); }

// Does not follow links, so a dangling link counts as something; so does a path whose status
// cannot be read.
bool SomethingAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Closes the descriptor and removes the half-made copy unless it was kept.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const fs::path& store) {
    // Beside the store, because a hard link cannot cross file systems.
    std::string pattern = store.string() + ".XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) throw Error("Cannot create the working store " + store.string(), Reason(errno));
    path_ = pattern;
  }
  ~TemporaryCopy() {
    if (fd_ >= 0) close(fd_);
    // Runs after success too: the linked store name keeps the file alive.
    unlink(path_.c_str());
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  int Descriptor() const { return fd_; }
  const fs::path& Path() const { return path_; }
  // Flushes the copy to the disk and closes it; returns errno, 0 on success.
  int Finish() {
    int error = 0;
    if (fsync(fd_) != 0) error = errno;
    if (close(fd_) != 0 && error == 0) error = errno;
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
    return error;
  }

 private:
  int fd_ = -1;
  fs::path path_;
};

void CopyTemplate(const fs::path& store, const fs::path& storeTemplate) {
  const std::string context = "Cannot copy the store template " + storeTemplate.string() + " to " + store.string();
  const int in = open(storeTemplate.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw Error(context, Reason(errno));
  TemporaryCopy copy(store);
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    // A write may take only part: after 40000 of 65536 bytes, the next starts at buffer + 40000
    // with 25536 left.
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = write(copy.Descriptor(), buffer + done, got - done);
      if (put < 0 && errno != EINTR) error = errno;
      if (put > 0) done += put;
    }
    if (error != 0) break;
  }
  close(in);
  if (error == 0) error = copy.Finish();
  if (error != 0) throw Error(context, Reason(error));
  // A link never replaces a name: a store made meanwhile by another start wins.
  if (link(copy.Path().c_str(), store.c_str()) != 0 && errno != EEXIST) throw Error(context, Reason(errno));
}

}  // namespace

fs::path UserDataFolder(const char* xdgDataHome, const char* home) {
  // The rules ignore a relative XDG_DATA_HOME.
  if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) return xdgDataHome;
  // An empty HOME counts as unset; /home/u gives /home/u/.local/share.
  if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "share";
  throw Error("Cannot find the folder for the working store", "neither XDG_DATA_HOME nor HOME is set");
}

WindowStore FindWindowStore(const fs::path& programFolder, const char* xdgDataHome, const char* home) {
  // Checked first, so a marked folder needs neither variable set.
  if (SomethingAt(programFolder / kBuildTreeMarker)) return {programFolder, false};
  return {UserDataFolder(xdgDataHome, home) / kDataFolderName, true};
}

void ProvideStore(const fs::path& store, const fs::path& storeTemplate) {
  if (SomethingAt(store)) return;
  const fs::path folder = store.parent_path();
  std::error_code ec;
  // Must be asked before create_directories, after which the folder exists either way.
  const bool folderIsNew = !SomethingAt(folder);
  fs::create_directories(folder, ec);
  if (ec) throw Error("Cannot create the folder " + folder.string() + " for the working store", ec.message());
  // The XDG rules make new data folders the user's alone; a failure here is
  // no reason to refuse the store.
  if (folderIsNew) fs::permissions(folder, fs::perms::owner_all, ec);
  if (SomethingAt(storeTemplate)) {
    CopyTemplate(store, storeTemplate);
  } else {
    CreateStoreFile(store);
  }
}

}  // namespace tallyfold::store
