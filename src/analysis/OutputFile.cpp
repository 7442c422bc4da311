/*
 * Writes a text file through a buffered stream over a descriptor that itself created the file. The
 * device and inode noted at creation are the file's identity: measuring, cutting back and deleting
 * each compare them with what now stands at the path. That identity outlives the stream, so these
 * still work after closing, and cutting back requires it.
 */
#include "analysis/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Error.h"

namespace tallyfold::analysis {

namespace {

// A stream call can fail without setting errno, and the system's text for 0 would read like
// success.
std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Open(const std::filesystem::path& path) {
  // Closing comes before the path changes, so an error from the earlier file names that file.
  Close();
  created_ = false;
  lines_ = 0;
  bytes_ = 0;
  path_ = path;
  // O_EXCL with O_CREAT also fails on a symbolic link, dangling or not;
  // O_NOFOLLOW keeps that so should O_EXCL ever be dropped.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    const int error = errno;
    if (error == EEXIST) {
      throw Error("Cannot create the file " + path.string() +
                  ": something of that name exists already (a file, a folder or a link), and it is left "
                  "as it is. Give a different name.");
    }
    throw Error("Cannot create the file " + PathExcerpt(path.string()), Reason(error));
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
  // Set before the stream is made, so Remove can still delete the empty file if fdopen fails.
  created_ = true;
  // Binary, so that the line ends are CR LF on every platform.
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    throw Error("Cannot create the file " + path.string(), Reason(error));
  }
  file_ = file;
}

void OutputFile::WriteLine(std::string_view line) {
  RequireOpen();
  static constexpr char kLineEnd[] = "\r\n";
  // Cleared so that a failure which sets no errno is not reported with a stale reason.
  errno = 0;
  // The length is given as 2 because the array also holds a terminating null byte.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fwrite(kLineEnd, 1, 2, file_) != 2) {
    GiveUp(errno);
  }
  ++lines_;
  bytes_ += static_cast<std::int64_t>(line.size()) + 2;
}

// The line count is taken from the caller, and the text's size already includes its line ends.
void OutputFile::WriteLines(std::string_view text, std::int64_t lines) {
  RequireOpen();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) GiveUp(errno);
  lines_ += lines;
  bytes_ += static_cast<std::int64_t>(text.size());
}

void OutputFile::Flush() {
  RequireOpen();
  errno = 0;
  if (std::fflush(file_) != 0) GiveUp(errno);
}

// Bytes still in the stream's buffer are not counted, so before a Flush or Close this can be less
// than BytesWritten.
std::optional<std::int64_t> OutputFile::SizeOnDisk() const noexcept {
  struct stat status {};
  if (!created_ || ::lstat(path_.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != device_ ||
      status.st_ino != inode_) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(status.st_size);
}

bool OutputFile::CutBack(std::int64_t bytes) noexcept {
  if (!created_ || file_ != nullptr) return false;
  // Opened without following a link, and checked to be the file created.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  // The checks use the opened descriptor, so the file checked is the file cut. The size test
  // matters because ftruncate would lengthen a shorter file with zero bytes.
  const bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == device_ &&
                    status.st_ino == inode_ && status.st_size >= bytes;
  const bool cut = same && ::ftruncate(fd, bytes) == 0;
  ::close(fd);
  return cut;
}

void OutputFile::RequireOpen() const {
  if (file_ == nullptr) {
    throw Error(path_.empty() ? std::string("Cannot write a line: no output file is open")
                              : "Cannot write to the file " + path_.string() + ": it is not open");
  }
}

void OutputFile::GiveUp(int error) {
  // The file is given up at once, so the run's closing of it on the failure
  // path reports nothing a second time.
  std::fclose(file_);
  file_ = nullptr;
  throw Error("Cannot write to the file " + path_.string(), Reason(error));
}

void OutputFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  // Cleared before anything can fail, so a Close that throws still leaves the object closed.
  file_ = nullptr;
  errno = 0;
  // ferror also catches an error left by an earlier write when the flush itself succeeds.
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int flushError = errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!flushed || !closed) {
    // The buffered lines could not all reach the disk.
    throw Error("Cannot write to the file " + path_.string(), Reason(!flushed ? flushError : closeError));
  }
}

void OutputFile::Remove() noexcept {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!created_) return;
  // Cleared before the check, so a second call does nothing even if the file was not deleted.
  created_ = false;
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == device_ &&
      status.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

}  // namespace tallyfold::analysis
