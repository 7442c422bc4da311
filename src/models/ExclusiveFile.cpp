/*
 * Creates output files through system calls, in two forms. ExclusiveFile opens the final path
 * itself, so its content appears there as it is written. StagedFile fills a temporary beside the
 * path and needs Publish to make it appear; without that, its destructor removes the temporary.
 * Both write through WriteAll and set fd_ to -1 once closed.
 */
#include "models/ExclusiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/Error.h"
#include "models/OutputFolder.h"

namespace tallyfold::models {

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// All of `bytes` to the open file `fd` at `path`, or Error naming it.
void WriteAll(int fd, const std::filesystem::path& path, std::string_view bytes) {
  if (fd < 0) throw Error("Cannot write to " + path.string(), "it is closed");
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error("Cannot write to " + path.string(), Reason(errno));
    }
    // write may take fewer bytes than it was offered, so only those taken are dropped and the loop
    // offers the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

ExclusiveFile::ExclusiveFile(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    if (error == EEXIST) throw Error("Cannot create " + path.string(), "it already exists, and it is left as it is");
    throw Error("Cannot create " + path.string(), Reason(error));
  }
}

ExclusiveFile::~ExclusiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ExclusiveFile::Write(std::string_view bytes) { WriteAll(fd_, path_, bytes); }

void ExclusiveFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before the close, so that after a failed close the destructor does not close the same
  // number again, which may by then belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) throw Error("Cannot write to " + path_.string(), Reason(errno));
}

StagedFile::StagedFile(const std::filesystem::path& path) : path_(path) {
  temporary_ = (path.parent_path() / ("." + path.filename().string() + ".part-XXXXXX")).string();
  fd_ = CreatePendingFile(temporary_, pending_);  // O_CREAT | O_EXCL, mode 0600
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    throw Error("Cannot create a file beside " + path.string(), Reason(error));
  }
  // The mode an ordinary new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void StagedFile::Write(std::string_view bytes) { WriteAll(fd_, path_, bytes); }

void StagedFile::Publish() {
  if (fd_ < 0) throw Error("Cannot write to " + path_.string(), "it is closed");
  if (::close(std::exchange(fd_, -1)) != 0) throw Error("Cannot write to " + path_.string(), Reason(errno));
  // The close comes first, so a late write error shows before the name exists. temporary_ stays
  // set until this returns; if it throws, the destructor still unlinks the temporary.
  PublishNoReplace(temporary_, path_);
  pending_.reset();
  temporary_.clear();
}

}  // namespace tallyfold::models
