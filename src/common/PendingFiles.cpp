#include "common/PendingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

namespace tallyfold {

namespace {

constexpr int kSlots = 64;
constexpr std::size_t kLongestPath = 4096;

// A slot's `version` is odd while its path changes; a reader copies the path
// and keeps the copy only when the version was even and the same before and
// after. Characters are atomics so that a copy torn by a writer is no data
// race, only a copy thrown away.
struct Slot {
  std::atomic<unsigned> version{0};
  std::atomic<bool> used{false};
  std::atomic<bool> folder{false};
  std::atomic<char> path[kLongestPath]{};
};

Slot slots[kSlots];

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<char>::is_always_lock_free,
              "a signal handler reads the table");

// Removes what the open folder `fd` holds, folders `depth` levels down with
// theirs, by system calls alone: a handler may not allocate. Entries are read
// again from the start until a reading removes nothing, as removing while
// reading may skip some.
void EmptyFolder(int fd, int depth) noexcept {
  // The fixed part of a linux_dirent64: inode, offset, record length, type.
  constexpr std::size_t kLengthAt = 16;
  constexpr std::size_t kTypeAt = 18;
  constexpr std::size_t kNameAt = 19;
  alignas(8) char entries[2048];
  for (int reading = 0; reading < 8; ++reading) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    bool removed = false;
    for (;;) {
      const ssize_t got = ::getdents64(fd, entries, sizeof entries);
      if (got <= 0) break;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        unsigned short length = 0;
        std::memcpy(&length, entries + at + kLengthAt, sizeof length);
        const auto type = static_cast<unsigned char>(entries[at + kTypeAt]);
        const char* name = entries + at + kNameAt;
        at += length;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (type == DT_DIR && depth > 0) {
          const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (inner >= 0) {
            EmptyFolder(inner, depth - 1);
            ::close(inner);
          }
          removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
        } else {
          removed = ::unlinkat(fd, name, 0) == 0 || removed;
        }
      }
    }
    if (!removed) return;
  }
}

void RemoveFolder(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  EmptyFolder(fd, 4);
  ::close(fd);
  ::rmdir(path);
}

// Six random characters at the end of `pattern`; false when it does not end
// in XXXXXX.
bool Randomize(std::string& pattern) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mutex randomMutex;
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  if (pattern.size() < 6) return false;
  const std::lock_guard lock(randomMutex);
  for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
    pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
  }
  return true;
}

// Makes the file or folder at `pattern`, made random, by `make`; held by
// `pending` from before it exists. `make` returns what the system call
// returned.
template <typename Make>
int CreatePending(std::string& pattern, std::optional<PendingFile>& pending, PendingKind kind, Make make) {
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    Randomize(pattern);
    pending.emplace(pattern, kind);
    const int made = make(pattern.c_str());
    if (made >= 0) return made;
    const int error = errno;
    pending.reset();
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

PendingFile::PendingFile(const std::string& path, PendingKind kind) noexcept {
  if (path.empty() || path.size() >= kLongestPath) return;
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!slots[i].used.compare_exchange_strong(free, true)) continue;
    Slot& slot = slots[i];
    slot.version.fetch_add(1);
    for (std::size_t c = 0; c < path.size(); ++c) slot.path[c].store(path[c], std::memory_order_relaxed);
    slot.path[path.size()].store('\0', std::memory_order_relaxed);
    slot.folder.store(kind == PendingKind::Folder, std::memory_order_relaxed);
    slot.version.fetch_add(1);
    slot_ = i;
    return;
  }
}

PendingFile::~PendingFile() {
  if (slot_ < 0) return;
  Slot& slot = slots[slot_];
  slot.version.fetch_add(1);
  slot.path[0].store('\0', std::memory_order_relaxed);
  slot.version.fetch_add(1);
  slot.used.store(false);
}

int CreatePendingFile(std::string& pattern, std::optional<PendingFile>& pending) {
  return CreatePending(pattern, pending, PendingKind::File, [](const char* path) {
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
}

bool CreatePendingFolder(std::string& pattern, std::optional<PendingFile>& pending) {
  return CreatePending(pattern, pending, PendingKind::Folder, [](const char* path) { return ::mkdir(path, 0700); }) ==
         0;
}

void RemovePendingFiles() noexcept {
  // Files first: one may stand in a folder that goes after.
  for (const bool folders : {false, true}) {
    for (Slot& slot : slots) {
      const unsigned before = slot.version.load();
      if ((before & 1U) != 0) continue;
      const bool folder = slot.folder.load(std::memory_order_relaxed);
      char path[kLongestPath];
      std::size_t c = 0;
      for (; c + 1 < kLongestPath; ++c) {
        path[c] = slot.path[c].load(std::memory_order_relaxed);
        if (path[c] == '\0') break;
      }
      path[c] = '\0';
      // The copy is read before the version is looked at again.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (path[0] == '\0' || folder != folders || slot.version.load() != before) continue;
      if (folder) {
        RemoveFolder(path);
      } else {
        ::unlink(path);
      }
    }
  }
}

}  // namespace tallyfold
