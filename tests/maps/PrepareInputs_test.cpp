/*
 * Turns small maps and record files into class tables and checks the cells counted per class, the
 * class under each record and the reasons for leaving records out. A test writes its map into the
 * fixture's temporary folder, then calls Prepare, which writes the records beside it and runs the
 * preparation with the test's options. AreasOf and ClassesOf reduce the result to plain lists that
 * compare in one step. Later tests cover reference systems, the rounding and binning of decimal
 * values, and the error texts.
 */
#include "maps/PrepareInputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "support/TestRasters.h"
#include "support/TestStore.h"

namespace tallyfold::maps {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Areas = std::vector<std::pair<std::int32_t, double>>;

// Keeps the order of the table, so comparing the list checks the order of the rows as well as
// their counts.
Areas AreasOf(const Preparation& preparation) {
  Areas areas;
  for (const AreaRow& row : preparation.tables.areas) areas.emplace_back(row.oldClassId, row.noOfPixel);
  return areas;
}

std::vector<std::int32_t> ClassesOf(const Preparation& preparation) {
  std::vector<std::int32_t> classes;
  for (const PresenceRow& row : preparation.tables.presences) {
    // The size before the push is the number of rows seen so far, so ids must run 1, 2, 3 without
    // gaps. Records left out take no id: six records with three off the map give the ids 1 to 3.
    EXPECT_EQ(row.pointId, static_cast<std::int32_t>(classes.size() + 1));
    classes.push_back(row.oldClassId);
  }
  return classes;
}

class PrepareInputsTest : public ::testing::Test {
 protected:
  // The two paths in the options are overwritten here, so a test sets only the other fields. The
  // options come by value, which lets a test use the same ones again.
  Preparation Prepare(const std::string& map, const std::string& records, PrepareOptions options = {}) {
    testing::WriteFile(dir / "records.csv", records);
    options.model = (dir / map).string();
    options.occurrences = (dir / "records.csv").string();
    return PrepareInputs(options);
  }

  // 4 x 3 cells of 10 map units from (100, 50), no-data at the top right:
  //   1 2 3 -
  //   4 5 5 5
  //   7 1 1 1
  void WriteWholeMap(GDALDataType type = GDT_Int16) {
    // The last list is GDAL's geotransform: left edge, cell width, row rotation, top edge, column
    // rotation and cell height, negative because rows run downwards. The map therefore spans x
    // from 100 to 140 and y from 50 down to 20.
    testing::WriteGeoTiff(dir / "whole.tif",
                          {4, 3, type, {1, 2, 3, -9999, 4, 5, 5, 5, 7, 1, 1, 1}, -9999, {100, 10, 0, 50, 0, -10}});
  }

  testing::TempDir dir;
};

struct MapCase {
  const char* name;
  std::function<void(const testing::TempDir&)> write;
  std::string map;
  std::string records;
  Areas areas;
  std::vector<std::int32_t> classes;
  // Counts records on a cell without a value together with those outside the map.
  std::int64_t offMap;
};

TEST_F(PrepareInputsTest, CellsPerClassAndTheClassUnderEveryRecord) {
  std::vector<MapCase> cases = {
      {"integer GeoTIFF with a no-data value",
       [this](const testing::TempDir&) { WriteWholeMap(); },
       "whole.tif",
       // inside; on the corner of four cells (takes the one right and below);
       // on no-data; off the map; on the map's right edge (off); inside.
       "id,lon,lat\n1,105,45\n2,110,40\n3,135,45\n4,150,30\n5,140,30\n6,125,25\n",
       {{1, 4}, {2, 1}, {3, 1}, {4, 1}, {5, 3}, {7, 1}},
       {1, 5, 1},
       3},
      {"Float32 GeoTIFF with NaN and a no-data value: values ranked, -0 and +0 one value",
       [](const testing::TempDir& d) {
         // The distinct values -0.25, 0, 0.25, 0.5 and 0.75 become classes 1 to 5, and the two
         // zeros share class 2. NaN and the no-data value -1 get no class, so the records at (1.5,
         // 1.5) and (0.5, 0.5) count as off the map.
         testing::WriteGeoTiff(
             d / "float.tif",
             {4, 2, GDT_Float32, {0.5, kNaN, -0.25, 0.0, -1, 0.75, 0.25, -0.0}, -1, {0, 1, 0, 2, 0, -1}});
       },
       "float.tif",
       "x,y\n0.5,1.5\n1.5,1.5\n0.5,0.5\n2.5,0.5\n1.9,0.1\n3.5,0.5\n",
       {{1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 1}},
       {4, 3, 5, 2},
       2},
      {"ESRI ASCII grid",
       [](const testing::TempDir& d) {
         // The origin is the lower left corner, so the top edge is at 2 x 0.5 = 1. The record at
         // (0.5, 0.5) meets four cells and takes the right, lower one, with value 9.
         testing::WriteFile(d / "grid.asc",
                            "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0.5\nNODATA_value -9999\n"
                            "3 -9999 8\n8 9 3\n");
       },
       "grid.asc",
       "x,y\n0.25,0.75\n0.5,0.5\n0.75,0.75\n1.4,0.1\n",
       {{3, 2}, {8, 2}, {9, 1}},
       {3, 9, 3},
       1},
  };
  // 0.29 / 0.01 is 28.999999999999996 in doubles: the record on that edge
  // takes cell 29 (class 30) only by the edge tolerance.
  Areas hundredths;
  std::vector<double> columns;
  for (int col = 0; col < 31; ++col) {
    hundredths.emplace_back(col + 1, 1);
    columns.push_back(col + 1);
  }
  // The writer captures columns by reference and runs only in the loop below, while columns is
  // still alive and filled.
  cases.push_back({"a record on a cell edge of a 0.01 grid",
                   [&](const testing::TempDir& d) {
                     testing::WriteGeoTiff(d / "hundredths.tif",
                                           {31, 1, GDT_Int16, columns, std::nullopt, {0, 0.01, 0, 0.01, 0, -0.01}});
                   },
                   "hundredths.tif",
                   "x,y\n0.29,0.005\n0.285,0.005\n0.3,0.005\n",
                   hundredths,
                   {30, 29, 31},
                   0});
  for (const MapCase& c : cases) {
    c.write(dir);
    const Preparation preparation = Prepare(c.map, c.records);
    EXPECT_EQ(AreasOf(preparation), c.areas) << c.name;
    EXPECT_EQ(ClassesOf(preparation), c.classes) << c.name;
    EXPECT_EQ(preparation.offMap, c.offMap) << c.name;
    // No bad records are skipped in these cases, so the used records and those off the map must
    // add up to all records.
    EXPECT_EQ(preparation.records, static_cast<std::int64_t>(c.classes.size()) + c.offMap) << c.name;
  }
}

TEST_F(PrepareInputsTest, LeftOutRecordsSayWhy) {
  WriteWholeMap();
  PrepareOptions options;
  options.onePerCell = true;
  options.columns.skipBadRecords = true;
  const Preparation preparation = Prepare("whole.tif", "x,y\n105,45\n135,45\n,1\n106,46\n150,30\n", options);
  ASSERT_EQ(preparation.leftOut.size(), 4u);
  const std::vector<std::pair<std::int64_t, std::string>> expected = {{3, "on a cell without a value"},
                                                                      {4, "the x coordinate (x) is empty"},
                                                                      {5, "shares its cell with line 2"},
                                                                      {6, "outside the map"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(preparation.leftOut[i].line, expected[i].first);
    EXPECT_EQ(preparation.leftOut[i].reason, expected[i].second);
  }
  EXPECT_EQ(preparation.Used(), 1);
  EXPECT_EQ(preparation.skipped, 1);
  EXPECT_EQ(preparation.sharedCell, 1);
  EXPECT_EQ(preparation.offMap, 2);
}

TEST_F(PrepareInputsTest, RecordsInLongitudeAndLatitudeOnAUtmMap) {
  // 3 x 3 cells of 1 km in UTM zone 33 north, classes 1 to 9.
  testing::WriteGeoTiff(
      dir / "utm.tif",
      {3, 3, GDT_Byte, {1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, {500000, 1000, 0, 5000000, 0, -1000}, 32633});
  // The centre of the middle cell and of the bottom right one, in EPSG:4326.
  std::vector<double> x = {501500, 502500};
  std::vector<double> y = {4998500, 4997500};
  ASSERT_TRUE(testing::TransformPoints(32633, 4326, x, y));
  // EPSG:4326 formally puts latitude first. Swapped axes would give about 45 here and make the
  // records below wrong, so the test stops at once.
  ASSERT_NEAR(x[0], 15.02, 0.01);  // longitude first

  char records[200];
  std::snprintf(records, sizeof records, "lon,lat\n%.12f,%.12f\n%.12f,%.12f\n", x[0], y[0], x[1], y[1]);
  PrepareOptions options;
  options.occurrencesCrs = "EPSG:4326";
  EXPECT_EQ(ClassesOf(Prepare("utm.tif", records, options)), (std::vector<std::int32_t>{5, 9}));
  // Taken as map coordinates they lie far off it.
  EXPECT_EQ(Prepare("utm.tif", records).offMap, 2);

  options.occurrencesCrs = "EPSG:99999999";
  EXPECT_THROW(Prepare("utm.tif", records, options), Error);
}

struct RuleCase {
  const char* name;
  std::optional<int> decimals;
  std::optional<std::int32_t> bins;
  Areas areas;
  std::vector<std::int32_t> classes;
  // One pair for each class that has cells, in the order of areas; a bin without cells has none.
  std::vector<std::pair<double, double>> values;  // from, to of each class
};

TEST_F(PrepareInputsTest, DecimalsAndBins) {
  testing::WriteGeoTiff(dir / "float.tif",
                        {5, 1, GDT_Float32, {0.12, 0.126, 0.5, 0.9, kNaN}, std::nullopt, {0, 1, 0, 1, 0, -1}});
  const std::string records = "x,y\n0.5,0.5\n1.5,0.5\n2.5,0.5\n3.5,0.5\n";
  // The map stores Float32, so 0.12 comes back as the nearest float widened to double, which is
  // not the double 0.12. Expected limits taken from cell values must go through the same rounding.
  const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  const double low = f(0.12);
  const double high = f(0.9);
  // About 0.195, so the bins end near 0.315, 0.51, 0.705 and 0.9. 0.12 and 0.126 fall into bin 1
  // and 0.5 into bin 2, bin 3 stays empty, and the highest value belongs to bin 4 instead of
  // opening a fifth.
  const double width = (high - low) / 4;
  const std::vector<RuleCase> cases = {
      {"ranks",
       std::nullopt,
       std::nullopt,
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}},
       {1, 2, 3, 4},
       {{low, low}, {f(0.126), f(0.126)}, {0.5, 0.5}, {high, high}}},
      {"one decimal",
       1,
       std::nullopt,
       {{1, 2}, {5, 1}, {9, 1}},
       {1, 1, 5, 9},
       {{0.05, 0.15}, {0.45, 0.55}, {0.85, 0.95}}},
      {"two decimals",
       2,
       std::nullopt,
       {{12, 1}, {13, 1}, {50, 1}, {90, 1}},
       {12, 13, 50, 90},
       {{0.115, 0.125}, {0.125, 0.135}, {0.495, 0.505}, {0.895, 0.905}}},
      {"four bins",
       std::nullopt,
       4,
       {{1, 2}, {2, 1}, {4, 1}},
       {1, 1, 2, 4},
       {{low, low + width}, {low + width, low + 2 * width}, {low + 3 * width, high}}},
      {"one bin", std::nullopt, 1, {{1, 4}}, {1, 1, 1, 1}, {{low, high}}},
  };
  for (const RuleCase& c : cases) {
    PrepareOptions options;
    options.decimals = c.decimals;
    options.bins = c.bins;
    options.classValues = true;
    const Preparation preparation = Prepare("float.tif", records, options);
    EXPECT_EQ(AreasOf(preparation), c.areas) << c.name;
    EXPECT_EQ(ClassesOf(preparation), c.classes) << c.name;
    ASSERT_EQ(preparation.classValues.size(), c.values.size()) << c.name;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_DOUBLE_EQ(preparation.classValues[i].from, c.values[i].first) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(preparation.classValues[i].to, c.values[i].second) << c.name << " " << i;
    }
  }
}

TEST_F(PrepareInputsTest, ClearFailures) {
  WriteWholeMap();
  testing::WriteGeoTiff(dir / "big.tif", {2, 1, GDT_UInt32, {1, 3000000000.0}, std::nullopt, {0, 1, 0, 1, 0, -1}});
  testing::WriteGeoTiff(dir / "empty.tif", {2, 1, GDT_Float32, {kNaN, -5}, -5, {0, 1, 0, 1, 0, -1}});
  testing::WriteFile(dir / "text.tif", "not a raster\n");
  // The two values are finite, but their difference, 3.4e308, is more than a double holds, so no
  // bin width can be computed.
  testing::WriteGeoTiff(dir / "wide.tif", {2, 1, GDT_Float64, {-1.7e308, 1.7e308}, std::nullopt, {0, 1, 0, 1, 0, -1}});
  const std::string records = "x,y\n0.5,0.5\n";
  PrepareOptions decimals;
  // Nine decimals multiply a value by 10^9: 2 still fits 32 bits, but the map's 3 gives
  // 3000000000, above 2147483647.
  decimals.decimals = 9;
  PrepareOptions bins;
  bins.bins = 4;
  PrepareOptions band;
  band.band = 2;
  const std::vector<std::tuple<const char*, std::string, PrepareOptions, std::string>> cases = {
      {"a value beyond 32 bits", "big.tif", {}, "its value 3000000000 does not fit a 32-bit whole-number class"},
      {"decimals beyond 32 bits", "whole.tif", decimals, "gives a class outside the 32-bit whole-number range"},
      {"no band 2", "whole.tif", band, "it has 1 band, so there is no band 2"},
      {"not a raster", "text.tif", {}, "Cannot open the map"},
      {"no such map", "missing.tif", {}, "missing.tif: it does not exist"},
      {"bins over a range wider than a number", "wide.tif", bins, "its values go from -1.7e+308 to 1.7e+308"},
      {"no cell with a value", "empty.tif", {}, "it has no cell with a value"},
      {"map without a reference system, records with one", "whole.tif",
       [] {
         PrepareOptions o;
         o.occurrencesCrs = "EPSG:4326";
         return o;
       }(),
       "names no reference system"},
  };
  for (const auto& [name, map, options, message] : cases) {
    try {
      Prepare(map, records, options);
      // Reached only when Prepare returns; without it a case that no longer fails would pass
      // unnoticed.
      ADD_FAILURE() << name << ": no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace tallyfold::maps
