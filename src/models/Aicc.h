#pragma once

// The AICc of a model from its raw output (Warren & Seifert 2011, Ecological
// Applications 21: 335-342): a map of non-negative raw values is normalised
// to sum 1 over its cells with a value; LL = sum of log(normalised value) over
// the records used, AICc = 2k - 2 LL + 2k(k + 1)/(n - k - 1) with n the
// records and k the model's parameters. It is not defined when k is not
// given, when k >= n - 1, or when a record lies on a cell of value 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/InputRows.h"

namespace tallyfold::models {

// A sum of many values in long double with Neumaier's compensation: the total
// of a map of millions of cells keeps every digit a double can show.
class CompensatedSum {
 public:
  void Add(long double value);
  long double Total() const { return sum_ + compensation_; }

 private:
  long double sum_ = 0;
  long double compensation_ = 0;
};

// What the likelihood needs of a map: the total of its values and the value
// under each record used.
struct RawMap {
  long double total = 0;
  std::vector<double> recordValues;
  // Why the map cannot give a likelihood (a negative value); empty when it can.
  std::string fault;
};

// From the tables of a map read with one class per value: `classValues[i]` is
// the value of areas[i]'s class, the areas ascending by class.
RawMap RawMapOf(const importer::InputTables& tables, const std::vector<double>& classValues);

struct Aicc {
  std::optional<double> logLikelihood;
  std::optional<double> value;
  std::int64_t records = 0;  // n
  std::string reason;        // why there is no value
};

Aicc ComputeAicc(const RawMap& map, std::optional<std::int64_t> parameters);

}  // namespace tallyfold::models
