/*
 * Restates a preparation's tables in terms of values given as numbers. PlaceValues turns the
 * classes into rows of value and area, hands them with the test and calibration values to
 * importer::ClassesOfValues, and writes the resulting tables and classes back into the same
 * preparation. PrepareValues first builds that preparation from the map alone. The threshold
 * lookups read the class values as they stand when called, so after a placement they answer for
 * the new classes.
 */
#include "maps/MapValues.h"

#include <algorithm>

#include "common/Error.h"

namespace tallyfold::maps {

namespace {

// Binary search, so classValues must be in ascending class order; null when the class is not
// listed.
const ClassValues* Find(const Preparation& preparation, std::int32_t classId) {
  const auto& values = preparation.classValues;
  const auto it = std::lower_bound(values.begin(), values.end(), classId,
                                   [](const ClassValues& row, std::int32_t id) { return row.classId < id; });
  if (it == values.end() || it->classId != classId) return nullptr;
  return &*it;
}

}  // namespace

std::vector<importer::MapValue> MapValuesOf(const Preparation& preparation) {
  std::vector<importer::MapValue> map;
  map.reserve(preparation.classValues.size());
  // Row i of classValues and row i of the areas describe the same class, which is why one index
  // serves both.
  for (std::size_t i = 0; i < preparation.classValues.size(); ++i) {
    map.push_back(
        {preparation.classValues[i].classId, preparation.classValues[i].from, preparation.tables.areas[i].noOfPixel});
  }
  return map;
}

PlacedValues PlaceValues(Preparation& preparation, const std::optional<std::vector<double>>& test,
                         const std::optional<std::vector<double>>& calibration) {
  if (!preparation.singleValues) {
    throw Error("Values are compared with the map's own values: --decimals and --bins do not apply to them");
  }
  const std::vector<importer::MapValue> map = MapValuesOf(preparation);
  std::vector<double> own;
  // Without test values the presences are turned back into values through the old classes; this
  // has to come before both are replaced below.
  if (!test) {
    own.reserve(preparation.tables.presences.size());
    for (const importer::PresenceRow& row : preparation.tables.presences)
      own.push_back(Find(preparation, row.oldClassId)->from);
  }
  importer::ValueTables tables = importer::ClassesOfValues(map, preparation.float32, test ? *test : own, calibration);
  PlacedValues placed;
  placed.testOffMap = tables.testOffMap;
  placed.calibrationOffMap = tables.calibrationOffMap;
  if (calibration) placed.calibration = std::move(tables.calibration);
  preparation.tables = std::move(tables.tables);
  preparation.classValues.clear();
  preparation.classValues.reserve(tables.classes.size());
  for (const importer::MapValue& row : tables.classes)
    preparation.classValues.push_back({row.classId, row.value, row.value});
  return placed;
}

Preparation PrepareValues(PrepareOptions options, const std::vector<double>& test,
                          const std::optional<std::vector<double>>& calibration, PlacedValues& placed,
                          const MapProgress& progress) {
  // Checked here so that a refusal comes before the map is read; PlaceValues checks only
  // afterwards.
  if (options.decimals || options.bins) {
    throw Error("Values are compared with the map's own values: --decimals and --bins do not apply to them");
  }
  options.occurrences.clear();
  options.onePerCell = false;
  options.classValues = true;
  Preparation preparation = PrepareInputs(options, progress);
  placed = PlaceValues(preparation, test, calibration);
  // PrepareInputs ran without a records file, so the number of records is taken from the test
  // values.
  preparation.records = static_cast<std::int64_t>(test.size());
  return preparation;
}

std::string ThresholdMapText(const Preparation& preparation, std::int32_t classId) {
  const ClassValues* row = Find(preparation, classId);
  if (row == nullptr) return {};
  std::string text = importer::MapValueText(row->from, preparation.float32);
  if (!preparation.singleValues) text += " to " + importer::MapValueText(row->to, preparation.float32);
  return text;
}

std::optional<double> ThresholdMapValue(const Preparation& preparation, std::int32_t classId) {
  const ClassValues* row = Find(preparation, classId);
  if (row == nullptr) return std::nullopt;
  return row->from;
}

}  // namespace tallyfold::maps
