#pragma once

// What keeps a run from losing or corrupting files, in one place for the run
// driver's every engine and both fronts: outputs that would land in the
// store, a host's request to stop, and the outputs a failed run leaves.

#include <filesystem>
#include <optional>
#include <string>

#include "common/RunSettings.h"

namespace tallyfold {
class RunHost;
namespace analysis {

struct RunContext;

// The refusal's message when the results file, or the coordinates file with
// "Save Iteration coordinates ?" checked, names a file of the store at
// `storePath` (the store, its SQLite companions, its lock, ttt.mdb beside it):
// writing there would corrupt the store for good. No value: none does.
std::optional<std::string> StoreFileRefusal(const std::filesystem::path& storePath, const RunSettings& settings);

// Throws StopRequest with the host's description when it asks the run to
// stop (the batch program on a signal), so the run ends through its failure
// path.
void StopIfRequested(RunHost& host);

// On the failure path: when the results file holds no results line, the
// output files this run created are removed (already closed or not), so the
// next run is not refused for them. A run that wrote results lines keeps
// both files with what they hold.
void RemoveOutputsWithoutResults(RunContext& context) noexcept;

}  // namespace analysis
}  // namespace tallyfold
