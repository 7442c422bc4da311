/*
 * Runs one model straight from a map: it prepares the tables in memory, settles the calibration
 * and hands both to RunSingle. Calibration starts as the caller's, may be replaced by a values
 * file, and last by calibration occurrences, so the later source wins. A preparation that comes
 * back empty ends the run with kNotDone.
 */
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

namespace tallyfold::batch {

namespace {

using cli::kNotDone;

// None means that no file was named, which callers tell apart from a file that yielded an empty
// list.
std::optional<std::vector<double>> ReadValues(const std::string& path, const std::string& what, std::ostream& err) {
  if (path.empty()) return std::nullopt;
  std::int64_t missing = 0;
  std::vector<double> values = importer::ReadValuesFile(path, missing);
  if (missing > 0) {
    // The total is rebuilt from both parts: 97 values kept and 3 missing print "3 of 100".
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
  // Test values take the place of the occurrence records, so this path bypasses PrepareFromMap
  // with its progress line, lists and --strict check.
  if (test) {
    preparation = maps::PrepareValues(options, *test, calibrationValues, placed);
  } else {
    preparation = PrepareFromMap(map.given, options, err, showProgress);
    if (!preparation) return std::nullopt;
    // The test side already comes from the occurrence records, so only calibration values are
    // placed on the prepared map.
    if (calibrationValues) placed = maps::PlaceValues(*preparation, std::nullopt, calibrationValues);
  }
  for (const auto& [count, what] :
       {std::pair{placed.testOffMap, "test value"}, std::pair{placed.calibrationOffMap, "calibration value"}}) {
    if (const std::string note = importer::OffMapNote(count, what); !note.empty()) err << note << "\n";
  }
  // Without placed values the caller's calibration stays as it was.
  if (placed.calibration) calibration = std::move(placed.calibration);
  return preparation;
}

}  // namespace

int RunFromMap(const BatchSettings& settings, Calibration calibration, const MapRun& map, std::ostream& out,
               std::ostream& err, bool showProgress) {
  auto preparation = map.values.test.empty() && map.values.calibration.empty()
                         ? PrepareFromMap(map.given, map.prepare, err, showProgress)
                         : PrepareWithValues(map, calibration, err, showProgress);
  if (!preparation) return kNotDone;
  // Uses the same prepare options as the test side, and replaces any calibration set so far.
  if (!map.calibrationOccurrences.empty()) {
    const maps::CalibrationClasses classes = maps::PrepareCalibration(map.prepare, map.calibrationOccurrences);
    if (const std::string report = maps::LeftOutReport(classes); !report.empty()) err << report << "\n";
    calibration = classes.values;
  }
  // Every engine takes the tables themselves, and the checks before the run
  // test the outputs only.
  return RunSingle(settings, calibration, out, err, showProgress, &*preparation);
}

}  // namespace tallyfold::batch
