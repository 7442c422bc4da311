#pragma once

// What the parts of a many-models run share (models/ManyModels.h is the
// interface): the planning, the runner on the cores, the publishing of a
// model's files and the closing summary. Not for callers outside models/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "models/Manifest.h"
#include "models/ManyModels.h"
#include "models/Selection.h"
#include "models/SummaryTable.h"

namespace tallyfold::models::many {

inline constexpr const char* kNotRun = "not run: ";
inline constexpr const char* kResultsEnding = ".results.csv";
inline constexpr const char* kCoordinatesEnding = ".coordinates.csv";
inline constexpr const char* kPictureEnding = ".svg";

// The name a model's files share at one threshold.
inline std::string Stem(const std::string& name, const std::string& threshold, bool severalThresholds) {
  return severalThresholds ? name + ".t" + threshold : name;
}

// Anything at `path`, a dangling link too.
inline bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// One summary line: its fields, and its text with the LF.
struct Line {
  std::vector<std::string> fields;
  std::string text;
};

inline Line MakeLine(std::vector<std::string> fields) {
  std::string text = CsvLine(fields);
  return {std::move(fields), std::move(text)};
}

// What one model's runs hand back, in threshold order.
struct ModelResult {
  std::vector<Line> lines;
  bool ready = false;
  // With a selection table: the model's figures for it.
  ModelFigures figures;
};

// What every model run shares.
struct RunShared {
  const ManyModelsSettings& settings;
  std::vector<const ManifestRow*> rows;
  std::vector<std::string> thresholds;
  std::vector<std::string> mapOptions;  // by slot
  SummarySettings summarySettings;
  std::uint64_t runSeed = 0;
  std::filesystem::path hidden;   // the output folder's hidden folder
  std::filesystem::path scratch;  // the run's scratch folder
  // With a selection table: the omission Es and the thresholds they stand for.
  std::vector<std::string> omissionThresholds;
  std::vector<std::string> omissionSensitivities;
  // The numbers of the settings' texts, read once for every model's run.
  double percent = 0;
  double bound = 0;
  std::vector<double> thresholdValues;  // as thresholds
};

}  // namespace tallyfold::models::many
