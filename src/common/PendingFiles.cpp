#include "common/PendingFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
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
  std::atomic<char> path[kLongestPath]{};
};

Slot slots[kSlots];

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<char>::is_always_lock_free,
              "a signal handler reads the table");

}  // namespace

PendingFile::PendingFile(const std::string& path) noexcept {
  if (path.empty() || path.size() >= kLongestPath) return;
  for (int i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!slots[i].used.compare_exchange_strong(free, true)) continue;
    Slot& slot = slots[i];
    slot.version.fetch_add(1);
    for (std::size_t c = 0; c < path.size(); ++c) slot.path[c].store(path[c], std::memory_order_relaxed);
    slot.path[path.size()].store('\0', std::memory_order_relaxed);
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
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mutex randomMutex;
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    {
      const std::lock_guard lock(randomMutex);
      for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
        pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
      }
    }
    pending.emplace(pattern);
    const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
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

void RemovePendingFiles() noexcept {
  for (Slot& slot : slots) {
    const unsigned before = slot.version.load();
    if ((before & 1U) != 0) continue;
    char path[kLongestPath];
    std::size_t c = 0;
    for (; c + 1 < kLongestPath; ++c) {
      path[c] = slot.path[c].load(std::memory_order_relaxed);
      if (path[c] == '\0') break;
    }
    path[c] = '\0';
    // The copy is read before the version is looked at again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (path[0] == '\0' || slot.version.load() != before) continue;
    ::unlink(path);
  }
}

}  // namespace tallyfold
