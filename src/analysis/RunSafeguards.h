#pragma once

// What keeps a run from losing or corrupting files, in one place for the run
// driver's every engine and both fronts: outputs that would land in the
// store, a host's request to stop, and the outputs a failed run leaves.

#include <cstdint>
#include <exception>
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

// The refusal's message when the coordinates of `passes` passes, at up to
// `mostAPass` bytes each (about `firstAPass` at pass 0's size), could need
// more than the free space of the folder of `file`. No value: they fit, or
// the free space cannot be told.
std::optional<std::string> CoordinatesSpaceRefusal(const std::filesystem::path& file, double passes, double mostAPass,
                                                   double firstAPass);

// The free bytes of the folder holding a file, as the checks see them; tests
// put a figure of their own in place of the file system's (an empty probe
// restores it).
using FreeSpaceProbe = std::function<std::optional<std::uintmax_t>(const std::filesystem::path& folder)>;
void SetFreeSpaceProbe(FreeSpaceProbe probe);

// What a run needs of memory as far as its engine can tell, for the message
// of a run that ran short.
struct MemoryNeed {
  double bytes = 0;           // 0: not known
  std::int64_t classes = -1;  // area rows; -1: not known
  unsigned threads = 1;
};

// Whether a failure is memory running short: an allocation that failed, or a
// thread that could not be given its stack.
bool IsShortOfMemory(const std::exception& failure) noexcept;

// "Not enough memory for the run: about X MB for K classes on T threads (the
// machine allowed Y MB of address space)". Y is the process's address-space
// limit when one is set, else the memory the machine has available; an
// unknown need is given as the most address space the process held.
std::string ShortMemoryMessage(const MemoryNeed& need);
// The text of a failure caught outside a run: the message above, with
// nothing known of the need, for memory running short; what() otherwise.
std::string FailureText(const std::exception& failure);
// The address space the process holds now, in bytes (0 when it cannot be
// told). Allocates nothing.
double AddressSpaceInUse() noexcept;

// Throws StopRequest with the host's description when it asks the run to
// stop (the batch program on a signal), so the run ends through its failure
// path.
void StopIfRequested(RunHost& host);

// After a pass is written whole to both files: its end is kept, and both
// are flushed once a megabyte has been written since the last flush, so an
// end known to be on the disk is never far back. Fails as a write does.
void MarkWholePass(RunContext& context, std::int32_t pass);

// On the failure path, once both files are closed: each is cut back to the
// end of the last pass that is whole on the disk in both (results line and
// coordinates block), and the message says which pass they end at; empty
// when nothing had to be cut. With no pass whole, both are removed as
// RemoveOutputsWithoutResults does.
std::string EndOnWholePass(RunContext& context) noexcept;

// On the failure path: when the results file holds no results line, the
// output files this run created are removed (already closed or not), so the
// next run is not refused for them. A run that wrote results lines keeps
// both files with what they hold.
void RemoveOutputsWithoutResults(RunContext& context) noexcept;

}  // namespace analysis
}  // namespace tallyfold
