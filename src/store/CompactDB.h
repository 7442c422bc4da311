#pragma once

#include <string>

namespace tallyfold {

class RunHost;
struct MainWindowState;

// Rewrites the closed store file `fileName` in state.storeFolder into a compact
// copy (ttt.mdb beside it) and renames the copy over the store, so that a
// complete store file stands at its path at every moment. Shows the busy
// pointer while it works.
//
// REQUIRES: every connection to the store is closed.
// Returns true on success. On any failure: the default pointer is restored,
// runFailed is set, nothing is shown, and false is returned. A ttt.mdb already
// present makes it fail and is left untouched, as is the store.
bool CompactDB(MainWindowState& state, RunHost& host, const std::string& fileName);

}  // namespace tallyfold
