#include "import/ClassRanks.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "common/Error.h"

namespace tallyfold::importer {

namespace {

// The area rows by ascending class, rows of one class in file order: the
// rows' numbers beside their classes' ordered images, sorted as one word.
// Empty when the rows come in that order already.
std::vector<std::uint32_t> Ascending(const std::vector<AreaRow>& areas) {
  bool sorted = true;
  for (std::size_t i = 1; i < areas.size() && sorted; ++i) sorted = areas[i - 1].oldClassId <= areas[i].oldClassId;
  if (sorted) return {};
  std::vector<std::uint32_t> order(areas.size());
  std::vector<std::uint64_t> keys(areas.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint64_t image = static_cast<std::uint32_t>(areas[i].oldClassId) ^ 0x80000000u;
    keys[i] = image << 32 | i;
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
  return order;
}

}  // namespace

ClassRanks RankClasses(const std::vector<PresenceRow>& presences, const std::vector<AreaRow>& areas) {
  if (areas.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("The class lines are more than a 32-bit whole number can count");
  }
  ClassRanks ranks;
  const std::vector<std::uint32_t> order = Ascending(areas);
  const bool inOrder = order.empty();
  const auto ascending = [&](std::size_t i) { return inOrder ? static_cast<std::uint32_t>(i) : order[i]; };
  std::vector<std::int32_t> values(presences.size());
  for (std::size_t i = 0; i < presences.size(); ++i) values[i] = presences[i].oldClassId;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.empty() && areas.empty()) throw Error(kNoClassesToNumber);

  // The two ascending lists walked together: every new value takes the next
  // rank, the first one rank 0 when it is 0 and rank 1 otherwise.
  const std::int32_t lowest = areas.empty() || (!values.empty() && values.front() < areas[ascending(0)].oldClassId)
                                  ? values.front()
                                  : areas[ascending(0)].oldClassId;
  std::int32_t rank = lowest == 0 ? -1 : 0;
  bool started = false;
  std::int32_t last = 0;
  const auto rankOf = [&](std::int32_t value) {
    if (!started || value != last) {
      ++rank;
      last = value;
      started = true;
    }
    return rank;
  };
  ranks.areas.resize(areas.size());
  std::vector<std::int32_t> valueRanks(values.size());
  std::size_t a = 0;
  std::size_t v = 0;
  while (a < areas.size() || v < values.size()) {
    if (v == values.size() || (a < areas.size() && areas[ascending(a)].oldClassId <= values[v])) {
      const std::uint32_t row = ascending(a++);
      ranks.areas[row] = rankOf(areas[row].oldClassId);
    } else {
      valueRanks[v] = rankOf(values[v]);
      ++v;
    }
  }
  ranks.presences.resize(presences.size());
  for (std::size_t i = 0; i < presences.size(); ++i) {
    const auto at = std::lower_bound(values.begin(), values.end(), presences[i].oldClassId);
    ranks.presences[i] = valueRanks[static_cast<std::size_t>(at - values.begin())];
  }

  // Classes from the highest down, each class's rows as they came.
  bool distinct = inOrder;
  for (std::size_t i = 1; i < areas.size() && distinct; ++i) distinct = areas[i - 1].oldClassId != areas[i].oldClassId;
  if (distinct) {
    ranks.reversed = true;
    return ranks;
  }
  ranks.descending.resize(areas.size());
  std::size_t out = 0;
  for (std::size_t end = areas.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && areas[ascending(begin - 1)].oldClassId == areas[ascending(end - 1)].oldClassId) --begin;
    for (std::size_t i = begin; i < end; ++i) ranks.descending[out++] = ascending(i);
    end = begin;
  }
  return ranks;
}

}  // namespace tallyfold::importer
