/*
 * Loads the inputs that a model's runs share and derives the selection figures from them.
 * ReadModelInput has to come first, as it sets the row that EvaluationValues reads from. It keeps
 * a read failure as text in the input, so that each threshold's run can report it.
 */
#include "models/ModelInput.h"

#include <exception>
#include <functional>
#include <utility>

#include "analysis/Omission.h"
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "import/InputReader.h"

namespace tallyfold::models::many {

namespace {

// A map is read once for all its thresholds.
void ReadMap(const RunShared& shared, const ManifestRow& row, ModelInput& input) {
  const ManyModelsSettings& settings = shared.settings;
  // Leaving here sets no failure: for a map without a reader the tables stay empty, and RunModel
  // answers with its own status.
  if (!row.IsMap() || !settings.maps || (settings.stop && settings.stop())) return;
  try {
    MapTables map = settings.maps(row);
    input.tables = std::move(map.tables);
    input.classes = std::move(map.classes);
    input.float32 = map.float32;
    if (settings.writeTables && settings.engine == ModelEngine::Store) {
      input.tableFolder.emplace("tables", "Cannot create a working folder", shared.scratch);
      ManifestRow& asTables = input.asTables;
      // The copy keeps the row's other columns but names the two written tables in place of the
      // map and its records.
      asTables = row;
      asTables.model.clear();
      asTables.occurrences.clear();
      asTables.presences = input.tableFolder->Folder() / "presences.csv";
      asTables.areas = input.tableFolder->Folder() / "areas.csv";
      settings.writeTables(*input.tables, asTables.presences, asTables.areas);
      input.row = &asTables;
      // RunModel picks the memory engine whenever it is given tables outside the exact engine, so
      // they have to be gone for the store engine to run. EvaluationValues then reads the
      // presences back from the file.
      input.tables.reset();
    }
  } catch (const std::exception& failure) {
    input.failure = analysis::FailureText(failure);
  }
}

// The calibration values, read once for all thresholds.
void ReadCalibration(const ManyModelsSettings& settings, const ManifestRow& row, ModelInput& input) {
  // After a map failure the calibration is not tried, so the first reason is the one reported.
  if (!input.failure.empty() || (row.calibration.empty() && row.calibrationOccurrences.empty())) return;
  try {
    if (!row.calibration.empty()) {
      input.calibration = analysis::ReadCalibrationValues(row.calibration.string());
    } else if (settings.calibrationMaps) {
      input.calibration = settings.calibrationMaps(row);
    } else {
      throw Error("maps cannot be read by this build: give calibration records as a 'calibration' file");
    }
  } catch (const std::exception& failure) {
    input.failure = analysis::FailureText(failure);
  }
}

}  // namespace

void ReadModelInput(const RunShared& shared, const ManifestRow& row, ModelInput& input) {
  input.row = &row;
  ReadMap(shared, row, input);
  ReadCalibration(shared.settings, row, input);
}

const std::vector<std::int32_t>& EvaluationValues(ModelInput& input) {
  if (!input.evaluation) {
    input.evaluation = analysis::ClassValuesOf(input.tables ? input.tables->presences
                                                            : importer::ReadPresences(input.row->presences.string()));
  }
  return *input.evaluation;
}

ModelFigures SelectionFigures(const RunShared& shared, const ManifestRow& row, ModelInput& input,
                              const std::vector<std::string>& line) {
  // Passed as a function, so the presences are read only if the figures ask for them.
  const auto evaluation = [&]() -> const std::vector<std::int32_t>& { return EvaluationValues(input); };
  std::function<RawMap()> likelihood;
  if (shared.settings.likelihood) likelihood = [&] { return shared.settings.likelihood(row); };
  return MakeModelFigures(line, row, shared.omissionSensitivities, input.calibration ? &*input.calibration : nullptr,
                          evaluation, likelihood);
}

}  // namespace tallyfold::models::many
