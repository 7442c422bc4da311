#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "store/StoreLock.h"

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
// a ttt.mdb this call made is removed. A ttt.mdb already present that a run
// still alive is writing (the store lock's claim on the copy tells), or that
// is a link, a folder or another user's, makes it fail and is left untouched,
// as is the store. One that a run now ended left is removed first
// (ReclaimedCompactionLeftover tells it once).
bool CompactDB(const std::filesystem::path& folder, const std::string& fileName, const BusyPointerFn& setBusyPointer);

// A new copy of the store `fileName` in `folder` being made beside it: the
// file ttt.mdb, claimed new (never through a link), open for writing. A store
// reached through a link is copied in its target's folder and the link stays.
// The copy is removed when it has not taken the store's place. While the
// object lives it holds the claim on the copy (StoreLock::ClaimCopy), so that
// a copy it leaves when its process is killed is known for a leftover.
class StoreCopy {
 public:
  // Throws Error when the store is not found or the copy cannot be claimed:
  // another live run holds the claim, or a ttt.mdb that is a link, a folder
  // or another user's stands there (it is left as it is). A file ttt.mdb
  // standing while the claim is free is a dead run's: it is removed.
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
  // Let go once the destructor has removed a copy not put in place.
  std::optional<store::StoreLock> claim_;
  int fd_ = -1;
  bool placed_ = false;
};

// What a front tells when a ttt.mdb stands beside the store `fileName` in
// `folder` (beside its target when it is a link) that no compaction removes:
// a link, a folder or another user's file, which stops every compaction until
// it is removed. None when there is no such file, when it is a file of this
// user (a live run's copy, or a dead run's that the next compaction removes)
// or the store cannot be found.
std::optional<std::string> CompactionLeftover(const std::filesystem::path& folder, const std::string& fileName);

// What a front tells once after a compaction of the store `fileName` in
// `folder` removed a ttt.mdb that a run now ended had left: none when no
// compaction in this process did since the last call for the store.
std::optional<std::string> ReclaimedCompactionLeftover(const std::filesystem::path& folder,
                                                       const std::string& fileName);

}  // namespace tallyfold
