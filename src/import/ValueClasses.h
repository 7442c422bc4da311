#pragma once

// Suitability values into the two input tables, for the peers' usage: the
// model's value at every test record, and the map as its cells' values. The
// map's classes are its own (a floating map's distinct values ranked 1..K in
// ascending order, a whole-number map's values), so that values taken from
// the map give the very tables its records would. A test or calibration
// value that is no value of the map takes its place by value: a class of its
// own with no cells. Then every class is ranked afresh (1..K over the map's
// values and these), which keeps the order the analysis uses.
//
// Values are compared as the map holds them: on a Float32 map a value is
// first rounded to that width, so that a float's value written as a double
// finds its cell value. -0 and +0 are one value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/InputRows.h"

namespace tallyfold::importer {

// One class of a map: its number, the value it stands for, its cells.
struct MapValue {
  std::int32_t classId;
  double value;
  double cells;
};

struct ValueTables {
  InputTables tables;                     // presences in the order of the test values
  std::vector<std::int32_t> calibration;  // the class of every calibration value, in order
  std::vector<MapValue> classes;          // every class, ascending; those of no map value have no cells
  std::int64_t testOffMap = 0;            // test values that are no value of the map
  std::int64_t calibrationOffMap = 0;
};

// The classes of a map given as every cell's value, ranked 1..K in ascending
// order of the distinct values; NaN cells are cells without a value. Throws
// Error for an infinite value, naming `what` and the cell (from 1), and when
// no cell has a value.
std::vector<MapValue> RankCellValues(const std::vector<double>& cells, const std::string& what = "the map");

// `map` ascending by value and by class (as RankCellValues and a map's
// preparation give them). Throws Error, naming `testWhat` or
// `calibrationWhat` and the value's place (from 1), for a value that is not
// finite.
ValueTables ClassesOfValues(const std::vector<MapValue>& map, bool float32, const std::vector<double>& test,
                            const std::optional<std::vector<double>>& calibration,
                            const std::string& testWhat = "test value",
                            const std::string& calibrationWhat = "calibration value");

// The value of a class of `classes` (ascending by class); none when it is
// none of theirs.
std::optional<double> ValueOfClass(const std::vector<MapValue>& classes, std::int32_t classId);

// The shortest text of a map value that reads back as the same cell value:
// that of a float for a Float32 map.
std::string MapValueText(double value, bool float32);

// A one-column file of values: one number per line, a first line that is
// not a number taken as the header; "NA" and empty lines are records without
// a value, counted in `missing` and left out. Throws Error naming the file and
// the line for any other text, for a value that is not finite and when no
// value is left.
std::vector<double> ReadValuesFile(const std::string& path, std::int64_t& missing);

// "3 test values are no value of the map: each is a class of its own with no
// cells", or empty when there is none.
std::string OffMapNote(std::int64_t count, const std::string& what);

}  // namespace tallyfold::importer
