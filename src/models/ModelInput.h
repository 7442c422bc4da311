#pragma once

// What one model's runs read once for all its thresholds: a map's tables,
// its calibration records, and what the selection table needs of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/ScratchFolder.h"
#include "import/InputRows.h"
#include "import/ValueClasses.h"
#include "models/ManyModelsParts.h"

namespace tallyfold::models::many {

// Stays where it is made: `row` may point at `asTables`.
struct ModelInput {
  ModelInput() = default;
  ModelInput(const ModelInput&) = delete;
  ModelInput& operator=(const ModelInput&) = delete;

  std::optional<importer::InputTables> tables;
  std::string failure;  // why the map or the calibration records could not be read
  // The store engine reads files: a map's tables are written as a pair for it.
  std::optional<ScratchFolder> tableFolder;
  ManifestRow asTables;
  const ManifestRow* row = nullptr;
  std::optional<std::vector<std::int32_t>> calibration;
  // A map's value behind each class, for the omission threshold.
  std::vector<importer::MapValue> classes;
  bool float32 = false;
  // The evaluation values, once a run has read its presences.
  std::optional<std::vector<std::int32_t>> evaluation;
};

// Reads `row`'s map (unless the run is stopping) and calibration records into
// `input`; a failure goes into `input.failure`, for every run of the model.
void ReadModelInput(const RunShared& shared, const ManifestRow& row, ModelInput& input);

// The class values of the model's presences, read on the first call.
const std::vector<std::int32_t>& EvaluationValues(ModelInput& input);

// What the selection table needs of a model beyond its summary line at the
// first threshold.
ModelFigures SelectionFigures(const RunShared& shared, const ManifestRow& row, ModelInput& input,
                              const std::vector<std::string>& line);

}  // namespace tallyfold::models::many
