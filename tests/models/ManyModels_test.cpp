/*
 * Runs whole manifests of models through the many-models runner and checks its exit code,
 * messages, result files and summary table. The fixture writes shared class tables and point
 * files; a test adds a manifest, takes the common settings, changes what it needs and calls Run,
 * which leaves the output in two string streams. Several tests compare files byte for byte between
 * runs, which works because the seed is fixed. Others cover failed and stopped runs, resuming,
 * merging shards and the guard on the output folder, and the last one the choice of a core count.
 */
#include "models/ManyModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/TextForms.h"
#include "models/Manifest.h"
#include "models/MergeSummaries.h"
#include "models/OutputFolder.h"
#include "models/SummaryTable.h"
#include "models/UsableCores.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

// Only the line feed is removed, so a CR stays on its line. A final line feed adds no empty entry,
// which lets the size checks count header plus rows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Classes 1 to 4 with 4, 2, 1 and 1 cells and eight points; a threshold of
// 0.375 crosses pass 0's curve at x = 5/24 (as in the batch program's tests).
class ManyModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
    testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,2\r\n7,1\r\n8,1\r\n");
    // Three points instead of eight, so that a test can tell the two inputs apart by their number
    // of points.
    testing::WriteFile(dir / "few.csv", "Id,Value\r\n1,4\r\n2,1\r\n3,2\r\n");
    // A header without records: the file exists, so the manifest is accepted and the failure comes
    // only when the model runs.
    testing::WriteFile(dir / "none.csv", "Id,Value\r\n");
  }

  // Thresholds and iterations are texts, and the threshold's text appears as given in summary rows
  // and file names. The percent is left at its default, which the summary shows as 50.
  models::ManyModelsSettings Settings(const std::string& manifest, const std::string& outDir) {
    models::ManyModelsSettings settings;
    settings.manifest = dir / manifest;
    settings.outDir = dir / outDir;
    settings.iterations = "20";
    settings.thresholds = {"0.375"};
    settings.seed = 99;
    return settings;
  }

  int Run(const models::ManyModelsSettings& settings) {
    // Both streams are emptied first, so a check after the call sees the output of the latest run
    // only.
    out.str("");
    err.str("");
    // The nullptr stands where a map reader could be given, so a row with a map fails under this
    // fixture while rows with class tables run.
    return models::RunManyModels(settings, out, err, nullptr);
  }

  testing::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(ManyModelsTest, OneFailedModelCarriesItsErrorAndTheOthersAreDone) {
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas,note\n"
                     "first,points.csv,areas.csv,kept for the user\n"
                     "empty,none.csv,areas.csv,\n"
                     "last,few.csv,areas.csv,\n");
  auto settings = Settings("models.csv", "out");
  settings.coordinates = true;
  EXPECT_EQ(Run(settings), 1);

  const auto lines = Lines(testing::ReadFile(dir / "out" / "summary.csv"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], models::kSummaryHeader);
  // The numbers after the threshold are points, classes and passes: 8, 4, and 21 for 20 iterations
  // plus pass 0. The last two shown are linked, since 0.611979 / 0.478299 = 1.279492.
  EXPECT_TRUE(lines[1].starts_with("first,0.375,8,4,21,0.611979166666667,0.478298611111111,1.27949183303085,"))
      << lines[1];
  // After the status come the settings of the run: percent, iterations, seed and the list of
  // thresholds, then an empty last field. Merging and resuming compare these.
  EXPECT_TRUE(lines[1].ends_with(",done,50,20,99,0.375,")) << lines[1];
  // A failed model keeps its row, with the number fields empty and the error in the status, so the
  // table still covers the whole manifest.
  EXPECT_TRUE(lines[2].starts_with("empty,0.375,,,,,,,,,,,,")) << lines[2];
  EXPECT_NE(lines[2].find("presence point"), std::string::npos) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("last,0.375,3,4,21,")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(",done,50,20,99,0.375,")) << lines[3];

  EXPECT_NE(err.str().find("model empty at threshold 0.375 failed: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("model first"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "Models: 3, thresholds: 1, runs done: 2, failed: 1\nSummary: " +
                           (dir / "out" / "summary.csv").string() + "\n");
  for (const char* file : {"first.results.csv", "first.coordinates.csv", "last.results.csv"}) {
    EXPECT_TRUE(fs::exists(dir / "out" / file)) << file;
  }
  EXPECT_TRUE(testing::ReadFile(dir / "out" / "first.results.csv")
                  .starts_with("IterationNo,AUCatValue 0.375,AUCAt 0.5,Ratio\r\n"));
  EXPECT_FALSE(fs::exists(dir / "out" / "empty.results.csv")) << "a failed model leaves no half-written file";
}

TEST_F(ManyModelsTest, CalibrationRecordsFillTheOmissionColumnsOfTheirRowOnly) {
  // Sorted, the ten values are 1, 2, 2, 3, 3, 3, 4, 4, 4, 4. Leaving out one makes 2 the lowest
  // value kept, leaving out five makes it 3.
  testing::WriteFile(dir / "calibration.csv", "Id,Value\n1,4\n2,3\n3,2\n4,4\n5,1\n6,3\n7,2\n8,4\n9,3\n10,4\n");
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas,calibration\n"
                     "with,points.csv,areas.csv,calibration.csv\n"
                     "without,points.csv,areas.csv,\n");
  auto settings = Settings("models.csv", "out");
  settings.thresholds = {"0.9", "0.5"};
  ASSERT_EQ(Run(settings), 0) << err.str();
  const auto lines = Lines(testing::ReadFile(dir / "out" / "summary.csv"));
  ASSERT_EQ(lines.size(), 5u);
  const auto header = models::SplitCsvLine(lines[0]);
  // Finds a field by its name in the header, so the checks do not depend on column positions. An
  // unknown name gives a text that matches no expected value.
  const auto column = [&](std::size_t line, const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    return at == header.end() ? std::string("(no column)") : models::SplitCsvLine(lines[line])[at - header.begin()];
  };
  // Threshold 0.9 leaves out one of ten, 0.5 five: the values 2 and 3.
  EXPECT_EQ(column(1, "omission_threshold_value"), "2");
  // Two of the eight points, those of class 1, lie below 2, which gives 2/8. With the value 3 the
  // two of class 2 join them, giving 4/8.
  EXPECT_EQ(column(1, "omission_rate"), "0.25");
  EXPECT_EQ(column(2, "omission_threshold_value"), "3");
  EXPECT_EQ(column(2, "omission_rate"), "0.5");
  EXPECT_EQ(column(3, "omission_rate"), "");
  // Follows from the fixture, taking classes from 4 down: the curve passes (0.125, 0.125), (0.25,
  // 0.5), (0.5, 0.75) and (1, 1), and its trapezoids add up to 0.0078125 + 0.0390625 + 0.15625 +
  // 0.4375.
  EXPECT_EQ(column(3, "full_auc"), "0.640625");

  testing::WriteFile(dir / "bad.csv",
                     "name,presences,areas,calibration,calibration_occurrences\n"
                     "tables,points.csv,areas.csv,,calibration.csv\n"
                     "both,points.csv,areas.csv,calibration.csv,calibration.csv\n"
                     "missing,points.csv,areas.csv,gone.csv,\n");
  try {
    // Three rows are wrong in different ways and one error must name them all, so the reader has
    // to go on after the first bad row.
    models::ReadManifest(dir / "bad.csv");
    ADD_FAILURE() << "a bad manifest was read";
  } catch (const Error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("line 2: the 'calibration_occurrences' records need a 'model'"), std::string::npos) << text;
    EXPECT_NE(text.find("line 3: give either 'calibration' or 'calibration_occurrences', not both"), std::string::npos)
        << text;
    EXPECT_NE(text.find("line 4: the calibration file"), std::string::npos) << text;
  }
}

TEST_F(ManyModelsTest, TheSummaryDoesNotDependOnJobsOrderOrShards) {
  std::string manifest = "name,presences,areas\n";
  std::string reversed;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    // The character code decides the input: a, c and e are odd and get eight points, b and d get
    // three. Neighbouring models thus differ, and rows in the wrong order would show.
    const std::string row = std::string(name) + "," + (name[0] % 2 ? "points" : "few") + ".csv,areas.csv\n";
    manifest += row;
    // Inserting at the front builds the same rows in opposite order.
    reversed.insert(0, row);
  }
  testing::WriteFile(dir / "models.csv", manifest);
  testing::WriteFile(dir / "reversed.csv", "name,presences,areas\n" + reversed);

  std::vector<std::string> summaries;
  for (const int jobs : {1, 4}) {
    auto settings = Settings("models.csv", "jobs" + std::to_string(jobs));
    settings.thresholds = {"0.375", "0.8"};
    settings.jobs = jobs;
    ASSERT_EQ(Run(settings), 0) << err.str();
    summaries.push_back(testing::ReadFile(dir / ("jobs" + std::to_string(jobs)) / "summary.csv"));
  }
  // The header and five models at two thresholds.
  EXPECT_EQ(Lines(summaries[0]).size(), 11u);
  EXPECT_EQ(summaries[0], summaries[1]);
  // The store engine, on its own stores side by side, gives the same table.
  auto onStores = Settings("models.csv", "stores");
  onStores.thresholds = {"0.375", "0.8"};
  onStores.jobs = 3;
  onStores.engine = models::ModelEngine::Store;
  ASSERT_EQ(Run(onStores), 0) << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "stores" / "summary.csv"), summaries[0]);
  // So does the exact engine, where every share is a fraction a double holds.
  auto exact = Settings("models.csv", "exact");
  exact.thresholds = {"0.375", "0.8"};
  exact.jobs = 3;
  exact.engine = models::ModelEngine::Exact;
  ASSERT_EQ(Run(exact), 0) << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "exact" / "summary.csv"), summaries[0]);
  EXPECT_EQ(testing::ReadFile(dir / "jobs1" / "c.t0.8.results.csv"),
            testing::ReadFile(dir / "jobs4" / "c.t0.8.results.csv"));

  std::vector<fs::path> shards;
  // The second shard runs first, and both write into one folder. Their summaries carry the shard
  // in the name, so neither blocks the other.
  for (const int shard : {1, 0}) {
    auto settings = Settings("models.csv", "shards");
    settings.thresholds = {"0.375", "0.8"};
    settings.shard = {shard, 2};
    ASSERT_EQ(Run(settings), 0) << err.str();
    shards.push_back(dir / "shards" / ("summary-" + std::to_string(shard) + "-of-2.csv"));
  }
  std::ostringstream mergeErr;
  // The shards are passed as 1, 0; the merged table must still come out in manifest order and
  // equal the unsharded one byte for byte.
  ASSERT_EQ(models::MergeSummaries(dir / "models.csv", shards, dir / "merged.csv", mergeErr), 0) << mergeErr.str();
  EXPECT_EQ(testing::ReadFile(dir / "merged.csv"), summaries[0]);

  // In another order each model keeps its lines: its seed comes from its name.
  auto settings = Settings("reversed.csv", "reversed");
  settings.thresholds = {"0.375", "0.8"};
  settings.jobs = 3;
  ASSERT_EQ(Run(settings), 0) << err.str();
  auto sorted = Lines(testing::ReadFile(dir / "reversed" / "summary.csv"));
  auto expected = Lines(summaries[0]);
  // Rows follow the manifest, so only the order may differ here. Sorting both sides, header
  // included, leaves the contents to compare.
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
}

TEST_F(ManyModelsTest, EveryThresholdUsesTheSameDraws) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  auto both = Settings("models.csv", "both");
  both.thresholds = {"0.375", "0.8"};
  ASSERT_EQ(Run(both), 0) << err.str();
  for (const char* threshold : {"0.375", "0.8"}) {
    auto alone = Settings("models.csv", std::string("alone") + threshold);
    alone.thresholds = {threshold};
    ASSERT_EQ(Run(alone), 0) << err.str();
    // With several thresholds the file name carries the threshold, with one it does not. Equal
    // bytes show that a further threshold does not shift the random draws of the others.
    EXPECT_EQ(testing::ReadFile(dir / "both" / (std::string("m.t") + threshold + ".results.csv")),
              testing::ReadFile(dir / (std::string("alone") + threshold) / "m.results.csv"))
        << threshold;
  }
}

// A run's files reach the folder all or none: a picture that cannot be drawn
// fails its model, and its results stay out.
TEST_F(ManyModelsTest, APictureThatFailsFailsItsModelAndLeavesNoFile) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\na,points.csv,areas.csv\nb,few.csv,areas.csv\n");
  auto settings = Settings("models.csv", "out");
  settings.jobs = 2;
  settings.pictures = [](const analysis::RunRecord& record, const std::optional<fs::path>& coordinates,
                         const fs::path& picture) {
    // Three points means few.csv, the input of model b, so the callback fails for that model
    // alone.
    if (record.points == 3) throw Error("Cannot draw " + picture.string());
    // No coordinates file was asked for, so the callback gets an empty optional instead of a path.
    EXPECT_FALSE(coordinates.has_value());
    testing::WriteFile(picture, "<svg/>");
  };
  EXPECT_EQ(Run(settings), 1);
  EXPECT_EQ(testing::ReadFile(dir / "out" / "a.svg"), "<svg/>");
  EXPECT_TRUE(fs::exists(dir / "out" / "a.results.csv"));
  EXPECT_FALSE(fs::exists(dir / "out" / "b.results.csv"));
  EXPECT_FALSE(fs::exists(dir / "out" / "b.svg"));
  EXPECT_NE(err.str().find("model b at threshold 0.375 failed: Cannot draw "), std::string::npos) << err.str();
}

TEST_F(ManyModelsTest, AStopLeavesTheModelsNotBegunInTheSummary) {
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas\na,points.csv,areas.csv\nb,few.csv,areas.csv\n"
                     "c,few.csv,areas.csv\n");
  auto settings = Settings("models.csv", "out");
  // One job makes the order certain: a is finished before the stop is noticed, and b and c have
  // not begun.
  settings.jobs = 1;
  // Uses a's result file as the signal: no value means go on, a text means stop and becomes the
  // reason in the summary and the messages.
  settings.stop = [this]() -> std::optional<std::string> {
    if (!fs::exists(dir / "out" / "a.results.csv")) return std::nullopt;
    return "the run was stopped by SIGTERM";
  };
  EXPECT_EQ(Run(settings), 1);
  const auto lines = Lines(testing::ReadFile(dir / "out" / "summary.csv"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1].ends_with(",done,50,20,99,0.375,")) << lines[1];
  // A model not begun still gets its settings fields, so its row has the same shape as a finished
  // one.
  EXPECT_TRUE(lines[3].ends_with(",not run: the run was stopped by SIGTERM,50,20,99,0.375,")) << lines[3];
  EXPECT_NE(err.str().find("tallyfold-run: the run was stopped by SIGTERM: 2 runs were not begun\n"), std::string::npos)
      << err.str();
}

TEST_F(ManyModelsTest, ABadManifestIsRefusedWithItsLineBeforeAnythingRuns) {
  // May be empty, since the errors expected for rows that name it concern the row, not what the
  // map holds.
  testing::WriteFile(dir / "map.tif", "");
  struct Case {
    std::string manifest;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"label,presences,areas\nm,points.csv,areas.csv\n", "line 1: the header has no 'name' column"},
      {"name,presences\nm,points.csv\n", "line 1: the header needs the columns 'presences' and 'areas'"},
      {"name,presences,areas\n../m,points.csv,areas.csv\n", "line 2: the name '../m' is not a safe file name"},
      {"name,presences,areas\n\nm,points.csv,areas.csv\nM,few.csv,areas.csv\n",
       "line 4: the name 'M' is already used on line 3"},
      {"name,presences,areas\nm,gone.csv,areas.csv\n", "line 2: the presences file "},
      {"name,presences,areas\nm,points.csv\n", "line 2: 2 fields where the header has 3"},
      {"name,presences,areas,model\nm,,,\n", "line 2: no input: give 'presences' and 'areas', or 'model'"},
      {"name,model\nm,map.tif\n", "line 2: the map has no occurrence records"},
      {"name,presences,areas\nm,\"points.csv,areas.csv\n", "line 2: a quoted field is not closed"},
      {"name,presences,areas\n", "line 2: the manifest lists no model"},
      {"name;presences;areas\nm;points.csv;areas.csv\n", "line 1: " + std::string(kSemicolonHint)},
      {std::string("n\0a\0m\0e\0\n\0", 10), "line 1: the file is UTF-16 text or no text at all"},
      {"name,presences,areas\n" + std::string(5000, 'n') + std::string("\x1b", 1) + ",points.csv,areas.csv\n",
       "line 2: the name '" + std::string(60, 'n') + "\u2026' is not a safe file name"},
      {"name,presences,areas,parameters\nm,points.csv,areas.csv,2.5\n",
       "line 2: the parameters field needs a whole number from 0 to 2147483647, not '2.5'"},
      {"name,presences,areas,raw_model\nm,points.csv,areas.csv,map.tif\n",
       "line 2: the raw_model field is for a map: this row gives class tables"},
      {"name,presences,areas,parameters,group\nm,points.csv,areas.csv,2,g\nn,few.csv,areas.csv,3,g\n",
       "line 3: the group 'g' has another number of parameters on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    testing::WriteFile(dir / "bad.csv", c.manifest);
    EXPECT_EQ(Run(Settings("bad.csv", "out")), 1);
    EXPECT_NE(err.str().find("bad.csv " + c.error), std::string::npos) << err.str();
    // The cases share this folder name, so a single case that created it would make the later ones
    // fail here too.
    EXPECT_FALSE(fs::exists(dir / "out")) << "refused before the folder is made";
  }

  // A file already in the folder is never written over, and stops the run before it starts.
  testing::WriteFile(dir / "good.csv", "name,presences,areas\nm,points.csv,areas.csv\nn,few.csv,areas.csv\n");
  fs::create_directory(dir / "out");
  // The file belongs to the second model on purpose. That m, listed first, leaves no results shows
  // that all output names are checked before the first model runs.
  testing::WriteFile(dir / "out" / "n.results.csv", "mine\n");
  EXPECT_EQ(Run(Settings("good.csv", "out")), 1);
  EXPECT_NE(err.str().find("n.results.csv already exists"), std::string::npos) << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "out" / "n.results.csv"), "mine\n");
  EXPECT_FALSE(fs::exists(dir / "out" / "m.results.csv"));
  EXPECT_FALSE(fs::exists(dir / "out" / "summary.csv"));
}

TEST_F(ManyModelsTest, AMapRowWithoutAMapReaderFailsClearly) {
  testing::WriteFile(dir / "map.tif", "");
  testing::WriteFile(dir / "occ.csv", "x,y\n");
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas,model,occurrences\n"
                     "map,,,map.tif,occ.csv\n"
                     "tables,points.csv,areas.csv,,\n");
  // The exit code is 1 because of the map row, but the row with class tables is still run and
  // done.
  EXPECT_EQ(Run(Settings("models.csv", "out")), 1);
  const auto lines = Lines(testing::ReadFile(dir / "out" / "summary.csv"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("maps cannot be read by this build"), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(",done,50,20,99,0.375,")) << lines[2];
}

TEST_F(ManyModelsTest, MergingRefusesShardsThatDoNotAddUpToTheManifest) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\na,points.csv,areas.csv\nb,few.csv,areas.csv\n");
  const std::string header = std::string(models::kSummaryHeader) + "\n";
  // Percent, iterations, seed, thresholds and the empty last field. Rows must agree on these to be
  // joined, so cases about other faults share this ending.
  const std::string settings = ",50,20,99,0.375,\n";
  const std::string a = "a,0.375,8,4,21,1,1,1,1,1,1,1,0,,,,0.5,5,done" + settings;
  // A failed row: the number fields are empty and only the field before the status is set. The
  // status is quoted because it contains a comma, and still counts as one of the 24 fields.
  const std::string b = "b,0.375,,,,,,,,,,,,,,,,6,\"failed, badly\"" + settings;
  struct Case {
    std::vector<std::string> shards;
    std::string error;
  };
  std::vector<Case> cases = {
      {{header + a}, "No shard summary has the model b of "},
      // Where the missing model would stand, among the shards read.
      {{header + a},
       "(the shards read: " + (dir / "s0.csv").string() +
           "; 'b', line 3 of the manifest, would stand after the model 'a' (" + (dir / "s0.csv").string() +
           " line 2)): is a shard missing?"},
      {{header + a, header + b + a}, "s1.csv line 3: the model 'a' at threshold 0.375 is already on "},
      {{header + a + "z,0.375,,,,,,,,,,,,,,,,7,failed" + settings}, "s0.csv line 3: the model 'z' is not in "},
      {{"name,threshold\n"}, "s0.csv line 1: not the header of a summary table"},
      {{header + "a,0.375\n"}, "s0.csv line 2: 2 fields where a summary line has 24"},
      // Shards run with other settings are not comparable.
      {{header + a, header + "b,0.375,,,,,,,,,,,,,,,,6,failed,50,50,99,0.375,\n"},
       "s1.csv line 2: the shard " + (dir / "s1.csv").string() + " was run with --iterations 50, " +
           (dir / "s0.csv").string() + " line 2 with --iterations 20: only runs with the same settings are joined"},
      {{header + a, header + "b,0.375,,,,,,,,,,,,,,,,6,failed,50,20,entropy,0.375,\n"},
       "s1.csv line 2: the shard " + (dir / "s1.csv").string() + " was run with no --seed, "},
      {{header + a + "b,0.375,,,,,,,,,,,,,,,,6,failed,50,20,99,0.375;0.9,\n"},
       "s0.csv line 3: this line was run with --threshold 0.375,0.9, "},
      // Numbers that are no numbers.
      {{header + "a,0.375,abc,-5,xyz,1,1,1,1,1,1,1,0,,,,0.5,5,done" + settings},
       "s0.csv line 2: the points field 'abc' is not a whole number of at least 0"},
      {{header + "a,0.375,8,-5,21,1,1,1,1,1,1,1,0,,,,0.5,5,done" + settings},
       "s0.csv line 2: the classes field '-5' is not a whole number of at least 0"},
      {{header + "a,0.375,8,4,21,1,1,x,1,1,1,1,0,,,,0.5,5,done" + settings},
       "s0.csv line 2: the pass0_ratio field 'x' is not a number"},
      {{header + "a,0.375,8,4,,1,1,1,1,1,1,1,0,,,,0.5,5,done" + settings},
       "s0.csv line 2: the passes field '' is not a whole number of at least 0"},
  };
  // One line taken out of a run at two thresholds: the model short of it is
  // named, whichever it is.
  const std::string both = ",50,20,99,0.375;0.8,\n";
  // The settings part names both thresholds while the row holds one, so a model needs two such
  // rows to be complete.
  const auto line = [&](const char* model, const char* threshold) {
    return std::string(model) + "," + threshold + ",8,4,21,1,1,1,1,1,1,1,0,,,,0.5,5,done" + both;
  };
  // Here a has no row at 0.8. The next case takes 0.375 away from b instead, so the gap is once in
  // the first model and once in the last, and once within a file and once across two.
  cases.push_back({{header + line("a", "0.375") + line("b", "0.375") + line("b", "0.8")},
                   "s0.csv line 2: the model 'a' has no line at threshold 0.8, which the model 'b' on " +
                       (dir / "s0.csv").string() + " line 3 has: is a line missing?"});
  cases.push_back({{header + line("a", "0.375") + line("a", "0.8"), header + line("b", "0.8")},
                   "s1.csv line 2: the model 'b' has no line at threshold 0.375, which the model 'a' on " +
                       (dir / "s0.csv").string() + " line 2 has: is a line missing?"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<fs::path> shards;
    for (std::size_t i = 0; i < c.shards.size(); ++i) {
      // The names s0.csv and s1.csv are used again by each case. A file left from an earlier case
      // does no harm, because only the paths collected here are merged.
      shards.push_back(dir / ("s" + std::to_string(i) + ".csv"));
      testing::WriteFile(shards.back(), c.shards[i]);
    }
    std::ostringstream mergeErr;
    EXPECT_EQ(models::MergeSummaries(dir / "models.csv", shards, dir / "merged.csv", mergeErr), 1);
    EXPECT_NE(mergeErr.str().find(c.error), std::string::npos) << mergeErr.str();
    // A refused merge must leave no output, and because the cases share this path, a stray file
    // would show in the following ones too.
    EXPECT_FALSE(fs::exists(dir / "merged.csv"));
  }

  // Shards in any order give manifest order; a failed model is named and its quoted status kept.
  testing::WriteFile(dir / "s0.csv", header + b);
  testing::WriteFile(dir / "s1.csv", header + a);
  std::ostringstream mergeErr;
  EXPECT_EQ(models::MergeSummaries(dir / "models.csv", {dir / "s0.csv", dir / "s1.csv"}, dir / "merged.csv", mergeErr),
            1);
  EXPECT_EQ(testing::ReadFile(dir / "merged.csv"), header + a + b);
  EXPECT_NE(mergeErr.str().find("model b at threshold 0.375 failed: failed, badly"), std::string::npos)
      << mergeErr.str();
}

// A run stopped half-way, then resumed: the done runs are kept (their files
// untouched), the others run, and the summary is the one of a run never
// stopped. Settings that differ refuse to resume, naming the setting.
TEST_F(ManyModelsTest, AResumedRunKeepsWhatIsDoneAndEndsAsARunNeverStopped) {
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas\na,points.csv,areas.csv\nb,few.csv,areas.csv\nc,points.csv,areas.csv\n");
  // The reference: the same manifest and settings run without a stop, to compare the resumed
  // folder with at the end.
  auto whole = Settings("models.csv", "whole");
  whole.coordinates = true;
  ASSERT_EQ(Run(whole), 0) << err.str();

  auto settings = Settings("models.csv", "out");
  settings.coordinates = true;
  settings.jobs = 1;
  settings.stop = [this]() -> std::optional<std::string> {
    if (!fs::exists(dir / "out" / "a.results.csv")) return std::nullopt;
    return "the run was stopped by SIGTERM";
  };
  EXPECT_EQ(Run(settings), 1);
  // The time is needed as well as the bytes: running a again with the same seed would write the
  // same contents, and only the time tells a kept file from a rewritten one.
  const auto kept = fs::last_write_time(dir / "out" / "a.results.csv");

  settings.stop = {};
  // Without resume the second run is refused because the summary of the stopped run is already
  // there.
  EXPECT_EQ(Run(settings), 1);
  EXPECT_NE(err.str().find("summary.csv already exists: a run never writes over a file; move it or choose another "
                           "folder, or give --resume to go on with the run that wrote it"),
            std::string::npos)
      << err.str();

  struct Case {
    std::function<void(models::ManyModelsSettings&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[](auto& s) { s.iterations = "30"; }, "it was run with --iterations 20, this run has --iterations 30"},
      {[](auto& s) { s.seed.reset(); }, "it was run with --seed 99, this run has no --seed"},
      {[](auto& s) { s.percent = "60"; }, "it was run with --percent 50, this run has --percent 60"},
      {[](auto& s) {
         // The coordinates option is not named in this error; the switched-on pictures show first,
         // because the earlier run left no a.svg. The callback can be empty, since the run is
         // refused before a picture is needed.
         s.coordinates = false;
         s.pictures = [](auto&, auto&, auto&) {};
       },
       (dir / "out" / "a.svg").string() + " is missing: give the options of the run that wrote it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh copy per case, so each change is tested alone and the settings used for the real
    // resume below stay as they were.
    auto other = settings;
    other.resume = true;
    c.change(other);
    EXPECT_EQ(Run(other), 1);
    EXPECT_NE(err.str().find("a.results.csv already exists and its run is not kept: " + c.error), std::string::npos)
        << err.str();
  }

  settings.resume = true;
  ASSERT_EQ(Run(settings), 0) << err.str();
  // Only a was done before the stop; b and c were never begun and run now.
  EXPECT_NE(out.str().find("Runs kept from the earlier run: 1\n"), std::string::npos) << out.str();
  EXPECT_EQ(fs::last_write_time(dir / "out" / "a.results.csv"), kept);
  for (const char* file : {"summary.csv", "a.results.csv", "b.coordinates.csv", "c.results.csv"}) {
    EXPECT_EQ(testing::ReadFile(dir / "out" / file), testing::ReadFile(dir / "whole" / file)) << file;
  }
  // Resuming a finished run keeps it all and changes nothing.
  ASSERT_EQ(Run(settings), 0) << err.str();
  // After the resume all three models count as done, so this run has nothing left to compute.
  EXPECT_NE(out.str().find("Runs kept from the earlier run: 3\n"), std::string::npos) << out.str();
  EXPECT_EQ(testing::ReadFile(dir / "out" / "summary.csv"), testing::ReadFile(dir / "whole" / "summary.csv"));
}

// One run at a time per output folder, whatever its summary file; the shards
// of one count side by side.
TEST_F(ManyModelsTest, ASecondRunOnTheFolderIsRefusedAtOnce) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\na,points.csv,areas.csv\nb,few.csv,areas.csv\n");
  fs::create_directory(dir / "out");
  // Stands for another process running shard 0 of 2. It keeps its hold on the folder until the
  // test ends, so it must outlive the loop below.
  const models::OutputFolder running(dir / "out", 0, 2);
  struct Case {
    models::Shard shard;
    std::string error;  // empty: the run goes ahead
  };
  // In turn: a run without shards, the same shard again, a shard of another count, and the other
  // shard of the same count. Only the last may run beside the holder.
  const std::vector<Case> cases = {
      {{0, 1},
       "Another tallyfold-run is writing into " + (dir / "out").string() +
           " with --shard i/2, this run with no "
           "--shard: one run at a time"},
      {{0, 2}, "Another tallyfold-run is writing into " + (dir / "out").string() + " as shard 0/2: one run at a time"},
      {{1, 3}, "with --shard i/2, this run with --shard 1/3"},
      {{1, 2}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto settings = Settings("models.csv", "out");
    settings.shard = c.shard;
    // A separate summary per case, outside the folder, so a refusal can only come from the hold on
    // the folder and not from a summary that already exists.
    settings.summary = dir / ("summary-" + std::to_string(c.shard.index) + std::to_string(c.shard.count) + ".csv");
    EXPECT_EQ(Run(settings), c.error.empty() ? 0 : 1) << err.str();
    if (!c.error.empty()) {
      EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    }
  }
}

TEST(UsableCores, SlurmsShareIsTakenWhenSmallerThanTheBinding) {
  struct Case {
    int affinity;
    const char* slurm;
    int cores;
  };
  // The smaller of the two numbers wins: 16 with "4" gives 4, and 4 with "16" stays 4. Texts that
  // are not a positive whole number, here "0", "2x" and the empty one, are ignored, and an
  // affinity of 0 still gives one core.
  for (const Case& c : {Case{16, nullptr, 16}, Case{16, "4", 4}, Case{4, "16", 4}, Case{8, "0", 8}, Case{8, "2x", 8},
                        Case{8, "", 8}, Case{0, nullptr, 1}}) {
    // A null text must not be streamed as a C string, so the message says "unset" for it.
    EXPECT_EQ(models::CoresWithin(c.affinity, c.slurm), c.cores) << c.affinity << " " << (c.slurm ? c.slurm : "unset");
  }
}

}  // namespace
}  // namespace tallyfold
