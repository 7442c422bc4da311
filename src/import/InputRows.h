#pragma once

// The rows of the two input files as every engine takes them: the store
// import adds them to its tables, the memory engine keeps them as they are.

#include <cstdint>
#include <vector>

namespace tallyfold::importer {

// One data line of the presences file. pointId is the data line's number (1,
// 2, 3 ... in file order); oldClassId the second number as a whole number,
// halves to even.
struct PresenceRow {
  std::int32_t pointId;
  std::int32_t oldClassId;
};

// One data line of the area-dependent file: the first number as a whole
// number, halves to even, and the second number as it reads.
struct AreaRow {
  std::int32_t oldClassId;
  double noOfPixel;
};

struct InputTables {
  std::vector<PresenceRow> presences;
  std::vector<AreaRow> areas;
};

}  // namespace tallyfold::importer
