#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tallyfold {

// Shows (true) or clears (false) the application's busy pointer.
using BusyPointerFn = std::function<void(bool busy)>;

// Rewrites the closed store file `fileName` in `folder` into a compact
// copy (ttt.mdb beside it) and renames the copy over the store, so that a
// complete store file stands at its path at every moment. Shows the busy
// pointer while it works.
//
// REQUIRES: every connection to the store is closed.
// Returns true on success. On any failure: the default pointer is restored,
// nothing is shown, and false is returned (the caller records the failure). A ttt.mdb already
// present makes it fail and is left untouched, as is the store.
bool CompactDB(const std::filesystem::path& folder, const std::string& fileName,
               const BusyPointerFn& setBusyPointer);

}  // namespace tallyfold
