#pragma once

// Choosing among candidate models: the AICc of each model from its raw output
// (Warren & Seifert 2011, Ecological Applications 21: 335-342) and the rule
// ecologists apply to the figures of a many-model run, with the names and
// defaults of the R tools for it (kuenm's orders "OR_AICc", "AICc" and "OR";
// kuenm2's significance 0.05, tolerance 0.01, delta AICc 2).
//
// AICc: a map of non-negative raw values is normalised to sum 1 over its
// cells with a value; LL = sum of log(normalised value) over the records used,
// AICc = 2k - 2 LL + 2k(k + 1)/(n - k - 1) with n the records and k the
// model's parameters. It is not defined when k is not given, when k >= n - 1,
// or when a record lies on a cell of value 0.
//
// The rule, each step among the models that passed the steps before it:
//   significant:  the bootstrap share of ratios at most 1 is <= significance;
//   omission:     the omission rate at the first omission E is <= E; when no
//                 model passes, those within `tolerance` of the lowest rate
//                 pass (no tolerance: none passes);
//   AICc:         delta AICc <= deltaAicc, the delta and the Akaike weights
//                 taken over the models that reach this step.
// OR_AICc runs all three; AICc leaves out the omission step; OR ends, after
// the omission step, with the models of the lowest omission rate (the delta
// and weights are shown over the models that passed the omission step). A
// model whose run failed is listed with its error and never selected.
//
// The table is CSV with LF line ends, numbers in the results files' form,
// steps "pass", "fail" or empty where the model never reached them. With
// groups (the folds or replicates of one candidate) a line is a group: the
// mean and the standard deviation (n - 1) of each figure over its models,
// the rule applied to the means.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/InputRows.h"
#include "models/Manifest.h"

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

enum class SelectionOrder { OrAicc, Aicc, Or };

// "OR_AICc", "AICc" or "OR"; none for any other text.
std::optional<SelectionOrder> SelectionOrderNamed(std::string_view name);
const char* SelectionOrderName(SelectionOrder order);

struct SelectionRule {
  SelectionOrder order = SelectionOrder::OrAicc;
  double significance = 0.05;
  std::optional<double> tolerance = 0.01;
  double deltaAicc = 2;
};

// The omission E as a decimal text from 0 to 1 ("0.05", ".1", "0"); the
// sensitivity floor 1 - E as the run's threshold text takes it, exactly.
// Throws Error naming the text when it is not such a decimal.
std::string SensitivityOfOmission(std::string_view omissionText);

// One model's figures for the table: its summary line at the partial ROC
// threshold (the summary table's fields), the omission rate at each omission
// E (none without calibration records), and its AICc.
struct ModelFigures {
  std::vector<std::string> summary;
  std::string group;  // empty: no group
  std::vector<std::optional<double>> omission;
  std::optional<std::int64_t> parameters;
  Aicc aicc;
};

// A model's figures, made alike by every front: `summary` its summary line at
// the first threshold; the omission rate at each E (given as the sensitivity
// texts SensitivityOfOmission makes) when it has calibration records, from
// `evaluation` (called at most once); the AICc from `likelihood`, called for a
// map row once the run is done (none: maps cannot be read). A failure of
// either becomes the AICc's reason.
ModelFigures MakeModelFigures(std::vector<std::string> summary, const ManifestRow& row,
                              const std::vector<std::string>& omissionSensitivities,
                              const std::vector<std::int32_t>* calibration,
                              const std::function<const std::vector<std::int32_t>&()>& evaluation,
                              const std::function<RawMap()>& likelihood);

struct SelectionTableSettings {
  SelectionRule rule;
  std::vector<std::string> omissionThresholds;  // the E texts, as given
  bool grouped = false;
};

// The rule's outcome for one line of the table.
struct Verdict {
  std::optional<bool> significant;
  std::optional<bool> omission;
  std::optional<bool> aicc;
  std::optional<double> delta;
  std::optional<double> weight;
  bool selected = false;
  std::optional<std::int64_t> rank;
  std::string note;
};

// The figures the rule looks at, for one line.
struct Candidate {
  bool done = false;
  std::optional<double> pValue;
  std::optional<double> omission;  // at the first E
  std::optional<double> aicc;
  std::string note;  // the failure, or why a figure is missing
};

// The rule over the lines, in their order; `omissionE` is the first E.
std::vector<Verdict> ApplyRule(const std::vector<Candidate>& lines, const SelectionRule& rule, double omissionE);

// The whole table with its header, one line per model or, grouped, per group
// in the order of their first model.
std::string SelectionTable(const std::vector<ModelFigures>& models, const SelectionTableSettings& settings);

// The indexes (into the table's lines) of the selected lines, for the fronts.
struct SelectionLine {
  std::string label;  // model or group
  std::optional<double> ratio;
  std::optional<double> low;
  std::optional<double> high;
  bool selected = false;
};
std::vector<SelectionLine> SelectionLines(const std::vector<ModelFigures>& models,
                                          const SelectionTableSettings& settings);

}  // namespace tallyfold::models
