#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tallyfold {

// Shows (true) or clears (false) the application's busy pointer.
using BusyPointerFn = std::function<void(bool busy)>;

// Rewrites the closed store file `fileName` in `folder` into a compact
// copy (ttt.mdb beside it) and renames the copy over the store, so that a
// complete store file stands at its path at every moment. A store reached
// through a link is compacted in its target's folder and the link stays.
// Shows the busy pointer while it works.
//
// REQUIRES: every connection to the store is closed, and the caller holds
// the store's run lock (StoreLock), so that no other run has it open.
// Returns true on success. On any failure: the default pointer is restored,
// nothing is shown, false is returned (the caller records the failure), and
// a ttt.mdb this call made is removed. A ttt.mdb (or a link of that name)
// already present makes it fail and is left untouched, as is the store.
bool CompactDB(const std::filesystem::path& folder, const std::string& fileName, const BusyPointerFn& setBusyPointer);

// A new copy of the store `fileName` in `folder` being made beside it: the
// file ttt.mdb, claimed new (never through a link), open for writing. A store
// reached through a link is copied in its target's folder and the link stays.
// The copy is removed when it has not taken the store's place.
class StoreCopy {
 public:
  // Throws Error when the store is not found or the copy cannot be claimed
  // (a ttt.mdb, or a link of that name, stands there: it is left as it is).
  StoreCopy(const std::filesystem::path& folder, const std::string& fileName);
  ~StoreCopy();
  StoreCopy(const StoreCopy&) = delete;
  StoreCopy& operator=(const StoreCopy&) = delete;

  const std::filesystem::path& Store() const { return store_; }  // resolved
  const std::filesystem::path& Path() const { return path_; }
  int Fd() const { return fd_; }
  // Renames the copy over the store. REQUIRES: every connection to the store
  // is closed. Throws Error when the store's log is still in use.
  void Replace();

 private:
  std::filesystem::path store_;
  std::filesystem::path path_;
  int fd_ = -1;
  bool placed_ = false;
};

// What a front tells once when a ttt.mdb stands beside the store `fileName`
// in `folder` (beside its target when it is a link): left by a compaction
// that was killed, it stops every compaction until it is removed. None when
// there is no such file or the store cannot be found.
std::optional<std::string> CompactionLeftover(const std::filesystem::path& folder, const std::string& fileName);

}  // namespace tallyfold
