/*
 * Runs the map preparation on the calibration file in place of the options' own occurrences, keeps
 * the class values of the resulting presences, and words the count of unused records as a
 * sentence.
 */
#include "maps/CalibrationRecords.h"

#include <string>

#include "analysis/Omission.h"
#include "common/Error.h"

namespace tallyfold::maps {

std::string LeftOutReport(const CalibrationClasses& classes) {
  if (classes.leftOut == 0) return {};
  return std::to_string(classes.leftOut) + " of " + std::to_string(classes.records) +
         " calibration records fall outside the map, on cells without a value or have no readable coordinate; "
         "they are left out";
}

CalibrationClasses PrepareCalibration(PrepareOptions options, const std::string& calibrationOccurrences,
                                      const MapProgress& progress) {
  // The options came by value, so the caller's copy keeps its own occurrences and classValues.
  options.occurrences = calibrationOccurrences;
  options.classValues = false;
  const Preparation preparation = PrepareInputs(options, progress);
  CalibrationClasses classes;
  classes.values = analysis::ClassValuesOf(preparation.tables.presences);
  classes.records = preparation.records;
  // With 50 records and 47 used, leftOut is 3 and LeftOutReport begins "3 of 50".
  classes.leftOut = preparation.records - preparation.Used();
  // Some records left out is only counted; none usable throws, so a returned result holds at least
  // one value.
  if (classes.values.empty()) {
    throw Error("No calibration record of " + PathExcerpt(calibrationOccurrences) +
                " falls on a cell of the map with a value");
  }
  return classes;
}

}  // namespace tallyfold::maps
