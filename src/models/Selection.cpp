/*
 * Turns the figures of finished models into a choice among them, by bootstrap p-value, omission
 * rate and AICc. MakeModelFigures gathers one model's figures, TableLines makes a line per model
 * or per group, and ApplyRule narrows the lines step by step and ranks them. SelectionTable and
 * SelectionLines both go through that same chain, so they agree on what is selected. A missing
 * figure travels as an empty optional and never as 0, and a failed model or group keeps its line
 * but gets no rank. The lines point into the caller's ModelFigures, which must outlive them.
 */
#include "models/Selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "analysis/Omission.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "models/SummaryTable.h"

namespace tallyfold::models {

namespace {

// A summary column's place, found by its name in the summary's header, so
// that a column added there moves nothing here.
std::size_t SummaryField(std::string_view name) {
  std::size_t field = 0;
  std::string_view header = kSummaryHeader;
  while (true) {
    const std::size_t comma = header.find(',');
    // At the last column `comma` is npos and substr takes the rest. In a header "a,b,c", looking
    // for "c" drops "a," and "b," and returns 2.
    if (header.substr(0, comma) == name) return field;
    if (comma == std::string_view::npos) throw Error("The summary has no column " + std::string(name));
    header.remove_prefix(comma + 1);
    ++field;
  }
}

constexpr const char* kPass = "pass";
constexpr const char* kFail = "fail";

std::optional<double> Number(const std::string& text) {
  // An empty field means the figure is missing, which must not be read as 0.
  if (text.empty()) return std::nullopt;
  return TextNumber(text);
}

std::string Text(const std::optional<double>& value) { return value ? NumberText(*value) : std::string(); }

std::string Step(const std::optional<bool>& passed) {
  // Empty means the line never reached this step, which is not the same as "fail".
  if (!passed) return {};
  return *passed ? kPass : kFail;
}

void AddNote(std::string& note, const std::string& text) {
  if (!text.empty()) note += (note.empty() ? "" : "; ") + text;
}

// The figures a line shows and the rule reads, in the table's order.
struct Figures {
  // The order of these members is relied on by the braces in FiguresOf, by Flatten and Unflatten,
  // and by the column names in FigureNames. A new figure must go into all of them at the same
  // place.
  std::optional<double> ratio;
  std::optional<double> mean;
  std::optional<double> low;
  std::optional<double> high;
  std::optional<double> pValue;
  std::vector<std::optional<double>> omission;
  std::optional<double> fullAuc;
  std::optional<double> aicc;
};

Figures FiguresOf(const ModelFigures& model) {
  const auto& fields = model.summary;
  return {Number(fields[kRatioField]),
          Number(fields[SummaryField("mean_ratio")]),
          Number(fields[kLowQuantileField]),
          Number(fields[kHighQuantileField]),
          Number(fields[SummaryField("share_at_most_1")]),
          model.omission,
          Number(fields[SummaryField("full_auc")]),
          model.aicc.value};
}

// Every figure of a line as one list, and back.
std::vector<std::optional<double>> Flatten(const Figures& figures) {
  // Five fixed figures, then one omission rate per threshold, then two more: with two thresholds
  // the list has 9 entries, the rates at 5 and 6.
  std::vector<std::optional<double>> all = {figures.ratio, figures.mean, figures.low, figures.high, figures.pValue};
  all.insert(all.end(), figures.omission.begin(), figures.omission.end());
  all.push_back(figures.fullAuc);
  all.push_back(figures.aicc);
  return all;
}

Figures Unflatten(const std::vector<std::optional<double>>& all) {
  Figures figures;
  figures.ratio = all[0];
  figures.mean = all[1];
  figures.low = all[2];
  figures.high = all[3];
  figures.pValue = all[4];
  // All between the first five and the last two are omission rates, so their number need not be
  // passed. The list must have at least 7 entries.
  figures.omission.assign(all.begin() + 5, all.end() - 2);
  figures.fullAuc = all[all.size() - 2];
  figures.aicc = all.back();
  return figures;
}

std::vector<std::string> FigureNames(const SelectionTableSettings& settings) {
  std::vector<std::string> names = {"pass0_ratio", "mean_ratio", "ratio_q2.5", "ratio_q97.5", "p_value"};
  // In the number form, however E was written ("0.050", ".05").
  for (const std::string& e : settings.omissionThresholds)
    names.push_back("omission_rate_" + NumberText(TextNumber(e)));
  names.emplace_back("full_auc");
  // Must stay last: SelectionTable drops the final name from the ungrouped header to place the
  // AICc after its parts.
  names.emplace_back("aicc");
  return names;
}

// One line of the table before the rule: a model, or a group of them.
struct TableLine {
  std::string label;
  std::size_t models = 1;
  std::string status;
  std::string points;
  Figures figures;
  std::optional<Figures> spread;  // groups: the standard deviations
  std::optional<std::int64_t> parameters;
  // Points into the caller's ModelFigures; null on a group's line.
  const Aicc* aicc = nullptr;  // a model's
  std::string note;
};

TableLine ModelLine(const ModelFigures& model) {
  TableLine line;
  line.label = model.summary[kNameField];
  line.status = model.summary[kStatusField];
  line.points = model.summary[SummaryField("points")];
  line.figures = FiguresOf(model);
  line.parameters = model.parameters;
  line.aicc = &model.aicc;
  // A model that failed gets no such note, as its status already tells why it has no figures.
  if (line.status == kDoneStatus && !model.aicc.value) line.note = "no AICc: " + model.aicc.reason;
  return line;
}

// A group's line: the mean and sd of every figure over its models, each
// figure over the models that have it; a model that failed fails the group.
TableLine GroupLine(const std::string& group, const std::vector<const ModelFigures*>& members) {
  TableLine line;
  line.label = group;
  line.models = members.size();
  line.status = kDoneStatus;
  line.parameters = members.front()->parameters;
  std::vector<std::vector<std::optional<double>>> columns;
  for (const ModelFigures* member : members) {
    // The first model that failed gives the group its status. As that is no longer the done
    // status, later failures do not overwrite it, and the rule leaves the group out.
    if (member->summary[kStatusField] != kDoneStatus && line.status == kDoneStatus) {
      line.status = "model " + member->summary[kNameField] + ": " + member->summary[kStatusField];
    }
    if (member->summary[kStatusField] == kDoneStatus && !member->aicc.value) {
      AddNote(line.note, "no AICc for " + member->summary[kNameField] + ": " + member->aicc.reason);
    }
    const auto all = Flatten(FiguresOf(*member));
    // Every member must give a list of the same length, or figures of different kinds would share
    // a column. MakeModelFigures sees to that by sizing the omission rates even for failed models.
    columns.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) columns[i].push_back(all[i]);
  }
  std::vector<std::optional<double>> means(columns.size());
  std::vector<std::optional<double>> sds(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::vector<double> values;
    for (const auto& value : columns[i]) {
      if (value) values.push_back(*value);
    }
    // A figure some models lack has no mean: the models would not be alike.
    if (values.empty() || values.size() != columns[i].size()) continue;
    // In long double, so that equal values have their value as the mean and
    // an sd of 0.
    const auto count = static_cast<long double>(values.size());
    CompensatedSum sum;
    for (const double value : values) sum.Add(value);
    const long double mean = sum.Total() / count;
    means[i] = static_cast<double>(mean);
    // A group of one has a mean but no sd, as the divisor n - 1 would be 0.
    if (values.size() < 2) continue;
    CompensatedSum squares;
    for (const double value : values) squares.Add((value - mean) * (value - mean));
    // The sample sd, with n - 1 below: for values 2 and 4 the mean is 3, the squares sum to 2, and
    // the sd is the root of 2 / 1, about 1.414.
    sds[i] = static_cast<double>(std::sqrt(squares.Total() / (count - 1)));
  }
  line.figures = Unflatten(means);
  line.spread = Unflatten(sds);
  return line;
}

std::vector<TableLine> TableLines(const std::vector<ModelFigures>& models, const SelectionTableSettings& settings) {
  std::vector<TableLine> lines;
  if (!settings.grouped) {
    for (const ModelFigures& model : models) lines.push_back(ModelLine(model));
    return lines;
  }
  std::vector<std::string> order;
  std::vector<std::vector<const ModelFigures*>> members;
  for (const ModelFigures& model : models) {
    // A model without a group is a group of its own, under its name.
    const std::string& group = model.group.empty() ? model.summary[kNameField] : model.group;
    // Groups come out in the order in which their first models appear, and models[k] of a group
    // keep the input order too.
    const auto found = std::find(order.begin(), order.end(), group);
    if (found == order.end()) {
      order.push_back(group);
      members.push_back({&model});
    } else {
      members[static_cast<std::size_t>(found - order.begin())].push_back(&model);
    }
  }
  for (std::size_t i = 0; i < order.size(); ++i) lines.push_back(GroupLine(order[i], members[i]));
  return lines;
}

std::vector<Candidate> CandidatesOf(const std::vector<TableLine>& lines) {
  std::vector<Candidate> candidates;
  candidates.reserve(lines.size());
  for (const TableLine& line : lines) {
    Candidate candidate;
    candidate.done = line.status == kDoneStatus;
    candidate.pValue = line.figures.pValue;
    // The rule judges by the first threshold only; the rates at the others are just shown.
    if (!line.figures.omission.empty()) candidate.omission = line.figures.omission.front();
    candidate.aicc = line.figures.aicc;
    // For a failed line the status holds the reason, so it becomes the note.
    candidate.note = candidate.done ? line.note : line.status;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Ranks the lines: the more steps passed the better, then the order's last
// figure (AICc, or the omission rate for OR), then the p-value, then the
// table's order. Failed runs get no rank.
void Rank(std::vector<Verdict>& verdicts, const std::vector<Candidate>& lines, SelectionOrder order) {
  const auto passed = [&](std::size_t i) {
    const Verdict& v = verdicts[i];
    // An empty step counts as not passed. A line that passes significance and omission but not the
    // AICc has 2, and a selected one has 4; when ordered by AICc alone a selected line has 3.
    return static_cast<int>(v.significant.value_or(false)) + static_cast<int>(v.omission.value_or(false)) +
           static_cast<int>(v.aicc.value_or(false)) + static_cast<int>(v.selected);
  };
  const auto last = [&](std::size_t i) {
    const std::optional<double>& figure = order == SelectionOrder::Or ? lines[i].omission : lines[i].aicc;
    // A missing figure counts as infinity, so it ranks after every finite one instead of comparing
    // as smaller, as an empty optional would.
    return figure.value_or(std::numeric_limits<double>::infinity());
  };
  std::vector<std::size_t> ranked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].done) ranked.push_back(i);
  }
  // The sort must be stable: it is what leaves lines that tie on everything in the table's order.
  std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
    if (passed(a) != passed(b)) return passed(a) > passed(b);
    if (last(a) != last(b)) return last(a) < last(b);
    const double pa = lines[a].pValue.value_or(std::numeric_limits<double>::infinity());
    const double pb = lines[b].pValue.value_or(std::numeric_limits<double>::infinity());
    return pa < pb;
  });
  // Ranks start at 1 and are never shared, even by lines that tie.
  for (std::size_t r = 0; r < ranked.size(); ++r) verdicts[ranked[r]].rank = static_cast<std::int64_t>(r + 1);
}

}  // namespace

void CompensatedSum::Add(long double value) {
  const long double sum = sum_ + value;
  // Neumaier's form of compensated summation: the low digits lost in the addition are recovered
  // from the larger operand. If adding 1 leaves a sum of 1e40 unchanged, the compensation gains
  // (1e40 - 1e40) + 1 = 1. Options that let floating-point sums be reordered, such as -ffast-math,
  // would cancel this to nothing.
  compensation_ += std::fabs(sum_) >= std::fabs(value) ? (sum_ - sum) + value : (value - sum) + sum_;
  sum_ = sum;
}

RawMap RawMapOf(const importer::InputTables& tables, const std::vector<double>& classValues) {
  RawMap map;
  CompensatedSum total;
  for (std::size_t i = 0; i < tables.areas.size(); ++i) {
    // classValues runs parallel to tables.areas: entry i is the value of area i, so it needs at
    // least as many entries.
    const double value = classValues[i];
    // Only the first negative value is reported. The work goes on, and ComputeAicc later gives
    // this fault as the reason for having no AICc.
    if (value < 0 && map.fault.empty()) {
      map.fault = "the map has a negative value (" + NumberText(value) + "): raw output is never negative";
    }
    // Each class counts once per cell: a value of 0.25 over 4 cells adds 1 to the total.
    total.Add(static_cast<long double>(value) * static_cast<long double>(tables.areas[i].noOfPixel));
  }
  map.total = total.Total();
  const auto& areas = tables.areas;
  map.recordValues.reserve(tables.presences.size());
  for (const importer::PresenceRow& presence : tables.presences) {
    // A binary search, so the areas must be in ascending order of oldClassId.
    const auto found =
        std::lower_bound(areas.begin(), areas.end(), presence.oldClassId,
                         [](const importer::AreaRow& row, std::int32_t id) { return row.oldClassId < id; });
    // lower_bound gives the first class not below the one sought, which may be a different class,
    // so equality is checked as well.
    if (found == areas.end() || found->oldClassId != presence.oldClassId) {
      throw Error("A record's class " + NumberText(presence.oldClassId) + " is not a class of the map");
    }
    // One value per record, repeated when records share a class, so the list's size is the n of
    // the AICc.
    map.recordValues.push_back(classValues[static_cast<std::size_t>(found - areas.begin())]);
  }
  return map;
}

Aicc ComputeAicc(const RawMap& map, std::optional<std::int64_t> parameters) {
  Aicc aicc;
  aicc.records = static_cast<std::int64_t>(map.recordValues.size());
  const std::int64_t n = aicc.records;
  // The checks run in order and the first that fails sets the reason; `records` is already filled
  // by then.
  if (!map.fault.empty()) {
    aicc.reason = map.fault;
    return aicc;
  }
  if (!parameters) {
    aicc.reason = "the number of parameters is not given";
    return aicc;
  }
  const std::int64_t k = *parameters;
  // The logarithm of 0 is minus infinity, which would leave no usable likelihood.
  if (std::any_of(map.recordValues.begin(), map.recordValues.end(), [](double v) { return v == 0; })) {
    aicc.reason = "a record lies on a cell of value 0";
    return aicc;
  }
  // Written as a negation so that a NaN total is refused too.
  if (!(map.total > 0)) {
    aicc.reason = "the map's values sum to 0";
    return aicc;
  }
  CompensatedSum logs;
  for (const double value : map.recordValues) logs.Add(std::log(static_cast<long double>(value)));
  // The sum of ln(v / total), taken as the sum of ln v less n times ln total. Two records of value
  // 2 on a map summing to 8 give 2 ln 2 - 2 ln 8 = 2 ln 0.25, about -2.77.
  const long double ll = logs.Total() - static_cast<long double>(n) * std::log(map.total);
  // Stored before the check on k, so the table shows the likelihood even when no AICc can follow.
  aicc.logLikelihood = static_cast<double>(ll);
  // The correction divides by n - k - 1, which must be positive: with n = 10, k = 8 leaves 1 and
  // is allowed, k = 9 leaves 0 and is refused.
  if (k >= n - 1) {
    aicc.reason = "k = " + NumberText(k) + " is not below n - 1 = " + NumberText(n - 1);
    return aicc;
  }
  const auto kk = static_cast<long double>(k);
  // With k = 2, n = 10 and ll = -50 this is 4 + 100 + 12 / 7, about 105.71.
  const long double value = 2 * kk - 2 * ll + 2 * kk * (kk + 1) / static_cast<long double>(n - k - 1);
  aicc.value = static_cast<double>(value);
  return aicc;
}

ModelFigures MakeModelFigures(std::vector<std::string> summary, const ManifestRow& row,
                              const std::vector<std::string>& omissionSensitivities,
                              const std::vector<std::int32_t>* calibration,
                              const std::function<const std::vector<std::int32_t>&()>& evaluation,
                              const std::function<RawMap()>& likelihood) {
  ModelFigures figures;
  figures.summary = std::move(summary);
  figures.group = row.group;
  figures.parameters = row.parameters;
  // Sized before the early return, so a failed model has as many (empty) rates as the others and
  // its flattened list matches theirs.
  figures.omission.resize(omissionSensitivities.size());
  if (figures.summary[kStatusField] != kDoneStatus) return figures;
  try {
    // Without calibration records the rates stay empty, and `evaluation` is not called at all.
    if (calibration != nullptr) {
      const std::vector<std::int32_t>& values = evaluation();
      for (std::size_t e = 0; e < figures.omission.size(); ++e) {
        figures.omission[e] = analysis::OmissionAt(omissionSensitivities[e], *calibration, values).rate;
      }
    }
    if (!row.IsMap()) {
      figures.aicc.reason = "class tables hold no raw values: give the model as a map";
    } else if (!likelihood) {
      // An empty std::function must not be called; it would throw bad_function_call.
      figures.aicc.reason = "maps cannot be read by this build";
    } else {
      // The map is asked for only here, so a class table or a failed model never causes one to be
      // read.
      figures.aicc = ComputeAicc(likelihood(), row.parameters);
    }
  } catch (const std::exception& failure) {
    // An exception costs the model its AICc but does not end the run: its text becomes the reason,
    // and omission rates already worked out stay. One thrown while working out the rates also
    // skips the AICc.
    figures.aicc.reason = failure.what();
  }
  return figures;
}

std::optional<SelectionOrder> SelectionOrderNamed(std::string_view name) {
  // Matches against SelectionOrderName, case and all, so the spellings stand in one place. A new
  // order must be added to this list as well.
  for (const SelectionOrder order : {SelectionOrder::OrAicc, SelectionOrder::Aicc, SelectionOrder::Or}) {
    if (name == SelectionOrderName(order)) return order;
  }
  return std::nullopt;
}

const char* SelectionOrderName(SelectionOrder order) {
  switch (order) {
    case SelectionOrder::OrAicc:
      return "OR_AICc";
    case SelectionOrder::Aicc:
      return "AICc";
    case SelectionOrder::Or:
      return "OR";
  }
  return "OR_AICc";
}

std::string SensitivityOfOmission(std::string_view omissionText) {
  // Built in one place because both checks below refuse with the same message.
  const auto bad = [&] {
    return Error("The omission threshold '" + Excerpt(std::string(omissionText)) +
                 "' is not a decimal number from 0 to 1, such as 0.05");
  };
  std::string_view text = omissionText;
  std::string whole;
  std::string fraction;
  const std::size_t point = text.find('.');
  whole = std::string(text.substr(0, point));
  if (point != std::string_view::npos) fraction = std::string(text.substr(point + 1));
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // At least one digit is needed on either side of the point, so ".05" and "1." pass while "." and
  // the empty text do not. The limit of 15 decimals is applied before trailing zeros are dropped.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) || fraction.size() > 15) throw bad();
  while (!whole.empty() && whole.front() == '0') whole.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // With zeros stripped, the whole part can only be empty or "1", and "1" allows no decimals:
  // "1.0" passes, "1.5" and "2" do not.
  if (!whole.empty() && !(whole == "1" && fraction.empty())) throw bad();
  if (whole == "1") return "0";
  if (fraction.empty()) return "1";
  // 1 - 0.f is 10^d - f over 10^d: the last digit (not 0) from 10, the others from 9, no borrow.
  std::string complement = fraction;
  for (std::size_t i = 0; i < complement.size(); ++i) {
    // Worked out on the digits, so no binary rounding gets in. For "0.05" the 0 becomes 9 - 0 = 9
    // and the 5 becomes 10 - 5 = 5, giving "0.95". The last digit is never 0 here, so 10 less it
    // is always a single digit.
    const int from = i + 1 == complement.size() ? 10 : 9;
    complement[i] = static_cast<char>('0' + from - (fraction[i] - '0'));
  }
  while (!complement.empty() && complement.back() == '0') complement.pop_back();
  return "0." + complement;
}

std::vector<Verdict> ApplyRule(const std::vector<Candidate>& lines, const SelectionRule& rule, double omissionE) {
  std::vector<Verdict> verdicts(lines.size());
  // The lines still in the running. Each step shrinks the pool, and a line's later verdicts stay
  // empty once it has dropped out.
  std::vector<std::size_t> pool;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    verdicts[i].note = lines[i].note;
    if (!lines[i].done) continue;
    // The limit itself passes, and a missing p-value fails the step.
    const bool significant = lines[i].pValue && *lines[i].pValue <= rule.significance;
    verdicts[i].significant = significant;
    if (!lines[i].pValue) AddNote(verdicts[i].note, "no bootstrap p-value");
    if (significant) pool.push_back(i);
  }

  if (rule.order != SelectionOrder::Aicc) {
    std::vector<std::size_t> passing;
    std::optional<double> lowest;
    for (const std::size_t i : pool) {
      const auto& rate = lines[i].omission;
      if (!rate) AddNote(verdicts[i].note, "no omission rate: the model has no calibration records");
      // The lowest rate among the significant lines alone, kept for the tolerance below.
      if (rate && (!lowest || *rate < *lowest)) lowest = *rate;
      if (rate && *rate <= omissionE) passing.push_back(i);
    }
    // The tolerance is a fallback, used only when no line meets the threshold. With E = 0.05,
    // rates 0.08, 0.09 and 0.15 and a tolerance of 0.02, the limit becomes 0.10 and the first two
    // pass.
    if (passing.empty() && rule.tolerance && lowest) {
      for (const std::size_t i : pool) {
        if (lines[i].omission && *lines[i].omission <= *lowest + *rule.tolerance) {
          passing.push_back(i);
          AddNote(verdicts[i].note, "omission within the tolerance " + NumberText(*rule.tolerance) +
                                        " of the lowest rate " + NumberText(*lowest));
        }
      }
    }
    // A verdict goes to every line that reached this step, so it must be written before the pool
    // is narrowed.
    for (const std::size_t i : pool) {
      verdicts[i].omission = std::find(passing.begin(), passing.end(), i) != passing.end();
    }
    pool = passing;
  }

  // The delta and the weights over the models that reach the AICc step.
  std::optional<double> best;
  for (const std::size_t i : pool) {
    if (lines[i].aicc && (!best || *lines[i].aicc < *best)) best = *lines[i].aicc;
  }
  double weights = 0;
  for (const std::size_t i : pool) {
    if (!lines[i].aicc) continue;
    // `best` is set whenever a line of the pool has an AICc, so it can be read here.
    verdicts[i].delta = *lines[i].aicc - *best;
    weights += std::exp(-*verdicts[i].delta / 2);
  }
  for (const std::size_t i : pool) {
    // Akaike weights, which add up to 1: deltas 0 and 2 give exp(0) = 1 and exp(-1) = 0.368, so
    // weights 0.731 and 0.269. The best line alone adds 1 to the sum, so the divisor is not 0.
    if (verdicts[i].delta) verdicts[i].weight = std::exp(-*verdicts[i].delta / 2) / weights;
  }

  if (rule.order == SelectionOrder::Or) {
    std::optional<double> lowest;
    for (const std::size_t i : pool) {
      // Lines without a rate left the pool in the omission step, so the rate can be read
      // unchecked.
      if (!lowest || *lines[i].omission < *lowest) lowest = *lines[i].omission;
    }
    // Exact equality is enough, since `lowest` is a copy of one of these rates. Lines that tie for
    // it are all selected.
    for (const std::size_t i : pool) verdicts[i].selected = *lines[i].omission == *lowest;
  } else {
    for (const std::size_t i : pool) {
      // A line without an AICc has no delta and fails. Several lines can be selected when their
      // deltas are within the limit.
      verdicts[i].aicc = verdicts[i].delta && *verdicts[i].delta <= rule.deltaAicc;
      verdicts[i].selected = *verdicts[i].aicc;
    }
  }
  // Comes last because the ranking counts the verdicts and the selection made above.
  Rank(verdicts, lines, rule.order);
  return verdicts;
}

std::string SelectionTable(const std::vector<ModelFigures>& models, const SelectionTableSettings& settings) {
  const std::vector<TableLine> lines = TableLines(models, settings);
  // The 0 stands in when there are no thresholds; the lines then have no omission rates to compare
  // with it.
  const double omissionE = settings.omissionThresholds.empty() ? 0 : TextNumber(settings.omissionThresholds.front());
  const std::vector<Verdict> verdicts = ApplyRule(CandidatesOf(lines), settings.rule, omissionE);

  std::vector<std::string> header;
  const std::vector<std::string> figureNames = FigureNames(settings);
  if (settings.grouped) {
    header = {"group", "models", "status"};
    // Mean and sd alternate for each figure; the rows below must be filled in the same order.
    for (const std::string& name : figureNames) {
      header.push_back(name + "_mean");
      header.push_back(name + "_sd");
    }
    header.emplace_back("parameters");
  } else {
    header = {"name", "status", "points"};
    // Leaves out the final name, "aicc", which the next line adds again after its parts.
    header.insert(header.end(), figureNames.begin(), figureNames.end() - 1);
    for (const char* column : {"parameters", "aicc_records", "log_likelihood", "aicc"}) header.emplace_back(column);
  }
  // These columns close both kinds of table; the fields pushed at the end of each row must follow
  // this order.
  for (const char* column : {"delta_aicc", "weight", "pass_significance", "pass_omission", "pass_aicc", "selected",
                             "rank", "order", "note"}) {
    header.emplace_back(column);
  }
  std::string table = CsvLine(header);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    const Verdict& verdict = verdicts[i];
    // A failed line keeps its label, status and parameters, but its figures are left empty. For a
    // group this also hides means that could be worked out.
    const bool done = line.status == kDoneStatus;
    std::vector<std::string> fields;
    const auto parameters = line.parameters ? NumberText(*line.parameters) : std::string();
    if (settings.grouped) {
      fields = {line.label, NumberText(static_cast<std::int64_t>(line.models)), line.status};
      const auto means = Flatten(line.figures);
      // GroupLine always sets the spread, and grouped lines come only from there.
      const auto sds = Flatten(*line.spread);
      for (std::size_t f = 0; f < means.size(); ++f) {
        fields.push_back(done ? Text(means[f]) : std::string());
        fields.push_back(done ? Text(sds[f]) : std::string());
      }
      fields.push_back(parameters);
    } else {
      fields = {line.label, line.status, line.points};
      for (const auto& figure : Flatten(line.figures)) fields.push_back(done ? Text(figure) : std::string());
      // The AICc goes after its parts.
      fields.pop_back();
      fields.push_back(parameters);
      // ModelLine always sets `aicc`, so the pointer holds for every ungrouped line.
      fields.push_back(done ? NumberText(line.aicc->records) : std::string());
      fields.push_back(done ? Text(line.aicc->logLikelihood) : std::string());
      fields.push_back(done ? Text(line.aicc->value) : std::string());
    }
    fields.push_back(Text(verdict.delta));
    fields.push_back(Text(verdict.weight));
    fields.push_back(Step(verdict.significant));
    fields.push_back(Step(verdict.omission));
    fields.push_back(Step(verdict.aicc));
    fields.emplace_back(verdict.selected ? "yes" : "no");
    fields.push_back(verdict.rank ? NumberText(*verdict.rank) : std::string());
    fields.emplace_back(SelectionOrderName(settings.rule.order));
    fields.push_back(verdict.note);
    table += CsvLine(fields);
  }
  return table;
}

std::vector<SelectionLine> SelectionLines(const std::vector<ModelFigures>& models,
                                          const SelectionTableSettings& settings) {
  // The same steps as in SelectionTable; a change to one must be made to the other, or the two
  // would disagree on what is selected.
  const std::vector<TableLine> lines = TableLines(models, settings);
  const double omissionE = settings.omissionThresholds.empty() ? 0 : TextNumber(settings.omissionThresholds.front());
  const std::vector<Verdict> verdicts = ApplyRule(CandidatesOf(lines), settings.rule, omissionE);
  std::vector<SelectionLine> shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Filled by position, so the order must match the members of SelectionLine. For a group the
    // three figures are means over its models, and unlike in the table they are not blanked when
    // the line failed.
    shown.push_back(
        {lines[i].label, lines[i].figures.ratio, lines[i].figures.low, lines[i].figures.high, verdicts[i].selected});
  }
  return shown;
}

}  // namespace tallyfold::models
