/*
 * Tests model selection from the raw map to the finished table: the AICc of a map and its records,
 * the sensitivity that belongs to an omission threshold, the verdicts of a selection rule, and the
 * comma-separated text that reports them. The first tests feed one small map to RawMapOf and
 * ComputeAicc. The next pass hand-made candidates to ApplyRule and read the verdicts by position,
 * so the order of the candidates matters. The last fill whole model figures and compare
 * SelectionTable's output line by line, which pins column order, blanks and number format.
 */
#include "models/Selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/Error.h"
#include "models/SummaryTable.h"

namespace tallyfold {
namespace {

using models::Candidate;
using models::SelectionOrder;

// Classes 1, 2 and 3 stand for the values 1, 2 and 5 on 2, 1 and 1 cells
// (the map sums to 9); five records on classes 3, 3, 2, 1, 3.
importer::InputTables SmallMap() {
  importer::InputTables tables;
  tables.areas = {{1, 2}, {2, 1}, {3, 1}};
  tables.presences = {{1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 3}};
  return tables;
}

TEST(AiccTest, MatchesTheFormulaWorkedByHand) {
  const models::RawMap map = models::RawMapOf(SmallMap(), {1, 2, 5});
  // The total counts a class once per cell: 2*1 + 1*2 + 1*5 = 9. Without the cell counts it would
  // be 8, and the likelihood terms below would be divided by the wrong sum.
  EXPECT_EQ(static_cast<double>(map.total), 9.0);
  EXPECT_EQ(map.recordValues, (std::vector<double>{5, 5, 2, 1, 5}));
  const models::Aicc aicc = models::ComputeAicc(map, 2);
  // LL = 3 log(5/9) + log(2/9) + log(1/9); AICc = 2*2 - 2 LL + 2*2*3/(5 - 2 - 1).
  ASSERT_TRUE(aicc.value) << aicc.reason;
  EXPECT_EQ(aicc.records, 5);
  EXPECT_NEAR(*aicc.logLikelihood, -5.4646619688188505, 1e-14);
  EXPECT_NEAR(*aicc.value, 20.9293239376377, 1e-12);
}

// Each case breaks one precondition and expects the exact reason text. With five records, k = 4
// makes the divisor n - k - 1 zero; a record on a cell of value 0 would need log(0). The last two
// cases use k = 1, so the parameter count cannot be what stops them.
TEST(AiccTest, IsUndefinedWithItsReason) {
  struct Case {
    std::vector<double> values;
    std::optional<std::int64_t> k;
    const char* reason;
  };
  for (const Case& c :
       {Case{{1, 2, 5}, std::nullopt, "the number of parameters is not given"},
        Case{{1, 2, 5}, 4, "k = 4 is not below n - 1 = 4"}, Case{{0, 2, 5}, 1, "a record lies on a cell of value 0"},
        Case{{-1, 2, 5}, 1, "the map has a negative value (-1): raw output is never negative"}}) {
    const models::Aicc aicc = models::ComputeAicc(models::RawMapOf(SmallMap(), c.values), c.k);
    EXPECT_FALSE(aicc.value);
    EXPECT_EQ(aicc.reason, c.reason);
  }
  // k = n - 2 is the largest defined.
  EXPECT_TRUE(models::ComputeAicc(models::RawMapOf(SmallMap(), {1, 2, 5}), 3).value);
}

// Against the exact sum: a million 0.1s (each 0.1000000000000000055511...)
// make 100000.0000000000055511..., whose nearest double is 100000; a plain
// double sum drifts by about 1e-6.
TEST(AiccTest, MapTotalKeepsEveryDigitOfADouble) {
  models::CompensatedSum sum;
  double plain = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum.Add(0.1);
    plain += 0.1;
  }
  EXPECT_EQ(static_cast<double>(sum.Total()), 100000.0);
  EXPECT_NE(plain, 100000.0);
}

TEST(SelectionTest, OmissionThresholdGivesTheExactSensitivity) {
  // Input and result are compared as text, so trailing zeros count: "0.10" must give "0.9", not
  // "0.90", and "1.0" must give "0". Both ends of the range, 0 and 1, are accepted.
  for (const auto& [e, sensitivity] : std::vector<std::pair<std::string, std::string>>{{"0.05", "0.95"},
                                                                                       {".1", "0.9"},
                                                                                       {"0", "1"},
                                                                                       {"1", "0"},
                                                                                       {"0.125", "0.875"},
                                                                                       {"0.10", "0.9"},
                                                                                       {"1.0", "0"}}) {
    EXPECT_EQ(models::SensitivityOfOmission(e), sensitivity) << e;
  }
  // Besides values outside 0 to 1, exponent notation, an empty string and a lone point must throw
  // rather than be read as some number.
  for (const char* bad : {"1.5", "-0.1", "abc", "5e-2", "", "."}) {
    EXPECT_THROW(models::SensitivityOfOmission(bad), Error) << bad;
  }
}

// Builds a candidate whose run succeeded, with an empty note. An empty optional stands for a
// figure the model does not have.
Candidate Model(std::optional<double> p, std::optional<double> omission, std::optional<double> aicc) {
  return {true, p, omission, aicc, ""};
}

// Names the selected models by position, 'a' for index 0, so a test can compare one short string.
// The result is empty when nothing is selected.
std::string Selected(const std::vector<models::Verdict>& verdicts) {
  std::string names;
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    if (verdicts[i].selected) names += static_cast<char>('a' + i);
  }
  return names;
}

// Writes the ranks in candidate order, with "-" for a model that has none. The string can be read
// digit by digit only while ranks stay below 10.
std::string Ranks(const std::vector<models::Verdict>& verdicts) {
  std::string ranks;
  for (const auto& verdict : verdicts) ranks += verdict.rank ? std::to_string(*verdict.rank) : "-";
  return ranks;
}

// a: not significant; b, c: significant, omission passes, AICc 100 and 101.5;
// d: significant, omission fails, lowest AICc; e: failed run; f: significant,
// omission passes, AICc 103; g: significant, no AICc.
std::vector<Candidate> Known() {
  return {Model(0.2, 0.0, 90),           Model(0.01, 0.04, 100), Model(0.0, 0.05, 101.5),        Model(0.0, 0.2, 95),
          {false, {}, {}, {}, "failed"}, Model(0.05, 0.02, 103), Model(0.03, 0.05, std::nullopt)};
}

TEST(SelectionTest, TheThreeOrdersOnModelsOfKnownFigures) {
  // The limits are inclusive: f passes significance with p = 0.05, and c passes omission with a
  // rate of 0.05 at E = 0.05.
  const models::SelectionRule orAicc{SelectionOrder::OrAicc};
  auto verdicts = models::ApplyRule(Known(), orAicc, 0.05);
  EXPECT_EQ(Selected(verdicts), "bc");
  EXPECT_EQ(*verdicts[0].significant, false);
  EXPECT_FALSE(verdicts[0].omission);
  EXPECT_EQ(*verdicts[3].omission, false);
  EXPECT_FALSE(verdicts[3].delta);  // never reached the AICc step
  // Delta is measured from b, the lowest AICc among models that reached this step: 103 - 100 = 3.
  // The lower values of a and d do not count, because both dropped out earlier.
  EXPECT_EQ(*verdicts[5].delta, 3);
  EXPECT_EQ(*verdicts[5].aicc, false);
  EXPECT_EQ(*verdicts[6].aicc, false);
  // A weight is exp(-delta / 2) over the sum of these terms for b, c and f, whose deltas are 0,
  // 1.5 and 3. Model g has no AICc and adds nothing.
  const double sum = 1 + std::exp(-0.75) + std::exp(-1.5);
  EXPECT_DOUBLE_EQ(*verdicts[1].weight, 1 / sum);
  EXPECT_DOUBLE_EQ(*verdicts[2].weight, std::exp(-0.75) / sum);
  EXPECT_FALSE(verdicts[4].significant);
  EXPECT_EQ(verdicts[4].note, "failed");
  // The later a model drops out, the better it ranks: b and c are selected, f and g fail at AICc,
  // d at omission, a at significance. The failed run e gets no rank.
  EXPECT_EQ(Ranks(verdicts), "6125-34");

  // AICc: significance then delta over every significant model: d leads.
  verdicts = models::ApplyRule(Known(), {SelectionOrder::Aicc}, 0.05);
  EXPECT_EQ(Selected(verdicts), "d");
  // With omission skipped, d's 95 is the reference, so b is at 100 - 95 = 5. Model a has 90 but is
  // not significant and cannot set the minimum.
  EXPECT_EQ(*verdicts[1].delta, 5);
  EXPECT_FALSE(verdicts[1].omission);

  // OR: the lowest omission rate among those passing.
  verdicts = models::ApplyRule(Known(), {SelectionOrder::Or}, 0.05);
  EXPECT_EQ(Selected(verdicts), "f");
  EXPECT_EQ(Ranks(verdicts), "6235-14");

  // A stricter significance leaves only c and d.
  models::SelectionRule strict{SelectionOrder::OrAicc, 0.005};
  // Of the two, d then fails omission with 0.2, so c is left alone and has the lowest AICc itself.
  EXPECT_EQ(Selected(models::ApplyRule(Known(), strict, 0.05)), "c");
}

TEST(SelectionTest, ToleranceOnlyWhenNoModelMeetsE) {
  // The fourth model has a rate of 0.01, below E, but p = 0.5 rules it out first. It must neither
  // count as meeting E nor serve as the lowest rate.
  const std::vector<Candidate> lines = {Model(0.0, 0.12, 50), Model(0.0, 0.125, 40), Model(0.0, 0.2, 30),
                                        Model(0.5, 0.01, 10)};
  auto verdicts = models::ApplyRule(lines, {SelectionOrder::OrAicc}, 0.05);
  // Within 0.01 of the lowest significant rate 0.12: a and b, then b by AICc
  // (a is 10 above it).
  EXPECT_EQ(*verdicts[0].omission, true);
  // The limit is 0.12 + 0.01 = 0.13, so 0.125 is let in and 0.2 is not.
  EXPECT_EQ(*verdicts[1].omission, true);
  EXPECT_EQ(*verdicts[2].omission, false);
  EXPECT_EQ(Selected(verdicts), "b");
  EXPECT_NE(verdicts[0].note.find("tolerance 0.01 of the lowest rate 0.12"), std::string::npos) << verdicts[0].note;

  models::SelectionRule none{SelectionOrder::OrAicc};
  // With no tolerance set, the omission step has no fallback and nothing is selected.
  none.tolerance.reset();
  EXPECT_EQ(Selected(models::ApplyRule(lines, none, 0.05)), "");
  // With one model meeting E the tolerance plays no part.
  EXPECT_EQ(Selected(models::ApplyRule(lines, {SelectionOrder::OrAicc}, 0.12)), "a");
}

// Builds the figures of a finished model. The summary is a row of text fields filled by index, so
// those indexes must follow the layout that SelectionTable reads. The AICc is set directly, not
// computed, and the log likelihood stays unset, which leaves its cell blank.
models::ModelFigures Figures(const std::string& name, const std::string& group, const std::string& ratio,
                             const std::string& p, double omission, std::optional<double> aicc) {
  models::ModelFigures model;
  model.summary.assign(models::kSummaryFields, "");
  model.summary[models::kNameField] = name;
  model.summary[models::kStatusField] = models::kDoneStatus;
  model.summary[2] = "10";
  model.summary[models::kRatioField] = ratio;
  model.summary[8] = ratio;
  model.summary[models::kLowQuantileField] = "1";
  model.summary[models::kHighQuantileField] = "2";
  model.summary[12] = p;
  model.summary[15] = "0.7";
  model.group = group;
  model.omission = {omission};
  model.parameters = 3;
  model.aicc.value = aicc;
  model.aicc.records = 10;
  // This reason is what the table repeats in its note column after "no AICc: ".
  if (!aicc) model.aicc.reason = "the number of parameters is not given";
  return model;
}

// Splits the table at newlines. A newline at the very end adds no empty line, so the size is the
// header plus the rows.
std::vector<std::string> TableLines(const std::string& table) {
  std::vector<std::string> lines;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SelectionTest, GroupsShowTheMeanAndSdOfTheirFoldsAndAreSelected) {
  // The folds of a and b are interleaved, so grouping has to go by group name and not by
  // neighbouring rows.
  std::vector<models::ModelFigures> models = {
      Figures("a1", "a", "1.2", "0", 0.0, 100), Figures("b1", "b", "1.5", "0", 0.1, 90),
      Figures("a2", "a", "1.4", "0.02", 0.1, 104), Figures("b2", "b", "1.1", "0", 0.2, 90),
      Figures("a3", "a", "1.6", "0.04", 0.05, 102)};
  models::ModelFigures failed = Figures("c1", "c", "", "", 0, std::nullopt);
  failed.summary[models::kStatusField] = "the map cannot be read";
  models.push_back(failed);
  models::SelectionTableSettings settings;
  // The threshold is given as text and reappears unchanged in the column name omission_rate_0.1.
  settings.omissionThresholds = {"0.1"};
  settings.grouped = true;
  const auto lines = TableLines(models::SelectionTable(models, settings));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "group,models,status,pass0_ratio_mean,pass0_ratio_sd,mean_ratio_mean,mean_ratio_sd,ratio_q2.5_mean,"
            "ratio_q2.5_sd,ratio_q97.5_mean,ratio_q97.5_sd,p_value_mean,p_value_sd,omission_rate_0.1_mean,"
            "omission_rate_0.1_sd,full_auc_mean,full_auc_sd,aicc_mean,aicc_sd,parameters,delta_aicc,weight,"
            "pass_significance,pass_omission,pass_aicc,selected,rank,order,note");
  // a: ratios 1.2, 1.4, 1.6 (mean 1.4, sd 0.2), p 0.02 (sd 0.02), omission
  // 0.05 (sd 0.05), AICc 102 (sd 2); b: omission 0.15 fails E = 0.1.
  EXPECT_EQ(lines[1],
            "a,3,done,1.4,0.2,1.4,0.2,1,0,2,0,0.02,0.02,0.05,0.05,0.7,0,102,2,3,0,1,pass,pass,pass,yes,1,OR_AICc,");
  // Group b has the lower AICc, 90 against 102, yet gets no delta or weight because it failed the
  // omission step before.
  EXPECT_EQ(lines[2],
            "b,2,done,1.3,0.282842712474619,1.3,0.282842712474619,1,0,2,0,0,0,0.15,0.0707106781186548,0.7,0,"
            "90,0,3,,,pass,fail,,no,2,OR_AICc,");
  // One failed model leaves its group without figures, verdicts or rank; the omission rate of 0
  // set above must not show up as a result.
  EXPECT_EQ(lines[3],
            "c,1,model c1: the map cannot be read,,,,,,,,,,,,,,,,,3,,,,,,no,,OR_AICc,"
            "model c1: the map cannot be read");
}

TEST(SelectionTest, ModelTableListsEachModelWithItsSteps) {
  const std::vector<models::ModelFigures> models = {Figures("m1", "", "1.2", "0", 0.0, 100),
                                                    Figures("m2", "", "1.3", "0", 0.0, std::nullopt)};
  models::SelectionTableSettings settings;
  settings.omissionThresholds = {"0.05", "0.1"};
  std::vector<models::ModelFigures> two = models;
  // There must be one rate per threshold, in the same order. Both models pass at either one: 0.0
  // at 0.05 and 0.1 at 0.1.
  for (auto& model : two) model.omission = {0.0, 0.1};
  const auto lines = TableLines(models::SelectionTable(two, settings));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "name,status,points,pass0_ratio,mean_ratio,ratio_q2.5,ratio_q97.5,p_value,omission_rate_0.05,"
            "omission_rate_0.1,full_auc,parameters,aicc_records,log_likelihood,aicc,delta_aicc,weight,"
            "pass_significance,pass_omission,pass_aicc,selected,rank,order,note");
  EXPECT_EQ(lines[1], "m1,done,10,1.2,1.2,1,2,0,0,0.1,0.7,3,10,,100,0,1,pass,pass,pass,yes,1,OR_AICc,");
  // Without an AICc the value, delta and weight stay blank, but the step reads "fail", not blank,
  // because the model did reach it.
  EXPECT_EQ(lines[2],
            "m2,done,10,1.3,1.3,1,2,0,0,0.1,0.7,3,10,,,,,pass,pass,fail,no,2,OR_AICc,"
            "no AICc: the number of parameters is not given");
}

}  // namespace
}  // namespace tallyfold
