#pragma once

// What keeps a run from losing or corrupting files, in one place for the run
// driver's every engine and both fronts: outputs that would land in the
// store, a host's request to stop, and the outputs a failed run leaves.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Thrown when the run is refused after its files were opened: the driver
// shows the message, removes what the run created and ends it as refused.
struct RunRefusal {
  std::string message;
};

// The refusal's message when the coordinates of `passes` passes, at about
// `bytesAPass` each, would need more than the free space of the folder of
// `file`. No value: they fit, or the free space cannot be told.
std::optional<std::string> CoordinatesSpaceRefusal(const std::filesystem::path& file, double passes, double bytesAPass);

// The free bytes of the folder holding a file, as the checks see them; tests
// put a figure of their own in place of the file system's (an empty probe
// restores it).
using FreeSpaceProbe = std::function<std::optional<std::uintmax_t>(const std::filesystem::path& folder)>;
void SetFreeSpaceProbe(FreeSpaceProbe probe);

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
