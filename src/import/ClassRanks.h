#pragma once

// The class ranks of the renumbering, over rows held in memory: over the
// union of both tables' values, 0 keeps rank 0 when it is the lowest value,
// and the other values get 1, 2, 3, ... in ascending order. With them, the
// area rows in the area axis's order: descending class, rows of one class in
// file order.
//
// One sort of the area rows gives both, and none is needed when their classes
// come in ascending order already, as a map's do.

#include <cstdint>
#include <vector>

#include "import/InputRows.h"

namespace tallyfold::importer {

// The texts of the renumbering's failures, in memory and in the store
// (RenumberClasses.h): the context, then ": " and the description.
inline constexpr const char* kRenumberFailed = "Numbering the classes failed";
inline constexpr const char* kNoClassesToNumber =
    "Both input files have no data lines: there are no classes to number.";

struct ClassRanks {
  std::vector<std::int32_t> presences;  // the rank of every presence point
  std::vector<std::int32_t> areas;      // the rank of every area row
  // Area rows by descending rank, file order within one; left empty when
  // that is simply the rows from the last to the first (classes strictly
  // ascending, as a map gives them).
  std::vector<std::uint32_t> descending;
  bool reversed = false;
  std::uint32_t Descending(std::size_t i) const {
    return reversed ? static_cast<std::uint32_t>(areas.size() - 1 - i) : descending[i];
  }
};

// Throws Error(kNoClassesToNumber) when both tables are empty.
ClassRanks RankClasses(const std::vector<PresenceRow>& presences, const std::vector<AreaRow>& areas);

}  // namespace tallyfold::importer
