#pragma once

// The calibration records of a map run: records read like the occurrence
// records, with the same map options, whose values are the classes of their
// cells as the run's own records get them.

#include <cstdint>
#include <string>
#include <vector>

#include "maps/PrepareInputs.h"

namespace tallyfold::maps {

struct CalibrationClasses {
  std::vector<std::int32_t> values;  // in record order
  std::int64_t records = 0;          // data records in the file
  std::int64_t leftOut = 0;          // off the map, on a cell without a value, or unreadable
};

// "K of M calibration records fall outside the map, …; they are left out", or
// empty when none is.
std::string LeftOutReport(const CalibrationClasses& classes);

// `options` are the run's own; the map is read once more for the classes.
// Throws Error as PrepareInputs does, and when no record is left.
CalibrationClasses PrepareCalibration(PrepareOptions options, const std::string& calibrationOccurrences,
                                      const MapProgress& progress = {});

}  // namespace tallyfold::maps
