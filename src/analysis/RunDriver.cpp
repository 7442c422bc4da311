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
#include "analysis/MainWindowState.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "analysis/SampleSize.h"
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

// "Stopped after pass k of N" (N: the passes the bound asks for), or "Stopped
// before pass 0" when none was written.
std::string StoppedCaption(std::int32_t passesWritten, double bound) {
  if (passesWritten == 0) return "Stopped before pass 0";
  std::string caption = "Stopped after pass " + NumberText(passesWritten - 1);
  if (bound >= 0 && bound < 2147483647.0) caption += " of " + NumberText(static_cast<std::int32_t>(std::floor(bound)));
  return caption;
}

// What Label7 ends with after a failed run's messages.
std::string FailedCaption(std::int32_t passesWritten, bool passesBegun) {
  return passesBegun ? "Failed at pass " + NumberText(passesWritten) : std::string("Failed before pass 0");
}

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
std::optional<RunEnd> Import(MainWindowState& state, RunHost& host, const std::string& path, Load&& load) {
  load(path);
  if (state.runFailed) return RunEnd::Failed;
  if (state.fileMissing) {
    host.ShowMessage(MissingFileMessage(path));
    state.fileMissing = false;
    return RunEnd::FileMissing;
  }
  return std::nullopt;
}

// Thrown by the pass loop before a pass is written when the run is to end
// after the pass written last: the bound, read live, is below the pass, or the
// host asked to stop. Passes an engine computed ahead are dropped unwritten.
struct PassesEnd {
  bool stopped = false;
};

// The host as the run's steps see it: every call goes to the host, and the
// messages are kept for the record's ending.
class NotingHost : public RunHost {
 public:
  NotingHost(RunHost& host, std::vector<std::string>& messages) : host_(host), messages_(messages) {}

  RunSettings Settings() override { return host_.Settings(); }
  LiveSettings& Live() override { return host_.Live(); }
  void ShowMessage(const std::string& text) override {
    if (!text.empty() && text != kFailedMessage && text != kDoneMessage) messages_.push_back(text);
    host_.ShowMessage(text);
  }
  void SetStatus(const std::string& caption) override {
    lastStatus_ = caption;
    host_.SetStatus(caption);
  }
  const std::string& LastStatus() const { return lastStatus_; }
  void SetBusyPointer(bool busy) override { host_.SetBusyPointer(busy); }
  void SetWindowHeight(int twips) override { host_.SetWindowHeight(twips); }
  void SetDrawGraphEnabled(bool enabled) override { host_.SetDrawGraphEnabled(enabled); }
  void PumpEvents() override { host_.PumpEvents(); }
  bool ValidateInput() override { return host_.ValidateInput(); }
  std::string TimeOfDay() override { return host_.TimeOfDay(); }
  std::optional<std::string> StopRequested() override { return host_.StopRequested(); }
  bool StopAfterPass() override { return host_.StopAfterPass(); }
  void ShowSaving(std::int64_t rows, std::int64_t total) override { host_.ShowSaving(rows, total); }

 private:
  RunHost& host_;
  std::vector<std::string>& messages_;
  std::string lastStatus_;
};

// The driver's share of every pass, for either engine.
class DriverPassLoop : public PassLoop {
 public:
  DriverPassLoop(MainWindowState& state, RunHost& host, RunContext& context, RunRecord& record)
      : state_(state), host_(host), context_(context), record_(record) {}

  // The bound is read afresh at every test: a smaller one typed during the
  // run ends it after the pass in progress.
  bool Continue() override { return !(Bound() < static_cast<double>(state_.currentIteration)); }
  double Bound() override { return host_.Live().Bound(); }
  // Engines read it once for every pass, in pass order (an engine working
  // ahead reads it as it orders a pass), so the reads tell which passes used
  // which threshold.
  double Threshold() override {
    const double threshold = host_.Live().Threshold();
    auto& stretches = record_.thresholds;
    if (stretches.empty() || stretches.back().threshold != threshold) {
      stretches.push_back({thresholdReads_, threshold});
    }
    ++thresholdReads_;
    return threshold;
  }
  bool SaveChecked() override { return host_.Live().Save(); }
  // An engine that computes passes ahead asks here again before it writes
  // each, so the bound and "Stop" take effect after the pass written last.
  void BeginPass() override {
    StopIfRequested(host_);
    if (host_.StopAfterPass()) throw PassesEnd{true};
    if (!Continue()) throw PassesEnd{false};
  }

  double Write(const PartialAreaResult& result, const CoordinatesBlock* block) override {
    const std::int32_t iteration = state_.currentIteration;
    const bool save = SaveChecked();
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
    const double ratio = WriteResultsLine(context_, iteration, result);
    MarkWholePass(context_, iteration);
    return ratio;
  }

  void Record(double ratio, const PartialAreaResult& result, std::vector<Point>* curve,
              const std::vector<std::int32_t>*) override {
    record_.ratios.push_back(ratio);
    record_.modelAreas.push_back(result.modelArea);
    record_.randomAreas.push_back(result.randomArea);
    if (state_.currentIteration == 0) {
      record_.firstPass = result;
      if (result.fullArea) {
        record_.fullArea = result.fullArea;
      } else if (curve != nullptr && !curve->empty()) {
        record_.fullArea = FullArea(*curve);
      }
      // A map's curve runs to tens of millions of points: taken, not copied,
      // and let go at once when no picture is to draw it.
      if (curve != nullptr && record_.keepFirstCurve) record_.firstCurve = std::move(*curve);
      if (curve != nullptr && !record_.keepFirstCurve) std::vector<Point>().swap(*curve);
    }
  }

  bool KeepsFirstCurve() override { return record_.keepFirstCurve; }

  void EndPass() override {
    if (state_.currentIteration == std::numeric_limits<std::int32_t>::max()) {
      throw Error("The number of passes does not fit a 32-bit whole number");
    }
    ++state_.currentIteration;
    host_.SetStatus(IterationCaption(state_.currentIteration));
    host_.PumpEvents();
  }

 private:
  // Before anything of the coordinates is written: the passes the bound
  // asks for, each with a block of a line for every class at most (pass 0's
  // rows are no bound for a bootstrap pass's), at pass 0's bytes a line
  // widened to the digits of the last pass number, against the free space
  // of the file's folder.
  void RefuseCoordinatesBeyondSpace(const CoordinatesBlock& first) {
    const double bound = std::floor(Bound());
    constexpr double kMostPasses = 2147483648.0;  // pass numbers are 32-bit
    constexpr double kHeaderBytes = 25;           // "IterationNo, Xcor, Ycor" and CR LF
    constexpr double kBytesALine = 44;            // when pass 0 has no line to go by
    const double passes = bound < 0 ? 1 : std::min(bound + 1, kMostPasses);
    const auto lines = static_cast<double>(first.Lines() - 1);
    const double widening = static_cast<double>(NumberText(static_cast<std::int64_t>(passes) - 1).size() - 1);
    const double firstBytes = static_cast<double>(first.Text().size()) + lines * widening;
    const double lineBytes = lines > 0 ? (firstBytes - kHeaderBytes) / lines : kBytesALine;
    // The crossing, the first point and a walk point per class.
    const double mostLines = std::max(lines, static_cast<double>(record_.classes) + 2);
    const double mostBytes = kHeaderBytes + mostLines * lineBytes;
    if (auto refusal = CoordinatesSpaceRefusal(context_.coordinatesFile.Path(), passes, mostBytes, firstBytes)) {
      throw RunRefusal{std::move(*refusal)};
    }
  }

  MainWindowState& state_;
  RunHost& host_;
  RunContext& context_;
  RunRecord& record_;
  CoordinatesBlock built_;
  std::int32_t thresholdReads_ = 0;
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
  const RunSettings settings = host.Settings();
  context.random = RandomGenerator(settings.seed);
  if (engine.KeepsStore()) {
    if (const auto refusal = StoreFileRefusal(state.StorePath(), settings)) {
      host.ShowMessage(*refusal);
      host.ShowMessage(kRefusedMessage);
      return RunEnd::Refused;
    }
  }
  StopIfRequested(host);

  context.startTime = host.TimeOfDay();
  host.SetDrawGraphEnabled(false);
  host.SetStatus(IterationCaption(state.currentIteration));

  if (const auto end = Import(state, host, settings.presences,
                              [&](const std::string& path) { engine.LoadPresences(state, host, path); })) {
    return *end;
  }
  if (const auto end =
          Import(state, host, settings.areas, [&](const std::string& path) { engine.LoadAreas(state, host, path); })) {
    return *end;
  }
  engine.RenumberClasses(state, host);
  if (state.runFailed) return RunEnd::Failed;
  StopIfRequested(host);

  engine.BeginRun(state, context);
  context.resultsFile.Open(settings.results);
  if (settings.save) {
    RequireDistinctFiles(context.resultsFile, settings.coordinates);
    context.coordinatesFile.Open(settings.coordinates);
  }
  record.classes = engine.BuildAreaAxis(state, context);
  state.currentIteration = 0;
  ComputeSampleSize(state, context, settings.percent);
  record.threshold = host.Live().Threshold();
  WriteResultsHeader(context, record.threshold);
  record.points = state.presenceCount;
  context.isFirstPass = true;

  DriverPassLoop loop(state, host, context, record);
  bool stopped = false;
  context.passesBegun = true;
  try {
    engine.RunPasses(state, context, host, loop);
  } catch (const PassesEnd& end) {
    stopped = end.stopped;
  }

  context.resultsFile.Close();
  if (host.Live().Save()) context.coordinatesFile.Close();
  engine.EndRun(state, context, host);

  if (stopped) {
    const std::string caption = StoppedCaption(state.currentIteration, host.Live().Bound());
    host.SetStatus(caption);
    host.ShowMessage(caption);
    host.SetDrawGraphEnabled(state.currentIteration > 0);
    return RunEnd::Stopped;
  }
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

RunEnd RunWithEngine(Engine& engine, MainWindowState& state, RunHost& outer, RunRecord* record) {
  RunRecord ignored;
  RunRecord& kept = record != nullptr ? *record : ignored;
  // The front's setting outlives the reset; a run nobody records keeps nothing.
  const bool keepCurve = record != nullptr && record->keepFirstCurve;
  kept = RunRecord();
  kept.keepFirstCurve = keepCurve;
  NotingHost host(outer, kept.ending);
  RunContext context;
  state.runFailed = false;

  std::string description;  // empty when a step has shown its own message
  try {
    const RunEnd end = Run(engine, state, host, context, kept);
    if (end == RunEnd::Done) kept.ending.clear();
    if (end == RunEnd::Done || end == RunEnd::Stopped) kept.inputNotes = engine.InputNotes();
    if (end != RunEnd::Failed) return end;
  } catch (const RunRefusal& refusal) {
    return Refuse(host, context, refusal);
  } catch (const std::exception& failure) {
    try {
      description = IsShortOfMemory(failure) ? ShortMemoryMessage(engine.NeededMemory()) : failure.what();
    } catch (...) {
      description = failure.what();
    }
  } catch (...) {
    description = "An unknown failure ended the run";
  }

  try {
    host.ShowMessage(kFailedMessage);
    host.ShowMessage(description);
  } catch (...) {
  }
  // Both closed, so that what reached the disk can be cut back to a whole
  // pass.
  CloseQuietly(context.resultsFile);
  CloseQuietly(context.coordinatesFile);
  if (const std::string ended = EndOnWholePass(context); !ended.empty()) {
    try {
      host.ShowMessage(ended);
    } catch (...) {
    }
  }
  try {
    const std::string failed = FailedCaption(state.currentIteration, context.passesBegun);
    host.SetStatus(host.LastStatus().empty() ? failed : host.LastStatus() + "\r" + failed);
  } catch (...) {
  }
  return RunEnd::Failed;
}

}  // namespace tallyfold::analysis
