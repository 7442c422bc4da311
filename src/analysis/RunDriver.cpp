#include "analysis/RunDriver.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/AssembleCurve.h"
#include "analysis/BuildAreaAxis.h"
#include "analysis/BuildSensitivityAxis.h"
#include "analysis/IntegratePartialArea.h"
#include "analysis/IterationSample.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "analysis/MainWindowState.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "import/LoadCsvTable.h"
#include "import/RenumberClasses.h"
#include "store/CompactDB.h"
#include "store/Connection.h"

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

std::string IterationCaption(std::int32_t iteration) {
  return kIterationCaption + NumberText(iteration);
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

// One input file into its table; the end of the run when the import failed or
// found no file.
std::optional<RunEnd> Import(MainWindowState& state, RunHost& host, Box box, const char* table,
                             const char* kind) {
  const std::string path = host.Text(box);
  importer::LoadCsvTable(state, host, path, table, kind);
  if (state.runFailed) return RunEnd::Failed;
  if (state.fileMissing) {
    host.ShowMessage(MissingFileMessage(path));
    state.fileMissing = false;
    return RunEnd::FileMissing;
  }
  return std::nullopt;
}

// Everything of a run after its flags are cleared. Returns Failed when a step has already reported its failure
// through runFailed; every other failure is thrown.
// Pass 0's whole curve, from the lowest class (x = 1) to the origin.
std::vector<Point> CurvePoints(store::Connection& db) {
  std::vector<Point> curve;
  auto cursor = db.Query(
      "SELECT XValue, YValue FROM CoordinateTable WHERE YValue IS NOT NULL ORDER BY ClassID, XValue DESC");
  for (; !cursor.AtEnd(); cursor.Next()) curve.emplace_back(cursor.Real(1), cursor.Real(2));
  return curve;
}

RunEnd Run(MainWindowState& state, RunHost& host, RunContext& context, RunRecord& record) {
  state.inputsValid = host.ValidateInput();
  host.SetWindowHeight(kRunWindowHeight);
  if (!state.inputsValid) {
    host.ShowMessage(kRefusedMessage);
    return RunEnd::Refused;
  }
  if (const auto refusal = StoreFileRefusal(state.StorePath(), host)) {
    host.ShowMessage(*refusal);
    host.ShowMessage(kRefusedMessage);
    return RunEnd::Refused;
  }
  StopIfRequested(host);

  context.startTime = host.TimeOfDay();
  host.SetDrawGraphEnabled(false);
  host.SetStatus(IterationCaption(state.currentIteration));

  if (const auto end = Import(state, host, Box::FlName, "PredictedTable", importer::kPointKind)) {
    return *end;
  }
  if (const auto end = Import(state, host, Box::ThresholdName, "ThresholdTable", importer::kClassKind)) {
    return *end;
  }
  importer::RenumberClasses(state, host);
  if (state.runFailed) return RunEnd::Failed;
  StopIfRequested(host);

  {
    // One commit for the preparation; the guard commits on a failure too, so
    // what completed stays in the store.
    store::Batch batch(state.dbConnection);
    state.dbConnection.Execute("DELETE FROM RatioTable");
    context.ratioCursor = state.dbConnection.AddRows("RatioTable");
    context.resultsFile.Open(host.Text(Box::OutFile));
    if (host.SaveChecked()) {
      const std::string coordinatesPath = host.Text(Box::Coorfile);
      RequireDistinctFiles(context.resultsFile, coordinatesPath);
      context.coordinatesFile.Open(coordinatesPath);
    }
    state.dbConnection.Execute("DELETE FROM IterationTable");
    BuildAreaAxis(state, context);
    state.currentIteration = 0;
    ComputeSampleSize(state, context, TextNumber(host.Text(Box::TestPercent)));
    record.threshold = TextNumber(host.Text(Box::AUC));
    WriteResultsHeader(context, record.threshold);
    record.points = state.presenceCount;
    record.classes = static_cast<std::int32_t>(
        state.dbConnection.Query("SELECT count(DISTINCT ClassID) FROM ThresholdTable").Whole(1));
    context.isFirstPass = true;
    batch.Commit();
  }

  // The bound is read afresh at every test: a smaller one typed during the run
  // ends it after the pass in progress.
  while (!(TextNumber(host.Text(Box::Iterations)) < static_cast<double>(state.currentIteration))) {
    StopIfRequested(host);
    // A pass's thousands of statements commit once. The guard commits on a
    // failure too, so every statement that completed stays in the store; the
    // pump inside the transaction is harmless with the one connection.
    store::Batch batch(state.dbConnection);
    context.random.Reseed();
    state.dbConnection.Execute("DELETE FROM YAxisTable");
    DrawIterationSample(state, context);
    BuildSensitivityAxis(state, context, host);
    AssembleCurve(state, context);
    const PartialAreaResult result =
        IntegratePartialArea(state, state.currentIteration, TextNumber(host.Text(Box::AUC)));
    WriteCoordinatesBlock(context, host.SaveChecked(), state.currentIteration, result);
    WriteIterationResult(context, state.currentIteration, result);
    record.ratios.push_back(result.modelArea / result.randomArea);  // the quotient just written
    if (state.currentIteration == 0) {
      record.firstCurve = CurvePoints(state.dbConnection);
      record.firstPass = result;
    }
    context.sampleCursor.reset();
    if (state.currentIteration == std::numeric_limits<std::int32_t>::max()) {
      throw Error("The number of passes does not fit a 32-bit whole number");
    }
    ++state.currentIteration;
    host.SetStatus(IterationCaption(state.currentIteration));
    host.PumpEvents();
    state.dbConnection.Execute("DELETE FROM IterationTable");
    batch.Commit();
  }

  context.resultsFile.Close();
  if (host.SaveChecked()) context.coordinatesFile.Close();

  // Closing the connection ends ratioCursor; the cursors go first so that
  // nothing of the connection is left when it closes.
  context.ratioCursor.reset();
  context.sampleCursor.reset();
  state.dbConnection.Close();
  // A failed compaction only sets runFailed; the run itself is done.
  if (!CompactDB(state.storeFolder, state.storeFileName, [&host](bool busy) { host.SetBusyPointer(busy); })) {
    state.runFailed = true;
  }
  state.dbConnection = store::Connection::Open(state.StorePath());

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

}  // namespace

RunEnd RunGenerate(MainWindowState& state, RunHost& host, const RunOptions& options,
                   RunRecord* record) {
  RunRecord ignored;
  RunRecord& kept = record != nullptr ? *record : ignored;
  kept = RunRecord();
  RunContext context;
  context.random = RandomGenerator(options.seed);
  state.runFailed = false;

  std::string description;  // empty when a step has shown its own message
  try {
    const RunEnd end = Run(state, host, context, kept);
    if (end != RunEnd::Failed) return end;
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
