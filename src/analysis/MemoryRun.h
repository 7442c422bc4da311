#pragma once

// A whole run held in memory, for fronts with no window and no working store:
// the map reader, the many-model runner, the batch program. It takes the two
// input tables (or the two input files), writes the results file (and the
// coordinates file when one is named) and hands back how the run ended with
// its RunRecord. For the same inputs, settings and seed it writes the same
// bytes and shows the same messages as the store engine's run.
//
// Passes are computed on `threads` threads; the draws are still taken in pass
// order from one generator and the files written in pass order, so the output
// does not depend on the number of threads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "import/InputRows.h"

namespace tallyfold::analysis {

struct MemoryRunSettings {
  double percent = 50;             // share of the points each bootstrap pass draws
  std::int32_t iterations = 1000;  // bootstrap passes after pass 0; -1 runs none
  double threshold = 0.95;         // the sensitivity floor, 1 - omission threshold
  // A fixed seed makes a run reproducible; without one the generator is
  // seeded from the clock.
  std::optional<std::uint64_t> seed;
  // 0: every core.
  unsigned threads = 0;
  // The exact engine (ExactEngine.h) in place of the memory engine.
  bool exact = false;
  // The results file; it must not exist yet.
  std::filesystem::path results;
  // Every pass's curve points go here when given; it must not exist yet.
  std::optional<std::filesystem::path> coordinates;
  // Called on the caller's thread after each pass is written, with the number
  // of passes written so far. May be empty.
  std::function<void(std::int32_t passesWritten)> progress;
};

// Where a run's messages go: the texts the window would show in message
// boxes, in the same order ("Done!!" last in a good run).
class RunMessages {
 public:
  virtual ~RunMessages() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

struct MemoryRunOutcome {
  RunEnd end = RunEnd::Failed;
  RunRecord record;  // filled as far as the run got, however it ended
};

// The rows as the input files would give them. Points are numbered by their
// position (pointId is not read), as the draws pick them. Never throws: every
// failure is a message and RunEnd::Failed.
MemoryRunOutcome RunInMemory(const importer::InputTables& inputs, const MemoryRunSettings& settings,
                             RunMessages& messages);

// The same, reading the two files with the store import's reader; a missing
// file ends the run with RunEnd::FileMissing and the window's message.
MemoryRunOutcome RunInMemory(const std::string& presencesPath, const std::string& areasPath,
                             const MemoryRunSettings& settings, RunMessages& messages);

}  // namespace tallyfold::analysis
