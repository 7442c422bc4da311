#include "maps/CalibrationRecords.h"

#include "analysis/Omission.h"
#include "common/Error.h"

namespace tallyfold::maps {

CalibrationClasses PrepareCalibration(PrepareOptions options, const std::string& calibrationOccurrences,
                                      const MapProgress& progress) {
  options.occurrences = calibrationOccurrences;
  options.classValues = false;
  const Preparation preparation = PrepareInputs(options, progress);
  CalibrationClasses classes;
  classes.values = analysis::ClassValuesOf(preparation.tables.presences);
  classes.records = preparation.records;
  classes.leftOut = preparation.records - preparation.Used();
  if (classes.values.empty()) {
    throw Error("No calibration record of " + PathExcerpt(calibrationOccurrences) +
                " falls on a cell of the map with a value");
  }
  return classes;
}

}  // namespace tallyfold::maps
