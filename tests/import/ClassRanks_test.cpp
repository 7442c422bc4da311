/*
 * Checks that RankClasses numbers the values of both tables together, densely and from the lowest
 * up, and that Descending walks the area rows from the highest rank to the lowest. A case's values
 * become presence and area rows, are ranked once, and the results are compared by position.
 */
#include "import/ClassRanks.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/Error.h"

namespace tallyfold::importer {
namespace {

struct RankCase {
  const char* name;
  std::vector<std::int32_t> points;
  std::vector<std::int32_t> classes;
  std::vector<std::int32_t> pointRanks;
  std::vector<std::int32_t> classRanks;
  // Row numbers in the area table, highest rank first; rows of equal rank keep file order.
  std::vector<std::uint32_t> descending;
};

TEST(RankClasses, RanksOverBothTablesAndTheAreaRowsInAxisOrder) {
  // Rank 0 is kept for a lowest value of 0; otherwise ranks start at 1. In the first case 33 has
  // no class but takes rank 3, so class 47 gets 4.
  const std::vector<RankCase> cases = {
      {"a class 0, a presence value without a class",
       {30, 47, 47, 12, 33},
       {0, 12, 30, 47},
       {2, 4, 4, 1, 3},
       {0, 1, 2, 4},
       {3, 2, 1, 0}},
      {"no class 0", {8, 9}, {5, 8}, {2, 3}, {1, 2}, {1, 0}},
      {"negative values rank from 1, 0 among them", {0}, {-4, 0, -7}, {3}, {2, 3, 1}, {1, 0, 2}},
      {"classes out of order, repeated rows keep file order",
       {3},
       {3, 1, 3, 2, 1},
       {3},
       {3, 1, 3, 2, 1},
       {0, 2, 3, 1, 4}},
      {"only presences", {6, 2}, {}, {2, 1}, {}, {}},
      {"only 0", {0}, {0, 0}, {0}, {0, 0}, {0, 1}},
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PresenceRow> presences;
    for (const std::int32_t value : c.points)
      presences.push_back({static_cast<std::int32_t>(presences.size() + 1), value});
    std::vector<AreaRow> areas;
    for (const std::int32_t value : c.classes) areas.push_back({value, 1});
    const ClassRanks ranks = RankClasses(presences, areas);
    EXPECT_EQ(ranks.presences, c.pointRanks);
    EXPECT_EQ(ranks.areas, c.classRanks);
    std::vector<std::uint32_t> descending;
    for (std::size_t i = 0; i < areas.size(); ++i) descending.push_back(ranks.Descending(i));
    EXPECT_EQ(descending, c.descending);
  }
  EXPECT_THROW(RankClasses({}, {}), Error);
}

}  // namespace
}  // namespace tallyfold::importer
