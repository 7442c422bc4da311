#pragma once

// What ecologists report beside the ratio: the omission rate at the run's
// threshold, taken from calibration (training) records, and the full area
// under pass 0's curve.
//
// The omission threshold leaves out E = 1 - threshold of the calibration
// values: with the n values sorted ascending v(1) <= ... <= v(n) and
// m = floor(E n), it is v(m + 1). E is taken from the threshold's decimal text
// as an exact decimal, so "0.9" with ten values leaves out exactly one,
// whatever the binary form of 0.9 would give. The omission rate is the share
// of the evaluation values (the run's presence values) strictly below it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/PartialAreaResult.h"
#include "import/InputRows.h"

namespace tallyfold::analysis {

struct Omission {
  std::int32_t calibrationRecords = 0;
  // None when E is 1 (threshold 0): every calibration value is left out and
  // no value of theirs is the threshold.
  std::optional<std::int32_t> thresholdValue;
  // The map's own value at that class, as text, when the classes come from a
  // map or from values ("0.5934"); empty otherwise.
  std::string thresholdMapText;
  std::optional<double> thresholdMapValue;
  std::int32_t below = 0;      // evaluation values below the threshold value
  std::int32_t evaluated = 0;  // evaluation values
  double rate = 0;             // below / evaluated
};

// The threshold's decimal text as digits / 10^scale exactly, trailing zeros
// dropped. Throws Error naming the text when it is not a decimal number of at
// most 36 digits and decimals, or is a whole number above 1.
struct ThresholdDecimal {
  __extension__ __int128 digits = 0;
  int scale = 0;
};
ThresholdDecimal ReadThresholdDecimal(std::string_view thresholdText);

// m = floor((1 - threshold) n), with the threshold read from its decimal text
// ("0.95", ".9", "9.5E-1"). Throws Error naming the text when it is not a
// decimal number from 0 to 1.
std::int64_t CalibrationValuesLeftOut(std::string_view thresholdText, std::int64_t n);

// Throws Error when there is no calibration value or no evaluation value.
Omission OmissionAt(std::string_view thresholdText, std::vector<std::int32_t> calibration,
                    const std::vector<std::int32_t>& evaluation);

// The class values of presence rows, in their order.
std::vector<std::int32_t> ClassValuesOf(const std::vector<importer::PresenceRow>& rows);

// The class values of a calibration file, which has the presences file's
// form and is read by its reader. Throws Error naming the file (and the line)
// when it is missing, unreadable or holds no record.
std::vector<std::int32_t> ReadCalibrationValues(const std::string& path);

// The area under a whole curve by trapezoids: pass 0's curve from the lowest
// class (the whole map, x = 1) down to the origin, in the order of
// decreasing x, as the run's record keeps it.
double FullArea(const std::vector<Point>& curve);

}  // namespace tallyfold::analysis
