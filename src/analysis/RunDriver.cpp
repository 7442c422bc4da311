#include "analysis/RunDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/Engine.h"
#include "analysis/IterationSample.h"
#include "analysis/MainWindowState.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "analysis/StoreEngine.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"

namespace tallyfold::analysis {

namespace {

constexpr const char* kRefusedMessage = "Please check given input values";
constexpr const char* kFailedMessage = "Error occured.!!! Exiting.";
constexpr const char* kDoneMessage = "Done!!";
constexpr const char* kIterationCaption = "Current Iteration no is ";
constexpr int kRunWindowHeight = 6720;  // twips; the window loads at 6270

std::string MissingFileMessage(const std::string& path) {
  return "File " + path + " do not exists!! Please check....'";
}

std::string IterationCaption(std::int32_t iteration) { return kIterationCaption + NumberText(iteration); }

// On Linux a second open of the results file succeeds, and both writers would
// interleave their lines into one corrupt file. The text alone is not enough:
// "./out.txt" and "out.txt" name one file.
void RequireDistinctFiles(const OutputFile& results, const std::string& coordinatesPath) {
  std::error_code ec;
  if (std::filesystem::equivalent(results.Path(), std::filesystem::path(coordinatesPath), ec)) {
    throw Error("The coordinates file " + coordinatesPath +
                " is the results file: choose another name for one of them.");
  }
}

// One input file into the engine; the end of the run when the import failed or
// found no file.
template <typename Load>
std::optional<RunEnd> Import(MainWindowState& state, RunHost& host, Box box, Load&& load) {
  const std::string path = host.Text(box);
  load(path);
  if (state.runFailed) return RunEnd::Failed;
  if (state.fileMissing) {
    host.ShowMessage(MissingFileMessage(path));
    state.fileMissing = false;
    return RunEnd::FileMissing;
  }
  return std::nullopt;
}

// The driver's share of every pass, for either engine.
class DriverPassLoop : public PassLoop {
 public:
  DriverPassLoop(MainWindowState& state, RunHost& host, RunContext& context, RunRecord& record)
      : state_(state), host_(host), context_(context), record_(record) {}

  // The bound is read afresh at every test: a smaller one typed during the
  // run ends it after the pass in progress.
  bool Continue() override { return !(Bound() < static_cast<double>(state_.currentIteration)); }
  double Bound() override { return TextNumber(host_.Text(Box::Iterations)); }
  double Threshold() override { return TextNumber(host_.Text(Box::AUC)); }
  bool SaveChecked() override { return host_.SaveChecked(); }
  void BeginPass() override { StopIfRequested(host_); }

  double Write(const PartialAreaResult& result, const CoordinatesBlock* block) override {
    const std::int32_t iteration = state_.currentIteration;
    const bool save = host_.SaveChecked();
    if (save && block == nullptr && context_.coordinatesFile.IsOpen()) {
      built_.Build(iteration, result);
      block = &built_;
    }
    if (save && block != nullptr) {
      if (iteration == 0) RefuseCoordinatesBeyondSpace(*block);
      WriteCoordinatesBlock(context_, save, iteration, *block);
    } else {
      WriteCoordinatesBlock(context_, save, iteration, result);
    }
    return WriteResultsLine(context_, iteration, result);
  }

  void Record(double ratio, const PartialAreaResult& result, const std::vector<Point>* curve) override {
    record_.ratios.push_back(ratio);
    if (state_.currentIteration == 0) {
      record_.firstPass = result;
      if (curve != nullptr) record_.firstCurve = *curve;
    }
  }

  void EndPass() override {
    if (state_.currentIteration == std::numeric_limits<std::int32_t>::max()) {
      throw Error("The number of passes does not fit a 32-bit whole number");
    }
    ++state_.currentIteration;
    host_.SetStatus(IterationCaption(state_.currentIteration));
    host_.PumpEvents();
  }

 private:
  // Before anything of the coordinates is written: pass 0's block, its rows
  // widened to the digits of the last pass number, times the passes the
  // bound asks for, against the free space of the file's folder.
  void RefuseCoordinatesBeyondSpace(const CoordinatesBlock& first) {
    const double bound = std::floor(Bound());
    constexpr double kMostPasses = 2147483648.0;  // pass numbers are 32-bit
    const double passes = bound < 0 ? 1 : std::min(bound + 1, kMostPasses);
    const double rows = static_cast<double>(first.Lines() - 1);
    const double widening = static_cast<double>(NumberText(static_cast<std::int64_t>(passes) - 1).size() - 1);
    const double bytesAPass = static_cast<double>(first.Text().size()) + rows * widening;
    if (auto refusal = CoordinatesSpaceRefusal(context_.coordinatesFile.Path(), passes, bytesAPass)) {
      throw RunRefusal{std::move(*refusal)};
    }
  }

  MainWindowState& state_;
  RunHost& host_;
  RunContext& context_;
  RunRecord& record_;
  CoordinatesBlock built_;
};

// Everything of a run after its flags are cleared. Returns Failed when a step
// has already reported its failure through runFailed; every other failure is
// thrown.
RunEnd Run(Engine& engine, MainWindowState& state, RunHost& host, RunContext& context, RunRecord& record) {
  state.inputsValid = host.ValidateInput();
  host.SetWindowHeight(kRunWindowHeight);
  if (!state.inputsValid) {
    host.ShowMessage(kRefusedMessage);
    return RunEnd::Refused;
  }
  if (engine.KeepsStore()) {
    if (const auto refusal = StoreFileRefusal(state.StorePath(), host)) {
      host.ShowMessage(*refusal);
      host.ShowMessage(kRefusedMessage);
      return RunEnd::Refused;
    }
  }
  StopIfRequested(host);

  context.startTime = host.TimeOfDay();
  host.SetDrawGraphEnabled(false);
  host.SetStatus(IterationCaption(state.currentIteration));

  if (const auto end =
          Import(state, host, Box::FlName, [&](const std::string& path) { engine.LoadPresences(state, host, path); })) {
    return *end;
  }
  if (const auto end = Import(state, host, Box::ThresholdName,
                              [&](const std::string& path) { engine.LoadAreas(state, host, path); })) {
    return *end;
  }
  engine.RenumberClasses(state, host);
  if (state.runFailed) return RunEnd::Failed;
  StopIfRequested(host);

  engine.BeginRun(state, context);
  context.resultsFile.Open(host.Text(Box::OutFile));
  if (host.SaveChecked()) {
    const std::string coordinatesPath = host.Text(Box::Coorfile);
    RequireDistinctFiles(context.resultsFile, coordinatesPath);
    context.coordinatesFile.Open(coordinatesPath);
  }
  record.classes = engine.BuildAreaAxis(state, context);
  state.currentIteration = 0;
  ComputeSampleSize(state, context, TextNumber(host.Text(Box::TestPercent)));
  record.threshold = TextNumber(host.Text(Box::AUC));
  WriteResultsHeader(context, record.threshold);
  record.points = state.presenceCount;
  context.isFirstPass = true;

  DriverPassLoop loop(state, host, context, record);
  engine.RunPasses(state, context, host, loop);

  context.resultsFile.Close();
  if (host.SaveChecked()) context.coordinatesFile.Close();
  engine.EndRun(state, context, host);

  const std::string endTime = host.TimeOfDay();
  host.SetStatus("Start time" + context.startTime + "\r" + "End time " + endTime + "\r" + "Done");
  host.ShowMessage(kDoneMessage);
  host.SetDrawGraphEnabled(true);
  return RunEnd::Done;
}

// Closing may itself fail (a last write that does not reach the disk); on the
// failure path there is nothing more to report, so such a failure is dropped.
void CloseQuietly(OutputFile& file) noexcept {
  try {
    file.Close();
  } catch (...) {
  }
}

// A refusal once the files are open: nothing of the passes is written, and
// what the run created goes.
RunEnd Refuse(RunHost& host, RunContext& context, const RunRefusal& refusal) noexcept {
  try {
    host.ShowMessage(refusal.message);
  } catch (...) {
  }
  CloseQuietly(context.resultsFile);
  CloseQuietly(context.coordinatesFile);
  RemoveOutputsWithoutResults(context);
  return RunEnd::Refused;
}

}  // namespace

RunEnd RunGenerate(MainWindowState& state, RunHost& host, const RunOptions& options, RunRecord* record) {
  StoreEngine engine;
  return RunWithEngine(engine, state, host, options, record);
}

RunEnd RunWithEngine(Engine& engine, MainWindowState& state, RunHost& host, const RunOptions& options,
                     RunRecord* record) {
  RunRecord ignored;
  RunRecord& kept = record != nullptr ? *record : ignored;
  kept = RunRecord();
  RunContext context;
  context.random = RandomGenerator(options.seed);
  state.runFailed = false;

  std::string description;  // empty when a step has shown its own message
  try {
    const RunEnd end = Run(engine, state, host, context, kept);
    if (end != RunEnd::Failed) return end;
  } catch (const RunRefusal& refusal) {
    return Refuse(host, context, refusal);
  } catch (const std::exception& failure) {
    description = failure.what();
  } catch (...) {
    description = "An unknown failure ended the run";
  }

  try {
    host.ShowMessage(kFailedMessage);
    host.ShowMessage(description);
  } catch (...) {
  }
  CloseQuietly(context.resultsFile);
  bool saveChecked = false;
  try {
    saveChecked = host.SaveChecked();
  } catch (...) {
  }
  if (saveChecked) CloseQuietly(context.coordinatesFile);
  RemoveOutputsWithoutResults(context);
  return RunEnd::Failed;
}

}  // namespace tallyfold::analysis
