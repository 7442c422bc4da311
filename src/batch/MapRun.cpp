#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "batch/SingleRun.h"
#include "cli/ExitStatus.h"
#include "import/InputReader.h"
#include "import/ValueClasses.h"
#include "maps/CalibrationRecords.h"
#include "maps/MapValues.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

using cli::kNotDone;

std::optional<std::vector<double>> ReadValues(const std::string& path, const std::string& what, std::ostream& err) {
  if (path.empty()) return std::nullopt;
  std::int64_t missing = 0;
  std::vector<double> values = importer::ReadValuesFile(path, missing);
  if (missing > 0) {
    err << missing << " of " << values.size() + static_cast<std::size_t>(missing) << " " << what << " values of "
        << path << " are NA or empty; they are left out\n";
  }
  return values;
}

std::optional<maps::Preparation> PrepareWithValues(const MapRun& map, Calibration& calibration, std::ostream& err,
                                                   bool showProgress) {
  const maps::PrepareOptions& options = map.prepare;
  const auto test = ReadValues(map.values.test, "test", err);
  const auto calibrationValues = ReadValues(map.values.calibration, "calibration", err);
  std::optional<maps::Preparation> preparation;
  maps::PlacedValues placed;
  if (test) {
    preparation = maps::PrepareValues(options, *test, calibrationValues, placed);
  } else {
    preparation = PrepareFromMap(map.given, options, err, showProgress);
    if (!preparation) return std::nullopt;
    if (calibrationValues) placed = maps::PlaceValues(*preparation, std::nullopt, calibrationValues);
  }
  for (const auto& [count, what] :
       {std::pair{placed.testOffMap, "test value"}, std::pair{placed.calibrationOffMap, "calibration value"}}) {
    if (const std::string note = importer::OffMapNote(count, what); !note.empty()) err << note << "\n";
  }
  if (placed.calibration) calibration = std::move(placed.calibration);
  return preparation;
}

}  // namespace

int RunFromMap(BatchSettings settings, Calibration calibration, const MapRun& map, std::ostream& out, std::ostream& err,
               bool showProgress) {
  auto preparation = map.values.test.empty() && map.values.calibration.empty()
                         ? PrepareFromMap(map.given, map.prepare, err, showProgress)
                         : PrepareWithValues(map, calibration, err, showProgress);
  if (!preparation) return kNotDone;
  if (!map.calibrationOccurrences.empty()) {
    const maps::CalibrationClasses classes = maps::PrepareCalibration(map.prepare, map.calibrationOccurrences);
    if (const std::string report = maps::LeftOutReport(classes); !report.empty()) err << report << "\n";
    calibration = classes.values;
  }
  // The engines in memory take the tables themselves, and their checks
  // before the run test the outputs only.
  if (!settings.storeEngine) return RunSingle(settings, calibration, out, err, showProgress, &*preparation);
  // The store engine runs the window's steps, whose import reads files: the
  // same tables go to a pair of files in a private folder.
  const TemporaryStore pair;
  settings.presences = (pair.Folder() / "presences.csv").string();
  settings.areas = (pair.Folder() / "areas.csv").string();
  maps::WritePresences(settings.presences, preparation->tables);
  maps::WriteAreas(settings.areas, preparation->tables);
  return RunSingle(settings, calibration, out, err, showProgress, &*preparation);
}

}  // namespace tallyfold::batch
