// The seam on the engines. The memory engine needs nothing but the host; the
// store engine gets a store of its own in the run's scratch folder, so models
// run side by side on separate threads.

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ExactEngine.h"
#include "analysis/HeadlessHost.h"
#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/RunDriver.h"
#include "analysis/RunSafeguards.h"
#include "analysis/StoreEngine.h"
#include "analysis/StoreState.h"
#include "common/NumberForms.h"
#include "common/RunSettings.h"
#include "models/ModelRun.h"
#include "store/Configure.h"
#include "store/Connection.h"
#include "store/Schema.h"

namespace tallyfold::models {

namespace {

constexpr const char* kDone = "done";
constexpr const char* kMapsMissing =
    "maps cannot be read by this build: give the model as its two class tables (presences, areas)";
constexpr const char* kMapsNeedMemory = "a map is run by the memory engine only: leave out --engine store";

// The request as the run's settings: the numbers as the window reads its boxes.
RunSettings SettingsOf(const ModelRunRequest& request) {
  RunSettings settings;
  // A map row's tables come from its records and its map.
  settings.presences = (request.row->IsMap() ? request.row->occurrences : request.row->presences).string();
  settings.areas = (request.row->IsMap() ? request.row->model : request.row->areas).string();
  settings.results = request.results.string();
  settings.save = request.coordinates.has_value();
  if (request.coordinates) settings.coordinates = request.coordinates->string();
  settings.percent = request.percent;
  settings.seed = request.seed;
  return settings;
}

// What ended a run that is not done: its messages, in the order shown.
std::string Failure(const analysis::RunRecord& record) {
  std::string text;
  for (const std::string& message : record.ending) text += (text.empty() ? "" : " ") + message;
  return text.empty() ? "the run failed without a message" : text;
}

}  // namespace

void PrepareParallelRuns(ModelEngine engine) {
  if (engine == ModelEngine::Store) store::ConfigureSqliteForThreads();
}

ModelRunOutcome RunModel(const ModelRunRequest& request, const PassCounter& onPass) {
  ModelRunOutcome outcome;
  if (request.row->IsMap() && request.tables == nullptr) {
    outcome.status = kMapsMissing;
    return outcome;
  }
  if (request.row->IsMap() && request.engine == ModelEngine::Store) {
    outcome.status = kMapsNeedMemory;
    return outcome;
  }
  try {
    StoreState state;
    // The runner has checked the inputs and outputs before anything ran.
    analysis::HeadlessHooks hooks;
    if (onPass) hooks.progress = onPass;
    hooks.stop = request.stop;
    analysis::HeadlessHost host(SettingsOf(request), FixedValues{request.bound, request.thresholdValue}, state,
                                std::move(hooks));
    analysis::RunEnd end = analysis::RunEnd::Failed;
    const auto threads = static_cast<unsigned>(request.threads);
    if (request.engine == ModelEngine::Exact) {
      // The threshold as the user wrote it.
      std::optional<analysis::ExactEngine> exact;
      if (request.tables != nullptr) {
        exact.emplace(*request.tables, request.threshold);
      } else {
        exact.emplace(request.threshold);
      }
      end = analysis::RunWithEngine(*exact, state, host, &outcome.record);
    } else if (request.tables != nullptr) {
      analysis::MemoryEngine engine(*request.tables, threads);
      end = analysis::RunWithEngine(engine, state, host, &outcome.record);
    } else if (request.engine == ModelEngine::Memory) {
      analysis::MemoryEngine engine(threads);
      end = analysis::RunWithEngine(engine, state, host, &outcome.record);
    } else {
      state.storeFolder = request.scratch;
      store::CreateStoreFile(state.StorePath());
      state.dbConnection = store::Connection::Open(state.StorePath());
      end = analysis::RunGenerate(state, host, &outcome.record);
    }
    // A failed compaction of a store that is thrown away leaves the files
    // complete: the model is done all the same.
    outcome.done = end == analysis::RunEnd::Done;
    outcome.status = outcome.done ? kDone : Failure(outcome.record);
  } catch (const std::exception& failure) {
    outcome.status = analysis::FailureText(failure);
  }
  return outcome;
}

}  // namespace tallyfold::models
