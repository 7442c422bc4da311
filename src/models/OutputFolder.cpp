/*
 * Keeps concurrent and killed runs from spoiling one another's output, through flock locks, names
 * that carry a process tag, and moves that refuse to replace a file. An OutputFolder takes its
 * locks in the constructor and holds the descriptors until it is destroyed. RunScratch and
 * SummaryTemporary put the process tag into their names, and RemoveDeadLeftovers reads it back to
 * tell what a dead process left behind. The name patterns and the lengths used to parse them must
 * therefore change together.
 */
#include "models/OutputFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/Error.h"
#include "common/SyncFolder.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::generic_category().message(error); }

std::string HostName() {
  // Zero-filled and passed one byte short, so even a truncated host name ends in a NUL.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// Whether the process `pid` of this machine is gone.
bool IsGone(long pid) {
  // To kill, 0 and negative numbers mean process groups, not one process.
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only checks that the process exists. EPERM means it is alive under
  // another user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The tag at the start of `text` ("<pid>.<host>" and more after
// `suffixLength` bytes) names a process of this machine that is gone.
bool LeftByGoneProcess(std::string_view text, std::size_t suffixLength) {
  if (text.size() <= suffixLength) return false;
  text.remove_suffix(suffixLength);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  long pid = 0;
  for (const char c : text.substr(0, dot)) {
    // The limit is tested before the next digit goes in, so pid ends at 1000000009 at most and
    // fits a 32-bit pid_t.
    if (c < '0' || c > '9' || pid > 100000000) return false;
    pid = pid * 10 + (c - '0');
  }
  // The host must match first: a pid from another machine sharing the folder says nothing about
  // the processes here.
  return text.substr(dot + 1) == HostName() && IsGone(pid);
}

int OpenLock(const fs::path& file) {
  // O_NOFOLLOW refuses a symbolic link under the lock's name. O_CLOEXEC keeps programs started
  // later from inheriting the descriptor, and with it the lock.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw Error("Cannot lock the output folder: cannot open " + file.string(), Reason(errno));
  return fd;
}

// Whether the lock was taken; false when another holds it.
bool TryLock(int fd, int how, const fs::path& file) {
  while (::flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw Error("Cannot lock the output folder: cannot lock " + file.string(), Reason(errno));
  }
  return true;
}

void Lock(int fd, const fs::path& file) {
  // Unlike TryLock this waits: the door is held just while another run's constructor takes its
  // locks.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    throw Error("Cannot lock the output folder: cannot lock " + file.string(), Reason(errno));
  }
}

}  // namespace

void PublishNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    SyncFolder(to.parent_path());
    return;
  }
  int error = errno;
  // File systems without the flag (NFS among them): a hard link never
  // replaces either, and the temporary name then goes.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // For a moment both names stand for the same file, so `to` is whole from the start.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      SyncFolder(to.parent_path());
      return;
    }
    // The link's own error now counts, so an existing target gets the same message on both ways.
    error = errno;
  }
  if (error == EEXIST) throw Error("Cannot create " + to.string(), "it already exists, and it is left as it is");
  throw Error("Cannot create " + to.string(), Reason(error));
}

std::string ProcessTag() { return std::to_string(::getpid()) + "." + HostName(); }

fs::path SummaryTemporary(const fs::path& summary) {
  return summary.parent_path() / ("." + summary.filename().string() + "." + ProcessTag() + ".part");
}

OutputFolder::OutputFolder(const fs::path& outDir, int shardIndex, int shardCount) : hidden_(outDir / kHiddenFolder) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused as well.
  if (!fs::is_directory(fs::symlink_status(hidden_, ec))) {
    // EEXIST is no failure yet: another run may have made the folder since the check above. The
    // second check decides.
    if (::mkdir(hidden_.c_str(), 0777) != 0 && errno != EEXIST) {
      throw Error("Cannot create the folder " + hidden_.string(), Reason(errno));
    }
    if (!fs::is_directory(fs::symlink_status(hidden_, ec))) {
      throw Error("The output folder's " + hidden_.string() + " is not a folder: move it");
    }
  }
  const std::string shard = std::to_string(shardIndex) + "/" + std::to_string(shardCount);
  const std::string busy = "Another tallyfold-run is writing into " + outDir.string();
  const std::string rule =
      ": one run at a time per output folder (or the shards of one --shard count, each once); wait for it to end";
  // The door makes the look at the other shard counts and the taking of this
  // run's locks one step.
  const fs::path doorFile = hidden_ / "lock";
  const int door = OpenLock(doorFile);
  try {
    Lock(door, doorFile);
    const fs::path countFile = hidden_ / ("lock.count-" + std::to_string(shardCount));
    locks_.push_back(OpenLock(countFile));
    // Shared, so shards of one count run side by side: 1/4 and 2/4 both hold lock.count-4, while a
    // run of another count fails to lock that file exclusively below.
    if (!TryLock(locks_.back(), LOCK_SH, countFile)) throw Error(busy + rule);
    for (const auto& entry : fs::directory_iterator(hidden_)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("lock.count-") || entry.path() == countFile) continue;
      const int other = OpenLock(entry.path());
      // An exclusive lock is granted only when no run holds the file. It is a probe, given up at
      // once by the close.
      const bool free = TryLock(other, LOCK_EX, entry.path());
      ::close(other);
      if (!free) {
        std::string text = busy + " with --shard i/" + name.substr(std::string_view("lock.count-").size());
        text += ", this run with ";
        text += shardCount == 1 ? "no --shard" : "--shard " + shard;
        throw Error(text + rule);
      }
    }
    const fs::path shardFile =
        hidden_ / ("lock.shard-" + std::to_string(shardIndex) + "-of-" + std::to_string(shardCount));
    locks_.push_back(OpenLock(shardFile));
    // Exclusive, so the same shard cannot run twice at once.
    if (!TryLock(locks_.back(), LOCK_EX, shardFile)) {
      throw Error(busy + (shardCount == 1 ? "" : " as shard " + shard) + rule);
    }
  } catch (...) {
    ::close(door);
    // The destructor does not run for a constructor that throws, so the locks taken so far are
    // released here.
    for (const int fd : locks_) ::close(fd);
    throw;
  }
  ::close(door);
}

OutputFolder::~OutputFolder() {
  for (const int fd : locks_) ::close(fd);
}

fs::path LineFile(const fs::path& hidden, const std::string& stem) { return hidden / "lines" / (stem + ".csv"); }

void OutputFolder::RemoveDeadLeftovers(const fs::path& summary) const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(hidden_, ec)) {
    const std::string name = entry.path().filename().string();
    // run.<pid>.<host>-XXXXXX
    if (name.starts_with("run.") && LeftByGoneProcess(std::string_view(name).substr(4), 7)) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
  const std::string prefix = "." + summary.filename().string() + ".";
  const fs::path folder = summary.parent_path().empty() ? fs::path(".") : summary.parent_path();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // 5 is the length of ".part"; what is left between prefix and suffix is the process tag.
    if (name.starts_with(prefix) && name.ends_with(".part") &&
        LeftByGoneProcess(std::string_view(name).substr(prefix.size()), 5)) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

RunScratch::RunScratch(const fs::path& hidden) {
  std::string pattern = (hidden / ("run." + ProcessTag() + "-XXXXXX")).string();
  if (!CreatePendingFolder(pattern, pending_)) {
    throw Error("Cannot create a working folder in " + hidden.string(), Reason(errno));
  }
  folder_ = pattern;
}

RunScratch::~RunScratch() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  // Reset last, so the folder stays registered for removal by a signal until it is gone.
  pending_.reset();
}

std::optional<std::string> ReadLineFile(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  // A link is not followed: it exists but is no regular file, so it throws below.
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) throw Error("The run's record " + file.string() + " is not a file: move it");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened ends here. An empty one gives an empty string, not nullopt, since
  // inserting nothing marks `text` as failed and not `in`.
  if (!in && !in.eof()) throw Error("Cannot read " + file.string(), "a read failed");
  return text.str();
}

}  // namespace tallyfold::models
