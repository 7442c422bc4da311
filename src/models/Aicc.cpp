/*
 * Turns a map's raw values into a log likelihood and an AICc in two steps. RawMapOf reduces the
 * tables to a total over the pixels and one value per record, and notes a negative value as a
 * fault. ComputeAicc works from those alone and returns a reason, not an exception, where a result
 * is undefined.
 */
#include "models/Aicc.h"

#include <algorithm>
#include <cmath>

#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::models {

void CompensatedSum::Add(long double value) {
  const long double sum = sum_ + value;
  // Keeps the digits that rounding took from the sum, with the larger operand first: adding 1 to
  // 1e40 leaves sum_ at 1e40 and puts 1 in compensation_.
  compensation_ += std::fabs(sum_) >= std::fabs(value) ? (sum_ - sum) + value : (value - sum) + sum_;
  sum_ = sum;
}

RawMap RawMapOf(const importer::InputTables& tables, const std::vector<double>& classValues) {
  RawMap map;
  CompensatedSum total;
  for (std::size_t i = 0; i < tables.areas.size(); ++i) {
    const double value = classValues[i];
    if (value < 0 && map.fault.empty()) {
      map.fault = "the map has a negative value (" + NumberText(value) + "): raw output is never negative";
    }
    total.Add(static_cast<long double>(value) * static_cast<long double>(tables.areas[i].noOfPixel));
  }
  map.total = total.Total();
  const auto& areas = tables.areas;
  map.recordValues.reserve(tables.presences.size());
  for (const importer::PresenceRow& presence : tables.presences) {
    const auto found =
        std::lower_bound(areas.begin(), areas.end(), presence.oldClassId,
                         [](const importer::AreaRow& row, std::int32_t id) { return row.oldClassId < id; });
    // lower_bound stops at the first class not below the record's, which may be a higher one, so
    // equality is tested as well.
    if (found == areas.end() || found->oldClassId != presence.oldClassId) {
      throw Error("A record's class " + NumberText(presence.oldClassId) + " is not a class of the map");
    }
    map.recordValues.push_back(classValues[static_cast<std::size_t>(found - areas.begin())]);
  }
  return map;
}

Aicc ComputeAicc(const RawMap& map, std::optional<std::int64_t> parameters) {
  Aicc aicc;
  aicc.records = static_cast<std::int64_t>(map.recordValues.size());
  const std::int64_t n = aicc.records;
  if (!map.fault.empty()) {
    aicc.reason = map.fault;
    return aicc;
  }
  if (!parameters) {
    aicc.reason = "the number of parameters is not given";
    return aicc;
  }
  const std::int64_t k = *parameters;
  if (std::any_of(map.recordValues.begin(), map.recordValues.end(), [](double v) { return v == 0; })) {
    aicc.reason = "a record lies on a cell of value 0";
    return aicc;
  }
  if (!(map.total > 0)) {
    aicc.reason = "the map's values sum to 0";
    return aicc;
  }
  CompensatedSum logs;
  for (const double value : map.recordValues) logs.Add(std::log(static_cast<long double>(value)));
  // Subtracting log(total) n times normalises every value at once: records of 2 and 2 in a total
  // of 8 give 2 log(1/4).
  const long double ll = logs.Total() - static_cast<long double>(n) * std::log(map.total);
  aicc.logLikelihood = static_cast<double>(ll);
  // The likelihood is stored by now and stays without an AICc. With n = 5, k = 3 passes and
  // divides by 1 below; k = 4 would divide by 0.
  if (k >= n - 1) {
    aicc.reason = "k = " + NumberText(k) + " is not below n - 1 = " + NumberText(n - 1);
    return aicc;
  }
  const auto kk = static_cast<long double>(k);
  const long double value = 2 * kk - 2 * ll + 2 * kk * (kk + 1) / static_cast<long double>(n - k - 1);
  aicc.value = static_cast<double>(value);
  return aicc;
}

}  // namespace tallyfold::models
