#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tallyfold {

namespace store {
class StoreImage;
}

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

// Puts `image`, the whole store as a run leaves it in compact form, in the
// place of the closed store file `fileName` in `folder`, the way CompactDB puts
// its copy there: written into ttt.mdb beside the store, its data synced,
// then renamed over the store. Shows the busy pointer while it works.
//
// REQUIRES: as CompactDB; image.Representable().
// Throws Error on any failure (the store's schema changed since the image was
// made, the disk is full): the store then stands as it was, and a ttt.mdb
// this call made is removed.
void WriteStoreImage(const std::filesystem::path& folder, const std::string& fileName, store::StoreImage& image,
                     const BusyPointerFn& setBusyPointer);

// What a front tells once when a ttt.mdb stands beside the store `fileName`
// in `folder` (beside its target when it is a link): left by a compaction
// that was killed, it stops every compaction until it is removed. None when
// there is no such file or the store cannot be found.
std::optional<std::string> CompactionLeftover(const std::filesystem::path& folder, const std::string& fileName);

}  // namespace tallyfold
