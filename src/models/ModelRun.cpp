// The seam on the engines. The memory engine needs nothing but the host; the
// store engine gets a store of its own in the run's scratch folder, so models
// run side by side on separate threads.

#include <exception>
#include <string>
#include <vector>

#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/RunDriver.h"
#include "common/RunHost.h"
#include "models/ModelRun.h"
#include "store/Configure.h"
#include "store/Connection.h"
#include "store/Schema.h"

namespace tallyfold::models {

namespace {

constexpr const char* kFailedMessage = "Error occured.!!! Exiting.";
constexpr const char* kDoneMessage = "Done!!";
constexpr const char* kDone = "done";
constexpr const char* kMapsMissing =
    "maps cannot be read by this build: give the model as its two class tables (presences, areas)";
constexpr const char* kMapsNeedMemory = "a map is run by the memory engine only: leave out --engine store";

// The boxes are the request's; the messages are kept for the status.
class ModelHost : public RunHost {
 public:
  ModelHost(const ModelRunRequest& request, const MainWindowState& state, const PassCounter& onPass)
      : request_(request), state_(state), onPass_(onPass) {}

  std::string Text(Box box) override {
    switch (box) {
      // A map row's tables come from its records and its map.
      case Box::FlName:
        return (request_.row->IsMap() ? request_.row->occurrences : request_.row->presences).string();
      case Box::ThresholdName:
        return (request_.row->IsMap() ? request_.row->model : request_.row->areas).string();
      case Box::TestPercent:
        return request_.percent;
      case Box::Iterations:
        return request_.iterations;
      case Box::AUC:
        return request_.threshold;
      case Box::OutFile:
        return request_.results.string();
      case Box::Coorfile:
        return request_.coordinates ? request_.coordinates->string() : std::string();
    }
    return "";
  }
  bool SaveChecked() override { return request_.coordinates.has_value(); }
  void ShowMessage(const std::string& text) override {
    if (!text.empty() && text != kFailedMessage && text != kDoneMessage) messages_.push_back(text);
  }
  void SetStatus(const std::string&) override {}
  void SetBusyPointer(bool) override {}
  void SetWindowHeight(int) override {}
  void SetDrawGraphEnabled(bool) override {}
  void PumpEvents() override {
    if (onPass_) onPass_(state_.currentIteration);
  }
  std::optional<std::string> StopRequested() override { return request_.stop ? request_.stop() : std::nullopt; }
  // The runner has checked the inputs and outputs before anything ran.
  bool ValidateInput() override { return true; }
  std::string TimeOfDay() override { return ""; }

  // What ended a run that is not done: its messages, in the order shown.
  std::string Failure() const {
    std::string text;
    for (const std::string& message : messages_) text += (text.empty() ? "" : " ") + message;
    return text.empty() ? "the run failed without a message" : text;
  }

 private:
  const ModelRunRequest& request_;
  const MainWindowState& state_;
  const PassCounter& onPass_;
  std::vector<std::string> messages_;
};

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
    MainWindowState state;
    ModelHost host(request, state, onPass);
    analysis::RunEnd end = analysis::RunEnd::Failed;
    const auto threads = static_cast<unsigned>(request.threads);
    if (request.tables != nullptr) {
      analysis::MemoryEngine engine(*request.tables, threads);
      end = analysis::RunWithEngine(engine, state, host, {request.seed}, &outcome.record);
    } else if (request.engine == ModelEngine::Memory) {
      analysis::MemoryEngine engine(threads);
      end = analysis::RunWithEngine(engine, state, host, {request.seed}, &outcome.record);
    } else {
      state.storeFolder = request.scratch;
      store::CreateStoreFile(state.StorePath());
      state.dbConnection = store::Connection::Open(state.StorePath());
      end = analysis::RunGenerate(state, host, {request.seed}, &outcome.record);
    }
    // A failed compaction of a store that is thrown away leaves the files
    // complete: the model is done all the same.
    outcome.done = end == analysis::RunEnd::Done;
    outcome.status = outcome.done ? kDone : host.Failure();
  } catch (const std::exception& failure) {
    outcome.status = failure.what();
  }
  return outcome;
}

}  // namespace tallyfold::models
