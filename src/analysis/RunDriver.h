#pragma once

// A run: what a press of "Generate" does. Validates through the host, imports
// both files, renumbers, builds the area axis, runs pass 0 and the bootstrap
// passes while the iteration bound read live from the host is not below the
// pass number, writes the results and, with the store engine, compacts the store
// and reconnects. The data work is the engine's (Engine.h); the checks, the
// messages, the output files and the ends are the same for every engine.
// Every end (refused, file missing, failed, done) is reported through the
// host; nothing escapes.

namespace tallyfold {
class RunHost;
struct MainWindowState;
namespace analysis {

// Stopped: the host asked the run to end after the pass written last; its
// files are closed and kept, and the run finishes as a done one does.
enum class RunEnd { Refused, FileMissing, Failed, Stopped, Done };

struct RunRecord;
class Engine;

// A run with the given engine (RunGenerate in StoreEngine.h runs it with the
// store engine). The engine is used for one run. `record`, when given,
// receives what the run produced, however it ended, and why it did not end
// done (RunRecord::ending).
RunEnd RunWithEngine(Engine& engine, MainWindowState& state, RunHost& host, RunRecord* record = nullptr);

}  // namespace analysis
}  // namespace tallyfold
