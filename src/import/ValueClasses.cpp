/*
 * Turns raw map and record values into the class tables that the import takes. Cell values are
 * sorted and ranked into classes; test and calibration values are then looked up among those
 * classes by exact value, and the ones not found are merged in as classes without cells. The
 * lookups are binary searches, so the class lists must stay ascending, and both sides must be
 * rounded alike for equal values to meet. The remaining functions go back from a class to its
 * value, write a value as text, and read values from a one-column file.
 */
#include "import/ValueClasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>

#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::importer {

namespace {

// Classes are numbered from 1, so this is both the highest class number and the most classes there
// can be.
constexpr std::size_t kClassMax = std::numeric_limits<std::int32_t>::max();

// The value as the map would hold it.
double AsMapHolds(double value, bool float32) {
  // True for -0 as well, which thus becomes +0.
  if (value == 0) return 0;
  if (float32) {
    // On a Float32 map 0.1 becomes about 0.10000000149, which is what a cell holding 0.1 widens
    // to; unrounded, the two would not compare equal.
    const auto narrow = static_cast<double>(static_cast<float>(value));
    // Beyond a float's range the value is no cell's: it keeps its own.
    if (std::isfinite(narrow)) return narrow;
  }
  return value;
}

void RequireFinite(const std::vector<double>& values, const std::string& what) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throw Error("The " + what + " " + std::to_string(i + 1) + " is " +
                  (std::isnan(values[i]) ? "not a number"
                   : values[i] > 0       ? "Inf"
                                         : "-Inf") +
                  "; give finite values, and leave out the records without one");
    }
  }
}

bool ByValue(const MapValue& a, double value) { return a.value < value; }

// The index of `value` among `classes`, none when it is no value of theirs.
std::optional<std::size_t> Find(const std::vector<MapValue>& classes, double value) {
  const auto it = std::lower_bound(classes.begin(), classes.end(), value, ByValue);
  // The search stops at the first class not below the value, which may be a larger one: for 2
  // among 1 and 3 it stops at 3, and the answer is none.
  if (it == classes.end() || it->value != value) return std::nullopt;
  return static_cast<std::size_t>(it - classes.begin());
}

}  // namespace

// Sorting puts equal values side by side, so the length of each stretch is the class's cell count:
// cells 0.5, NaN, 0.2, 0.5 give class 1 for 0.2 with one cell and class 2 for 0.5 with two.
std::vector<MapValue> RankCellValues(const std::vector<double>& cells, const std::string& what) {
  std::vector<double> values;
  values.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const double value = cells[i];
    // Dropped before the sort, whose ordering NaN would break.
    if (std::isnan(value)) continue;
    if (std::isinf(value)) {
      throw Error("The " + what + ": cell " + std::to_string(i + 1) + " is " + (value > 0 ? "Inf" : "-Inf") +
                  ", not a suitability value");
    }
    values.push_back(value == 0 ? 0.0 : value);
  }
  if (values.empty()) throw Error("The " + what, "it has no cell with a value");
  std::sort(values.begin(), values.end());
  std::vector<MapValue> classes;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    // Tested before the row is added, so the size plus 1 below still fits 32 bits.
    if (classes.size() == kClassMax) {
      throw Error("The " + what, "it has more distinct values than 32-bit classes can rank");
    }
    classes.push_back({static_cast<std::int32_t>(classes.size() + 1), values[i], static_cast<double>(j - i)});
    i = j;
  }
  return classes;
}

ValueTables ClassesOfValues(const std::vector<MapValue>& map, bool float32, const std::vector<double>& test,
                            const std::optional<std::vector<double>>& calibration, const std::string& testWhat,
                            const std::string& calibrationWhat) {
  RequireFinite(test, testWhat);
  if (calibration) RequireFinite(*calibration, calibrationWhat);
  ValueTables result;
  std::vector<double> extra;
  // Counts every value off the map, repeats included, while extra loses its repeats later: two
  // test values of 0.3 count as 2 but make one class.
  const auto note = [&](const std::vector<double>& values, std::int64_t& offMap) {
    for (const double value : values) {
      const double held = AsMapHolds(value, float32);
      if (!Find(map, held)) {
        extra.push_back(held);
        ++offMap;
      }
    }
  };
  note(test, result.testOffMap);
  if (calibration) note(*calibration, result.calibrationOffMap);

  if (extra.empty()) {
    // With nothing to insert, the map keeps its own class numbers, gaps included.
    result.classes = map;
  } else {
    std::sort(extra.begin(), extra.end());
    extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
    if (map.size() + extra.size() > kClassMax) {
      throw Error("The map and the values have more distinct values than 32-bit classes can rank");
    }
    result.classes.reserve(map.size() + extra.size());
    auto own = extra.begin();
    // Merges two ascending lists that share no value. With map values 0.2 and 0.5 and an extra
    // 0.3, the result is 0.2, 0.3, 0.5, numbered 1, 2, 3 by the last loop; the 0 given as class
    // here only holds the place until then.
    for (const MapValue& row : map) {
      for (; own != extra.end() && *own < row.value; ++own) result.classes.push_back({0, *own, 0});
      result.classes.push_back(row);
    }
    for (; own != extra.end(); ++own) result.classes.push_back({0, *own, 0});
    for (std::size_t i = 0; i < result.classes.size(); ++i)
      result.classes[i].classId = static_cast<std::int32_t>(i + 1);
  }
  const auto classOf = [&](double value) {
    // Find cannot come back empty: every value passed in was either found in the map or added to
    // extra, after the same rounding.
    return result.classes[*Find(result.classes, AsMapHolds(value, float32))].classId;
  };
  result.tables.areas.reserve(result.classes.size());
  for (const MapValue& row : result.classes) result.tables.areas.push_back({row.classId, row.cells});
  result.tables.presences.reserve(test.size());
  for (std::size_t i = 0; i < test.size(); ++i) {
    // Points are numbered from 1 in test order, as the data lines of a presences file are.
    result.tables.presences.push_back({static_cast<std::int32_t>(i + 1), classOf(test[i])});
  }
  if (calibration) {
    result.calibration.reserve(calibration->size());
    for (const double value : *calibration) result.calibration.push_back(classOf(value));
  }
  return result;
}

std::optional<double> ValueOfClass(const std::vector<MapValue>& classes, std::int32_t classId) {
  const auto it = std::lower_bound(classes.begin(), classes.end(), classId,
                                   [](const MapValue& row, std::int32_t id) { return row.classId < id; });
  // Class numbers may have gaps, so the row found can belong to a higher class.
  if (it == classes.end() || it->classId != classId) return std::nullopt;
  return it->value;
}

std::string MapValueText(double value, bool float32) {
  char text[64];
  // Narrowed first, so a Float32 cell held as 0.10000000149011612 is written as 0.1.
  const auto end = float32 ? std::to_chars(text, text + sizeof text, static_cast<float>(value)).ptr
                           : std::to_chars(text, text + sizeof text, value).ptr;
  // to_chars writes no terminating null, so the string is built up to the end pointer.
  return std::string(text, end);
}

std::vector<double> ReadValuesFile(const std::string& path, std::int64_t& missing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("The values file " + path, "it cannot be read");
  std::vector<double> values;
  missing = 0;
  std::string line;
  for (std::int64_t number = 1; std::getline(in, line); ++number) {
    std::string_view text(line);
    // The file is opened in binary mode, so the CR of a CR LF can still end the line; it is
    // trimmed here along with quotes, and "0.5" in quotes reads as 0.5.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty() || text == "NA" || text == "NaN") {
      // An empty first line passes for a header and is not counted, whereas NA on the first line
      // is a missing record.
      if (number > 1 || !text.empty()) ++missing;
      continue;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: 0.5x stops at the x and is refused.
    if (ec != std::errc() || end != text.data() + text.size()) {
      // The header.
      if (number == 1) continue;
      throw Error("The values file " + path + " line " + std::to_string(number),
                  "'" + Excerpt(std::string(text)) + "' is not a number; give one value per line");
    }
    // from_chars also accepts inf and nan as numbers, so such texts get this far, even on the
    // first line.
    if (!std::isfinite(value)) {
      throw Error("The values file " + path + " line " + std::to_string(number), "the value is not finite");
    }
    values.push_back(value);
  }
  // getline ends the loop on a read error just as at the end of the file; bad() tells them apart.
  if (in.bad()) throw Error("The values file " + path, "it cannot be read to its end");
  if (values.empty()) throw Error("The values file " + path, "it holds no value");
  return values;
}

// `what` is given in the singular: a count of 1 yields "1 test value is", a count of 3 "3 test
// values are".
std::string OffMapNote(std::int64_t count, const std::string& what) {
  if (count == 0) return {};
  return NumberText(count) + " " + what + (count == 1 ? " is" : "s are") +
         " no value of the map: each is a class of its own with no cells";
}

}  // namespace tallyfold::importer
