#pragma once

// A run: what a press of "Generate" does. Validates through the host, imports
// both files, renumbers, builds the area axis, runs pass 0 and the bootstrap
// passes while the iteration bound read from the host is not below the pass
// number, writes the results and, with the store engine, compacts the store
// and reconnects. The data work is the engine's (Engine.h); the checks, the
// messages, the output files and the ends are the same for every engine.
// Every end (refused, file missing, failed, done) is reported through the
// host; nothing escapes.

#include <cstdint>
#include <optional>

namespace tallyfold {
class RunHost;
struct MainWindowState;
namespace analysis {

struct RunOptions {
  // A fixed seed makes a run reproducible; without one the generator is
  // seeded from the clock.
  std::optional<std::uint64_t> seed;
};

enum class RunEnd { Refused, FileMissing, Failed, Done };

struct RunRecord;
class Engine;

// `record`, when given, receives what the run produced, however it ended.
RunEnd RunGenerate(MainWindowState& state, RunHost& host, const RunOptions& options = {}, RunRecord* record = nullptr);

// The same run with the given engine; RunGenerate runs it with the store
// engine. The engine is used for one run.
RunEnd RunWithEngine(Engine& engine, MainWindowState& state, RunHost& host, const RunOptions& options = {},
                     RunRecord* record = nullptr);

}  // namespace analysis
}  // namespace tallyfold
