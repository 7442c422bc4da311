/*
 * Checks how map cells are ranked into classes and how test and calibration values are then placed
 * among those classes. RankCellValues builds the MapValue rows from cells; the ClassesOfValues
 * tests write such rows by hand as class, value, cells, so each expected class can be worked out
 * on paper.
 */
#include "import/ValueClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/Error.h"

namespace tallyfold::importer {
namespace {

std::vector<std::int32_t> Classes(const ValueTables& tables) {
  std::vector<std::int32_t> classes;
  for (const PresenceRow& row : tables.tables.presences) classes.push_back(row.oldClassId);
  return classes;
}

TEST(ValueClassesTest, CellValuesAreRankedAsAFloatingMapsAre) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Of the seven cells the NaN is left out; the rest rank as 0 (2 cells), 0.25 (1) and 0.5 (3),
  // classes 1 to 3.
  const std::vector<MapValue> map = RankCellValues({0.5, -0.0, 0.25, nan, 0.5, 0.0, 0.5});
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].value, 0.0);
  EXPECT_FALSE(std::signbit(map[0].value));
  EXPECT_EQ(map[0].cells, 2);  // -0 and +0 are one value
  EXPECT_EQ(map[2].classId, 3);
  EXPECT_EQ(map[2].cells, 3);
  // With its only cell left out, the map has no value to rank, which is an error and not an empty
  // result.
  EXPECT_THROW(RankCellValues({nan}), Error);
  try {
    // The message counts cells from 1, so the infinity at index 1 is cell 2.
    RankCellValues({0.5, -std::numeric_limits<double>::infinity()}, "model");
    FAIL();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "The model: cell 2 is -Inf, not a suitability value");
  }
}

TEST(ValueClassesTest, ValuesTakeTheirMapClassesOrClassesOfTheirOwn) {
  // A whole-number map keeps its classes while every value is one of its.
  const std::vector<MapValue> whole = {{3, 3, 10}, {7, 7, 5}, {9, 9, 1}};
  // All values, the calibration's 9 included, are on the map, so the classes stay 3, 7 and 9 and
  // are not renumbered from 1.
  const ValueTables kept = ClassesOfValues(whole, false, {7, 3, 9, 7}, std::vector<double>{9});
  EXPECT_EQ(Classes(kept), (std::vector<std::int32_t>{7, 3, 9, 7}));
  EXPECT_EQ(kept.calibration, std::vector<std::int32_t>{9});
  EXPECT_EQ(kept.tables.areas.size(), 3u);
  EXPECT_EQ(kept.testOffMap, 0);

  // Values between and beyond the map's: every class ranked afresh, the new
  // ones without cells, each distinct value once.
  const ValueTables placed = ClassesOfValues(whole, false, {5, 7, 5, 12}, std::vector<double>{1, 7});
  // The values together are 1, 3, 5, 7, 9, 12, ranked 1 to 6: 5 becomes class 3, 7 class 4 and 12
  // class 6.
  EXPECT_EQ(Classes(placed), (std::vector<std::int32_t>{3, 4, 3, 6}));
  EXPECT_EQ(placed.calibration, (std::vector<std::int32_t>{1, 4}));
  // Counts values, not distinct ones: 5, 5 and 12 make three.
  EXPECT_EQ(placed.testOffMap, 3);
  EXPECT_EQ(placed.calibrationOffMap, 1);
  std::vector<double> cells;
  for (const AreaRow& row : placed.tables.areas) cells.push_back(row.noOfPixel);
  EXPECT_EQ(cells, (std::vector<double>{0, 10, 0, 5, 1, 0}));
  EXPECT_EQ(OffMapNote(placed.testOffMap, "test value"),
            "3 test values are no value of the map: each is a class of its own with no cells");

  EXPECT_THROW(ClassesOfValues(whole, false, {std::nan("")}, std::nullopt), Error);
}

TEST(ValueClassesTest, AFloat32MapsValuesAreFoundFromTheirDoubles) {
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  const std::vector<MapValue> map = {{1, f(0.1), 4}, {2, f(0.7), 2}};
  // 0.1 as a double is no float, but rounds to the map's 0.1f.
  const ValueTables onFloats = ClassesOfValues(map, true, {0.1, f(0.7)}, std::nullopt);
  EXPECT_EQ(Classes(onFloats), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(onFloats.testOffMap, 0);
  // The same values without the float flag: the double 0.1 is not equal to f(0.1) and is off the
  // map, while f(0.7) still matches exactly.
  const ValueTables onDoubles = ClassesOfValues(map, false, {0.1, f(0.7)}, std::nullopt);
  EXPECT_EQ(onDoubles.testOffMap, 1);
  // As a double f(0.7) is about 0.69999999; the flag gives the short text of the float.
  EXPECT_EQ(MapValueText(f(0.7), true), "0.7");
}

}  // namespace
}  // namespace tallyfold::importer
