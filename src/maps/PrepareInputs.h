#pragma once

// Turns a suitability map and its occurrence records into the two input
// tables of a run: the number of map cells of every class, and the class of
// the cell under every record.
//
// Classes: a whole-number map's value is its class; a floating map's distinct
// values are ranked 1..K in ascending order (the ranks keep the order, which
// is all the analysis uses, so the curve is the exact one of the continuous
// model). With `decimals` D a class is the nearest whole number of value x
// 10^D (halves to even); with `bins` N it is one of N equal-width bins from
// the smallest to the largest value, numbered 1..N. Cells equal to the band's
// no-data value, NaN cells and infinite ones are not part of the map; the
// infinite ones are counted, as they may well be a model's fault.
//
// The map is read a window at a time (twice with `bins`, whose edges need the
// smallest and largest value first); besides the windows, memory holds the
// records and a few words per class: per distinct value when the values are
// the classes, per class of `decimals` and `bins` otherwise.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/InputRows.h"
#include "maps/CellCounter.h"
#include "maps/OccurrenceFile.h"

namespace tallyfold::maps {

using importer::AreaRow;
using importer::InputTables;
using importer::PresenceRow;

struct PrepareOptions {
  std::string model;
  int band = 1;
  std::string occurrences;
  OccurrenceOptions columns;
  // The records' reference system (for example "EPSG:4326"), when not the
  // map's. Longitude and latitude stay x and y whatever the system's own order.
  std::optional<std::string> occurrencesCrs;
  std::optional<int> decimals;
  std::optional<std::int32_t> bins;
  // Keeps the first record of every cell and leaves the others out.
  bool onePerCell = false;
  // Fills Preparation::classValues.
  bool classValues = false;
  CountSettings counting;
};

struct LeftOutRecord {
  std::int64_t line;
  std::string xText;
  std::string yText;
  std::string reason;
};

// The map values a class stands for. Ranks and whole-number classes hold one
// value; decimal and bin classes the range of values they take in, by their
// definition (from value x 10^D within a half of the class; from the bin's
// lower edge to its upper one).
struct ClassValues {
  std::int32_t classId;
  double from;
  double to;
};

struct Preparation {
  InputTables tables;           // presences in record order, areas by ascending class
  std::int64_t records = 0;     // data records in the file
  std::int64_t skipped = 0;     // without a readable coordinate (skipBadRecords)
  std::int64_t offMap = 0;      // outside the map or on a cell without a value
  std::int64_t sharedCell = 0;  // left out by onePerCell
  std::int64_t infinite = 0;    // map cells of an infinite value, left out of the map
  // Every record not among the presences, in file order.
  std::vector<LeftOutRecord> leftOut;
  bool singleValues = true;  // whether ClassValues hold one value (from == to)
  bool float32 = false;      // values are Float32 cells: shortest form for that width
  std::vector<ClassValues> classValues;
  std::int64_t Used() const { return static_cast<std::int64_t>(tables.presences.size()); }
};

// Called with the share of the map read so far, from 0 to 1.
using MapProgress = std::function<void(double)>;

// Throws Error naming the file and what is wrong: a map or records file that
// cannot be read, a reference system GDAL does not know, a class that does not
// fit a 32-bit whole number, a map without a cell with a value. A result with
// no presences is returned as such; the caller decides how to fail.
//
// GDAL is loaded with the map module on the first call, so that a program
// that never reads a map does not pay for loading GDAL at its start.
Preparation PrepareInputs(const PrepareOptions& options, const MapProgress& progress = {});

// The map read with one class per value, whatever classes `options` asks
// for, and the value of each class in class order: the raw values a
// likelihood of the map needs.
struct RawValues {
  importer::InputTables tables;
  std::vector<double> values;
};

inline RawValues PrepareRawValues(PrepareOptions options) {
  options.decimals.reset();
  options.bins.reset();
  options.classValues = true;
  Preparation preparation = PrepareInputs(options);
  RawValues raw{std::move(preparation.tables), {}};
  raw.values.reserve(preparation.classValues.size());
  for (const ClassValues& value : preparation.classValues) raw.values.push_back(value.from);
  return raw;
}

}  // namespace tallyfold::maps
