#pragma once

// The seam between the many-model runner and an engine: one model at one
// threshold, written to files of the runner's choosing, ending with the run's
// record and a status text. The runner knows nothing else of the engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "analysis/RunRecord.h"
#include "import/InputRows.h"
#include "models/Manifest.h"

namespace tallyfold::models {

// The memory engine by default; the store engine runs the window's statements
// on a working store of its own; the exact engine's passes cost what the
// sample costs.
enum class ModelEngine { Memory, Exact, Store };

struct ModelRunRequest {
  const ManifestRow* row = nullptr;
  // A map row's tables, read from its map and records.
  const importer::InputTables* tables = nullptr;
  // The window's three numbers, checked and read once for the whole run;
  // the threshold also as written, which the exact engine takes digit by
  // digit.
  double percent = 50;
  double bound = 1000;
  double thresholdValue = 0.95;
  std::string threshold;
  std::uint64_t seed = 0;
  // Where the run writes; nothing stands there yet. No coordinates file when
  // empty.
  std::filesystem::path results;
  std::optional<std::filesystem::path> coordinates;
  // A folder of the run's own for any working files; removed afterwards.
  std::filesystem::path scratch;
  // A description once the run must stop; may be empty.
  std::function<std::optional<std::string>()> stop;
  ModelEngine engine = ModelEngine::Memory;
  // Threads the engine may use within the model.
  int threads = 1;
};

struct ModelRunOutcome {
  bool done = false;
  std::string status;  // "done", or what ended the run
  analysis::RunRecord record;
};

// Called from the running thread after every pass with the passes completed.
using PassCounter = std::function<void(std::int32_t passes)>;

// Never throws: every failure is the outcome's status.
ModelRunOutcome RunModel(const ModelRunRequest& request, const PassCounter& onPass);

// Call once before models run on several threads at once.
void PrepareParallelRuns(ModelEngine engine);

}  // namespace tallyfold::models
