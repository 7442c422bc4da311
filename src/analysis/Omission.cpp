/*
 * Works out the omission rate and the area under a curve. The threshold text becomes a whole
 * number over a power of ten, from which the count of calibration values to leave out follows in
 * integer arithmetic. That count indexes the sorted calibration values to give the threshold
 * class, and the evaluation values below it are counted. Floating point enters only in the final
 * rate and in the separate trapezoid sum.
 */
#include "analysis/Omission.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "import/InputReader.h"

namespace tallyfold::analysis {

namespace {

// Wide enough for 10^27 times a 31-bit count.
__extension__ using Wide = __int128;

// The threshold t as digits / 10^scale, exactly. Past 27 decimals a threshold
// is no longer a setting anyone typed, so that is refused.
struct Decimal {
  Wide digits = 0;
  int scale = 0;
};

[[noreturn]] void NotAThreshold(std::string_view text) {
  throw Error("The threshold '" + Excerpt(text) + "' is not a decimal number from 0 to 1");
}

// Accepts surrounding blanks, a plus sign, digits with one point and an exponent. A minus sign or
// a second point stops the digit loop and is then refused. "9.5E-1" gives digits 95 and scale 1,
// and the exponent raises the scale to 2, which is 0.95.
Decimal ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::size_t end = text.size();
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (i < end && text[i] == '+') ++i;
  Decimal value;
  int significant = 0;
  bool anyDigit = false;
  bool point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      anyDigit = true;
      // Leading zeros are not significant digits, but those after the point still move the scale:
      // "0.05" ends as digits 5, scale 2.
      if (value.digits == 0 && c == '0') {
        if (point) ++value.scale;
        continue;
      }
      // At most 36 digits keeps the value below 10^36, well within a signed 128-bit integer.
      if (++significant > 36) NotAThreshold(text);
      value.digits = value.digits * 10 + (c - '0');
      if (point) ++value.scale;
    } else {
      break;
    }
  }
  if (!anyDigit) NotAThreshold(text);
  if (i < end) {
    if (text[i] != 'e' && text[i] != 'E') NotAThreshold(text);
    ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == end) NotAThreshold(text);
    int exponent = 0;
    for (; i < end; ++i) {
      // The size is tested before the next digit is added, so the exponent never passes 1009 and
      // cannot overflow an int.
      if (std::isdigit(static_cast<unsigned char>(text[i])) == 0 || exponent > 100) NotAThreshold(text);
      exponent = exponent * 10 + (text[i] - '0');
    }
    value.scale += negative ? exponent : -exponent;
  }
  // Zero leaves before the scale checks, so "0e5" is accepted as plain 0 despite its negative
  // scale.
  if (value.digits == 0) return {0, 0};
  // A whole number (scale below 0) is above 1 unless it is 0.
  if (value.scale < 0) NotAThreshold(text);
  if (value.scale > 36) NotAThreshold(text);
  return value;
}

Wide PowerOfTen(int exponent) {
  Wide power = 1;
  for (int k = 0; k < exponent; ++k) power *= 10;
  return power;
}

}  // namespace

ThresholdDecimal ReadThresholdDecimal(std::string_view thresholdText) {
  Decimal t = ParseDecimal(thresholdText);
  // "0.950" goes from 950 and scale 3 to 95 and scale 2, so trailing zeros do not count toward the
  // caller's limit on decimals.
  while (t.scale > 0 && t.digits % 10 == 0) {
    t.digits /= 10;
    --t.scale;
  }
  return {t.digits, t.scale};
}

std::int64_t CalibrationValuesLeftOut(std::string_view thresholdText, std::int64_t n) {
  const ThresholdDecimal t = ReadThresholdDecimal(thresholdText);
  // 10^27 times a count below 2^31 stays below 2^121.
  if (t.scale > 27 || n < 0 || n > INT32_MAX) NotAThreshold(thresholdText);
  const Wide one = PowerOfTen(t.scale);
  // The parser lets "1.5" through, and it is refused here, as 15 exceeds 10. The check also keeps
  // the difference below from going negative, so the truncating division is a true floor. For
  // "0.95" and 50 values, (100 - 95) * 50 / 100 gives 2.
  if (t.digits > one) NotAThreshold(thresholdText);
  // E n = (10^scale - digits) n / 10^scale, in whole numbers.
  return static_cast<std::int64_t>((one - t.digits) * static_cast<Wide>(n) / one);
}

// The calibration values are taken by value because they are sorted here. With 3, 5, 5, 8 and
// "0.5", two are left out and index 2 gives the threshold 5. Of the evaluation values 4, 5, 9 only
// 4 is below it, so the rate is 1/3.
Omission OmissionAt(std::string_view thresholdText, std::vector<std::int32_t> calibration,
                    const std::vector<std::int32_t>& evaluation) {
  if (calibration.empty()) throw Error("There is no calibration record to take the omission threshold from");
  if (evaluation.empty()) throw Error("There is no presence point to take the omission rate of");
  std::sort(calibration.begin(), calibration.end());
  Omission omission;
  omission.calibrationRecords = static_cast<std::int32_t>(calibration.size());
  omission.evaluated = static_cast<std::int32_t>(evaluation.size());
  const std::int64_t m = CalibrationValuesLeftOut(thresholdText, static_cast<std::int64_t>(calibration.size()));
  if (m >= static_cast<std::int64_t>(calibration.size())) {
    // Every calibration value is left out: the threshold lies above them all,
    // so every evaluation value at or below the highest one is omitted.
    omission.below = static_cast<std::int32_t>(
        std::count_if(evaluation.begin(), evaluation.end(), [&](std::int32_t v) { return v <= calibration.back(); }));
  } else {
    const std::int32_t threshold = calibration[static_cast<std::size_t>(m)];
    omission.thresholdValue = threshold;
    omission.below = static_cast<std::int32_t>(
        std::count_if(evaluation.begin(), evaluation.end(), [&](std::int32_t v) { return v < threshold; }));
  }
  omission.rate = static_cast<double>(omission.below) / static_cast<double>(omission.evaluated);
  return omission;
}

std::vector<std::int32_t> ClassValuesOf(const std::vector<importer::PresenceRow>& rows) {
  std::vector<std::int32_t> values;
  values.reserve(rows.size());
  for (const importer::PresenceRow& row : rows) values.push_back(row.oldClassId);
  return values;
}

std::vector<std::int32_t> ReadCalibrationValues(const std::string& path) {
  if (!importer::InputFileExists(path)) throw Error("The calibration file " + PathExcerpt(path) + " does not exist");
  std::vector<std::int32_t> values = ClassValuesOf(importer::ReadPresences(path));
  if (values.empty()) throw Error("The calibration file " + PathExcerpt(path) + " has no records after its header");
  return values;
}

// The points must come in order of decreasing x, or the widths x0 - x1 turn negative. The points
// (1, 1), (0.5, 0.8), (0, 0) give 0.45 + 0.2 = 0.65. Fewer than two points give 0.
double FullArea(const std::vector<Point>& curve) {
  double area = 0;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const auto& [x0, y0] = curve[i - 1];
    const auto& [x1, y1] = curve[i];
    area += (x0 - x1) * (y0 + y1) / 2;
  }
  return area;
}

}  // namespace tallyfold::analysis
