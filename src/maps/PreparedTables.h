#pragma once

// The two input tables in memory, as the window's files hold them: one row per
// presence point (its line number and class) and one per class of the map (its
// class and number of cells).

#include <cstdint>
#include <vector>

namespace tallyfold::maps {

struct PresenceRow {
  std::int32_t pointId;
  std::int32_t oldClassId;
};

struct AreaRow {
  std::int32_t oldClassId;
  double noOfPixel;
};

struct InputTables {
  std::vector<PresenceRow> presences;
  std::vector<AreaRow> areas;
};

}  // namespace tallyfold::maps
