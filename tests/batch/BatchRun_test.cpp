/*
 * Runs the batch program's entry point in-process, with argument vectors and string streams in
 * place of a command line and a console, and compares exit status, messages and written files with
 * expected ones. The fixture puts two small class tables into a temporary directory; a test builds
 * arguments on top of them, runs, and then reads the streams and the output files. The streams are
 * cleared at the start of a run, so they hold the last run's text only. Status 2 stands for a bad
 * command line, and status 1 for a run that was refused or failed on its files. Expected figures
 * are worked out by hand, summed by a separate routine, or taken from a second run that must
 * agree.
 */
#include "batch/BatchRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/StoreLock.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

// Counts the places where part occurs in text. The search resumes one character after the last
// hit, so overlapping hits count too: "aa" is found twice in "aaa". The line-end and header
// patterns used here cannot overlap themselves.
long Count(const std::string& text, const std::string& part) {
  long count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Classes 1 to 4 with 4, 2, 1 and 1 cells; eight points, one in class 4,
// three in class 3, two in each of classes 2 and 1. Pass 0's curve is (0, 0),
// (0.125, 0.125), (0.25, 0.5), (0.5, 0.75), (1, 1); at threshold 0.375 it
// crosses between the first two points, at x = 5/24.
class BatchRunTest : public ::testing::Test {
 protected:
  // Both tables use CRLF line ends, while several tests write theirs with LF, so the readers meet
  // both. A test may write areas.csv again to replace the table for itself.
  void SetUp() override {
    testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
    testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,2\r\n7,1\r\n8,1\r\n");
  }

  // Builds a class-table command line whose output name is taken inside the temporary directory.
  // The extra arguments go last, which lets a test end the line with an option that lacks its
  // value, or repeat an option already given here.
  std::vector<std::string> Args(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--presences", (dir / "points.csv").string(),
                                     "--areas",     (dir / "areas.csv").string(),
                                     "--out",       (dir / out).string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Empties both streams before the run, so checks on err and out after a second call in the same
  // test cannot match text left by the first.
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return batch::RunBatch(args, out, err);
  }

  testing::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

// Pins pass 0 digit for digit, since it draws nothing at random, and checks the bootstrap passes
// by their number and layout alone.
TEST_F(BatchRunTest, ARunWritesBothFilesAndASummary) {
  // An assertion rather than an expectation: after a failed run there may be no files to read, and
  // the checks below would only bury the error text printed here.
  ASSERT_EQ(Run(Args("Ren1.txt", {"--coordinates", (dir / "Coor1.txt").string(), "--iterations", "5", "--threshold",
                                  "0.375", "--seed", "11"})),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "tallyfold-run: Done!!\n");

  // 0.611979166666667 = 7/384 + 5/32 + 7/16, 0.478298611111111 = (1 - (5/24)^2) / 2.
  const std::string results = testing::ReadFile(dir / "Ren1.txt");
  // The three terms of the first area are trapezoids from the crossing onward. The first is (1/4 -
  // 5/24) x (0.375 + 0.5) / 2 = 7/384, the next two span x from 1/4 to 1/2 and from 1/2 to 1. The
  // ratio is the first area over the second.
  EXPECT_TRUE(
      results.starts_with("IterationNo,AUCatValue 0.375,AUCAt 0.5,Ratio\r\n"
                          "0,0.611979166666667,0.478298611111111,1.27949183303085\r\n"))
      << results;
  // Seven line ends are the header, pass 0 and five bootstrap passes, so the last row is
  // terminated too. The leading line end in the next check ties the number to the start of a row;
  // a bare "1," could also match inside a value.
  EXPECT_EQ(Count(results, "\r\n"), 7);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Count(results, "\r\n" + std::to_string(i) + ","), 1);

  const std::string coordinates = testing::ReadFile(dir / "Coor1.txt");
  // The first row of the block is the crossing point at the threshold, not a class of the table:
  // 2/3 of the way from (0.125, 0.125) to (0.25, 0.5). Points below the threshold are not written.
  EXPECT_TRUE(
      coordinates.starts_with("IterationNo, Xcor, Ycor\r\n"
                              "0,0.208333333333333, 0.375 \r\n"
                              "0,0.25, 0.5 \r\n"
                              "0,0.5, 0.75 \r\n"
                              "0,1, 1 \r\n"
                              "IterationNo, Xcor, Ycor\r\n"))
      << coordinates;
  // The header is repeated for each pass, so six headers mean pass 0 and five bootstrap passes.
  EXPECT_EQ(Count(coordinates, "IterationNo, Xcor, Ycor\r\n"), 6);
  EXPECT_TRUE(coordinates.ends_with(" 1 \r\n")) << "every block ends at the whole map";

  const std::string summary = out.str();
  EXPECT_TRUE(
      summary.starts_with("Passes run: 6\nIteration 0 ratio: 1.27949183303085\n"
                          "Bootstrap passes: 5\nMean ratio: "))
      << summary;
  // Only the label is checked, because the share depends on the random draws.
  EXPECT_NE(summary.find("\nShare of ratios at most 1 (p-value): "), std::string::npos) << summary;
}

// The summary line that starts with `label`, without it.
std::string SummaryValue(const std::string& summary, const std::string& label) {
  // The leading line end keeps a label from matching in the middle of a line. It also means that
  // the very first line of a summary cannot be looked up this way.
  const std::size_t at = summary.find("\n" + label + ": ");
  // The placeholder names the label, so a failed comparison shows which line was absent. A test
  // can also compare with it to state that a line must not be there.
  if (at == std::string::npos) return "(no " + label + ")";
  // The 3 covers the line end before the label and the colon and space after it. For "Omission
  // rate", 13 characters long, the value starts 16 characters after the hit.
  const std::size_t from = at + label.size() + 3;
  // If the value ends the text without a line end, find gives npos, the length becomes huge, and
  // substr cuts it at the end of the text.
  return summary.substr(from, summary.find('\n', from) - from);
}

// The area under the whole curve of class tables, summed here from the
// files' own numbers: x is the share of the map at or above a class, y the
// share of the points at or above it.
double IndependentFullArea(const std::string& presences, const std::string& areas) {
  // Reads the first two columns of a table as numbers and drops the header line. A line without a
  // comma, such as a blank one, is skipped. stod stops at the first character that is not part of
  // a number, so a trailing carriage return does no harm.
  auto rows = [](const std::string& file) {
    std::vector<std::pair<double, double>> read;
    std::istringstream in(testing::ReadFile(file));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const std::size_t comma = line.find(',');
      if (comma != std::string::npos)
        read.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    }
    return read;
  };
  const auto points = rows(presences);
  const auto cells = rows(areas);
  double total = 0;
  // The first column of the area table is the class and the second its cells. In the point table
  // the first column is an identifier, so only the second is used below.
  std::vector<double> classes;
  for (const auto& [c, n] : cells) {
    total += n;
    classes.push_back(c);
  }
  // Sorting through reverse iterators leaves the classes in descending order. It must come before
  // unique, which removes equal neighbours only; a class listed twice would otherwise be visited
  // twice.
  std::sort(classes.rbegin(), classes.rend());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  double area = 0;
  double x0 = 0;
  double y0 = 0;
  // Walks from the highest class down, so x and y grow from (0, 0) to the whole map, and adds one
  // trapezoid a step. With the fixture's tables, class 4 gives (1/8, 1/8) and 1/8 x 1/8 / 2 =
  // 1/128; class 3 gives (1/4, 1/2) and 1/8 x 5/8 / 2 = 5/128.
  for (const double c : classes) {
    double above = 0;
    // Sums the cells afresh for each class instead of keeping a running total. That is quadratic
    // in the number of classes, but rows that repeat a class are all counted without special care.
    for (const auto& [k, n] : cells) above += k >= c ? n : 0;
    const double x = above / total;
    const double y =
        static_cast<double>(std::count_if(points.begin(), points.end(), [&](const auto& p) { return p.second >= c; })) /
        static_cast<double>(points.size());
    area += (x - x0) * (y + y0) / 2;
    x0 = x;
    y0 = y;
  }
  return area;
}

// Covers three sources of calibration: a table of values, none at all, and records placed on a
// map. The expected rates follow from counting the test values below the threshold value.
TEST_F(BatchRunTest, CalibrationRecordsGiveTheOmissionRateBesideTheFullArea) {
  // Ten calibration values; threshold 0.9 leaves out exactly one, so the
  // threshold value is the second lowest, 2; two of the eight points are below.
  testing::WriteFile(dir / "calibration.csv", "Id,Value\n1,4\n2,3\n3,2\n4,4\n5,1\n6,3\n7,2\n8,4\n9,3\n10,4\n");
  ASSERT_EQ(Run(Args("r.csv", {"--iterations", "3", "--threshold", "0.9", "--seed", "2", "--calibration",
                               (dir / "calibration.csv").string()})),
            0)
      << err.str();
  EXPECT_EQ(SummaryValue(out.str(), "Calibration records"), "10");
  EXPECT_EQ(SummaryValue(out.str(), "Omission threshold value"), "2");
  EXPECT_EQ(SummaryValue(out.str(), "Omission rate"), "0.25 (2 of 8)");
  // 1/128 + 5/128 + 5/32 + 7/16 under the curve through (1/8, 1/8), (1/4, 1/2), (1/2, 3/4).
  EXPECT_EQ(SummaryValue(out.str(), "Full area under the curve"), "0.640625");

  // The examples directory comes from a macro that the build has to define; the tests that use it
  // read the example files in place and write only to the temporary directory.
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  ASSERT_EQ(Run({"--presences", examples + "/presences.csv", "--areas", examples + "/areas.csv", "--out",
                 (dir / "e.csv").string(), "--iterations", "0"}),
            0)
      << err.str();
  // Without calibration data the omission lines are left out of the summary, while the full area
  // is still given. Zero iterations are enough here, because pass 0 alone yields the area.
  EXPECT_EQ(SummaryValue(out.str(), "Omission rate"), "(no Omission rate)");
  EXPECT_NEAR(std::stod(SummaryValue(out.str(), "Full area under the curve")),
              IndependentFullArea(examples + "/presences.csv", examples + "/areas.csv"), 1e-13);

  // On a map the values are the classes of the records' cells: the 59 records
  // on the example map as their own calibration leave out floor(0.1 x 59) = 5.
  ASSERT_EQ(Run({"--model", examples + "/suitability.asc", "--occurrences", examples + "/occurrences.csv", "--out",
                 (dir / "m.csv").string(), "--iterations", "0", "--threshold", "0.9", "--calibration-occurrences",
                 examples + "/occurrences.csv"}),
            0)
      << err.str();
  // The example file has 63 records, of which 4 lie outside the map, so 59 remain. The same 59
  // serve as test records, hence the rate 5/59 = 0.0847457627118644.
  EXPECT_EQ(SummaryValue(out.str(), "Calibration records"), "59");
  EXPECT_EQ(SummaryValue(out.str(), "Omission rate"), "0.0847457627118644 (5 of 59)");
  // The threshold's class beside the map's own value.
  EXPECT_EQ(SummaryValue(out.str(), "Omission threshold value"), "0.17 (class 17)");
  EXPECT_NE(err.str().find("4 of 63 calibration records fall outside the map"), std::string::npos) << err.str();
}

// The model's values at the records in place of the records: the same run;
// a calibration value that is no value of the map is a class of its own.
TEST_F(BatchRunTest, ValuesAtTheRecordsGiveTheRunOfTheRecords) {
  // The map has five cells with a value, two of them 0.25, and one cell without data. Row one is
  // the upper row, so the record at (0.5, 1.5) falls on 0.5 and the one at (2.5, 0.5) on 1.5.
  testing::WriteFile(dir / "map.asc",
                     "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                     "0.5 0.25 0.75\n0.25 -9999 1.5\n");
  testing::WriteFile(dir / "records.csv", "x,y\n0.5,1.5\n1.5,1.5\n2.5,0.5\n0.5,0.5\n1.5,0.5\n");
  // These are the map's values at the records above, in the same order. NA stands for the last
  // record, which lies on the cell without data.
  testing::WriteFile(dir / "values.csv", "value\n0.5\n0.25\n1.5\n0.25\nNA\n");
  // This file has no header. If its first line were taken for one, only 0.3 would be left, and the
  // threshold value checked below could not be 0.75.
  testing::WriteFile(dir / "calibration.csv", "0.75\n0.3\n");
  const std::string map = (dir / "map.asc").string();
  const std::vector<std::string> common = {"--iterations", "20", "--seed",      "3",
                                           "--percent",    "60", "--threshold", "0.5"};
  // Adds the shared options to both command lines, so the seed, percentage and threshold cannot
  // drift apart between the runs that are compared.
  auto args = [&](std::vector<std::string> more) {
    more.insert(more.end(), common.begin(), common.end());
    return more;
  };
  ASSERT_EQ(Run(args({"--model", map, "--occurrences", (dir / "records.csv").string(), "--out",
                      (dir / "from-records.csv").string()})),
            0)
      << err.str();
  ASSERT_EQ(Run(args({"--model", map, "--test-values", (dir / "values.csv").string(), "--out",
                      (dir / "from-values.csv").string(), "--calibration-values", (dir / "calibration.csv").string()})),
            0)
      << err.str();
  // Only the second run had calibration values, one of them forming a class with no cells. Equal
  // files therefore also show that neither the calibration nor the added class changes the ratios.
  EXPECT_EQ(testing::ReadFile(dir / "from-values.csv"), testing::ReadFile(dir / "from-records.csv"));
  EXPECT_NE(err.str().find("1 of 5 test values of " + (dir / "values.csv").string() + " are NA"), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("1 calibration value is no value of the map: each is a class of its own with no cells"),
            std::string::npos)
      << err.str();
  // Classes 0.25, 0.3, 0.5, 0.75, 1.5; E = 0.5 of two values leaves out one.
  EXPECT_EQ(SummaryValue(out.str(), "Omission threshold value"), "0.75 (class 4)");
  // The test values 0.5, 0.25 and 0.25 lie below 0.75, and 1.5 does not. The NA is not among the
  // four.
  EXPECT_EQ(SummaryValue(out.str(), "Omission rate"), "0.75 (3 of 4)");

  testing::WriteFile(dir / "bad.csv", "value\n0.5\nhigh\n");
  EXPECT_EQ(
      Run(args({"--model", map, "--test-values", (dir / "bad.csv").string(), "--out", (dir / "bad-out.csv").string()})),
      1);
  EXPECT_NE(err.str().find("bad.csv line 3: 'high' is not a number"), std::string::npos) << err.str();
  EXPECT_EQ(Run(args({"--model", map, "--test-values", (dir / "values.csv").string(), "--occurrences",
                      (dir / "records.csv").string(), "--out", (dir / "both.csv").string()})),
            2);
  EXPECT_NE(err.str().find("give --occurrences or --test-values, not both"), std::string::npos) << err.str();
}

TEST_F(BatchRunTest, CalibrationOptionsAreCheckedBeforeAnyFileIsMade) {
  testing::WriteFile(dir / "empty.csv", "Id,Value\n");
  struct Case {
    std::vector<std::string> more;
    int status;
    std::string message;
  };
  // The first two cases are wrong by their options alone and end with 2; the others need a look at
  // the file and end with 1. The second case lacks --model as well, yet the message expected is
  // the one about giving both.
  const std::vector<Case> cases = {
      {{"--calibration-occurrences", (dir / "points.csv").string()}, 2, "--calibration-occurrences needs --model"},
      {{"--calibration", (dir / "points.csv").string(), "--calibration-occurrences", (dir / "points.csv").string()},
       2,
       "not both"},
      {{"--calibration", (dir / "none.csv").string()}, 1, "none.csv does not exist"},
      {{"--calibration", (dir / "empty.csv").string()}, 1, "empty.csv has no records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Run(Args("r.csv", c.more)), c.status);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // Checked inside the loop because the cases share one output name: a file made by one case
    // would otherwise surface as a different refusal in the next.
    EXPECT_FALSE(fs::exists(dir / "r.csv"));
  }
}

// Two runs that differ only in their output names must agree byte for byte. They share one store,
// so the second run starts from the store that the first left behind and must not be swayed by it.
TEST_F(BatchRunTest, TheSameSeedGivesTheSameFiles) {
  const std::string store = (dir / "work.db").string();
  std::vector<std::string> results;
  std::vector<std::string> coordinates;
  for (const char* name : {"A", "B"}) {
    ASSERT_EQ(Run(Args(std::string(name) + ".txt", {"--coordinates", (dir / (std::string(name) + ".xy")).string(),
                                                    "--iterations", "20", "--seed", "12345", "--store", store})),
              0)
        << err.str();
    results.push_back(testing::ReadFile(dir / (std::string(name) + ".txt")));
    coordinates.push_back(testing::ReadFile(dir / (std::string(name) + ".xy")));
  }
  EXPECT_TRUE(fs::exists(store)) << "a given store stays";
  EXPECT_EQ(Count(results[0], "\r\n20,"), 1);
  // Twenty bootstrap passes and pass 0 make 21 blocks.
  EXPECT_EQ(Count(coordinates[0], "IterationNo, Xcor, Ycor\r\n"), 21);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(coordinates[0], coordinates[1]);
}

// The ratios of a results file, in pass order.
std::vector<double> Ratios(const std::string& results) {
  // Takes what follows the last comma of each row after the header, so pass 0 comes first and 20
  // iterations give 21 ratios. An empty row would make stod throw, so the file must not contain
  // one.
  std::vector<double> ratios;
  std::istringstream in(results);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) ratios.push_back(std::stod(line.substr(line.rfind(',') + 1)));
  return ratios;
}

// The store engine takes a prepared map's tables as the memory engine does,
// with no files between: the same files and summary.
TEST_F(BatchRunTest, TheStoreEngineRunsAMapsTablesAsTheMemoryEngine) {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  std::vector<std::string> files;
  std::vector<std::string> summaries;
  // Both engines get the same seed and inputs, and no --store is given. The results and
  // coordinates are joined into one string per engine, so a single comparison covers both files.
  for (const char* engine : {"memory", "store"}) {
    const std::string name = engine;
    ASSERT_EQ(Run({"--model", examples + "/suitability.asc", "--occurrences", examples + "/occurrences.csv",
                   "--iterations", "15", "--threshold", "0.9", "--seed", "6", "--calibration-occurrences",
                   examples + "/occurrences.csv", "--engine", engine, "--out", (dir / (name + ".txt")).string(),
                   "--coordinates", (dir / (name + ".xy")).string()}),
              0)
        << err.str();
    files.push_back(testing::ReadFile(dir / (name + ".txt")) + testing::ReadFile(dir / (name + ".xy")));
    summaries.push_back(out.str());
  }
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(summaries[1], summaries[0]);
}

// Where every share is a fraction a double holds exactly, the exact engine
// writes the memory engine's files; on a map its ratios agree within 1e-12
// and the rest of the summary is the same.
TEST_F(BatchRunTest, TheExactEngineWritesTheMemoryEnginesFilesInItsOwnLastDigits) {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  // The empty output names are placeholders that the inner loop replaces. The class tables have
  // eight cells, so their x shares are eighths and exact in binary; shares of the map's 59 records
  // are not.
  const std::vector<std::vector<std::string>> runs = {
      Args("", {"--iterations", "20", "--threshold", "0.375", "--seed", "4"}),
      {"--model", examples + "/suitability.asc", "--occurrences", examples + "/occurrences.csv", "--iterations", "20",
       "--threshold", "0.9", "--seed", "4", "--calibration-occurrences", examples + "/occurrences.csv", "--out", ""},
  };
  // Numbers the output files across both command lines: 1 and 2 for the class tables, 3 and 4 for
  // the map. A name used twice would be refused as an existing output.
  int run = 0;
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> results;
    std::vector<std::string> coordinates;
    std::vector<std::string> summaries;
    for (const char* engine : {"memory", "exact"}) {
      const std::string name = std::to_string(++run);
      std::vector<std::string> more = args;
      // Replaces the argument right after --out. Each command line in the list must contain that
      // option, or the index would point past the end of the vector.
      more[std::find(more.begin(), more.end(), "--out") - more.begin() + 1] = (dir / (name + ".txt")).string();
      more.insert(more.end(), {"--engine", engine, "--coordinates", (dir / (name + ".xy")).string()});
      ASSERT_EQ(Run(more), 0) << err.str();
      results.push_back(testing::ReadFile(dir / (name + ".txt")));
      coordinates.push_back(testing::ReadFile(dir / (name + ".xy")));
      summaries.push_back(out.str());
    }
    // The counter is 2 just after the class-table pair and 4 after the map pair, so this branch
    // asks for identical files only where the shares are exact.
    if (run == 2) {
      EXPECT_EQ(results[1], results[0]);
      EXPECT_EQ(coordinates[1], coordinates[0]);
      EXPECT_EQ(summaries[1], summaries[0]);
      continue;
    }
    const std::vector<double> memory = Ratios(results[0]);
    const std::vector<double> exact = Ratios(results[1]);
    ASSERT_EQ(exact.size(), 21u);
    ASSERT_EQ(memory.size(), 21u);
    // The tolerance is relative, scaled by the memory engine's ratio, because rounding error grows
    // with the size of the number.
    for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(exact[i], memory[i], 1e-12 * memory[i]) << i;
    EXPECT_EQ(Count(coordinates[1], "IterationNo, Xcor, Ycor\r\n"), 21);
    // These lines rest on counts, so they must match as text. The full area is a rounded sum and
    // is compared with a tolerance below.
    for (const char* label : {"Omission rate", "Points used", "Classes used", "Share of ratios at most 1 (p-value)"}) {
      EXPECT_EQ(SummaryValue(summaries[1], label), SummaryValue(summaries[0], label)) << label;
    }
    EXPECT_NEAR(std::stod(SummaryValue(summaries[1], "Full area under the curve")),
                std::stod(SummaryValue(summaries[0], "Full area under the curve")), 1e-13);
  }
}

// From a million classes a dense run's summary says what the exact engine
// would do.
TEST_F(BatchRunTest, ADenseRunOfAMillionClassesPointsToTheExactEngine) {
  std::string areas = "Class,Pixels\n";
  // One cell for each class from 1 to 1,000,000, which is exactly the count from which the hint is
  // due. The fixture's points all fall in the four lowest classes.
  for (int c = 1; c <= 1'000'000; ++c) areas += std::to_string(c) + ",1\n";
  testing::WriteFile(dir / "million.csv", areas);
  const std::string hint =
      "This map has 1,000,000 classes: --engine exact runs each pass in microseconds and gives every ratio exactly "
      "rounded\n";
  for (const char* engine : {"memory", "exact"}) {
    SCOPED_TRACE(engine);
    const std::string results = (dir / (std::string(engine) + ".txt")).string();
    ASSERT_EQ(Run({"--presences", (dir / "points.csv").string(), "--areas", (dir / "million.csv").string(), "--out",
                   results, "--iterations", "2", "--engine", engine}),
              0)
        << err.str();
    // The hint must close the memory engine's summary and be absent at the end of the exact
    // engine's, where it would be pointless. The engine name is turned into a string so that its
    // text is compared, not a pointer.
    EXPECT_EQ(out.str().ends_with(hint), std::string(engine) == "memory") << out.str();
  }
}

// The input files named in some cases do not exist, yet the message is about the options: the
// command line is judged before any file is opened.
TEST_F(BatchRunTest, ABadCommandLineExitsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of what goes to the error stream
  };
  // A word starting with two dashes is not taken as a value, so --out followed by --help is a
  // missing value and not a call for help. A single dash is accepted as a value, which is why -3
  // and -5 reach the number checks. The argument of 5000 digits must be cut to 60 and an ellipsis.
  const std::vector<Case> cases = {
      {{"--presences", "p.csv", "--areas", "a.csv"},
       "tallyfold-run: option --out is missing\nTry 'tallyfold-run --help' for more information.\n"},
      {Args("R.txt", {"--bogus", "1"}),
       "tallyfold-run: unknown option '--bogus'\nTry 'tallyfold-run --help' for more information.\n"},
      {Args("R.txt", {"--seed"}),
       "tallyfold-run: option --seed needs a value\nTry 'tallyfold-run --help' for more information.\n"},
      {{"--presences", "--areas", "a.csv", "--out", "R.txt"}, "tallyfold-run: option --presences needs a value\n"},
      {Args("R.txt", {"--out", "--help"}), "tallyfold-run: option --out needs a value\n"},
      {Args("R.txt", {"--seed", "-3"}), "tallyfold-run: --seed needs a whole number"},
      {Args("R.txt", {std::string(5000, '7')}), "tallyfold-run: unexpected argument '" + std::string(60, '7') +
                                                    "\u2026'\nTry 'tallyfold-run --help' for more information.\n"},
      {Args("R.txt", {"--out", "S.txt"}), "tallyfold-run: option --out given twice"},
      // One wording for a short option in every program; --help takes no value.
      {Args("R.txt", {"-x"}), "tallyfold-run: unknown option '-x'\nTry 'tallyfold-run --help' for more information.\n"},
      {Args("R.txt", {"--help=x"}), "tallyfold-run: option --help takes no value\n"},
      // Options of the other form, and map options with class tables.
      {Args("R.txt", {"--shard", "1/2"}), "tallyfold-run: --shard needs --manifest\n"},
      {Args("R.txt", {"--band", "7"}), "tallyfold-run: --band is for --model runs\n"},
      {Args("R.txt", {"--strict"}), "tallyfold-run: --strict is for --model runs\n"},
      {Args("R.txt", {"--iterations", "-5"}), "tallyfold-run: --iterations needs a whole number from 0, not '-5'\n"},
      {Args("R.txt", {"--percent", "0.5"}), "tallyfold-run: Please enter valid number between 1 - 100\n"},
      {Args("R.txt", {"--iterations", "ten"}), "tallyfold-run: Please enter valid number\n"},
      {Args("R.txt", {"--threshold=1.01"}), "tallyfold-run: Please enter valid number between 0 - 1\n"},
      {Args("R.txt", {"--engine", "sqlite"}), "tallyfold-run: --engine takes memory, exact or store, not 'sqlite'\n"},
      {Args("R.txt", {"--engine", "memory", "--store", "s.mdb"}),
       "tallyfold-run: --store keeps the store engine's tables: it cannot go with --engine memory\n"},
      {Args("R.txt", {"--engine", "exact", "--store", "s.mdb"}),
       "tallyfold-run: --store keeps the store engine's tables: it cannot go with --engine exact\n"},
      {Args("R.txt", {"--store", ""}), "tallyfold-run: --store needs a file name\n"},
      {Args("R.txt", {"--threads", "0"}), "tallyfold-run: --threads needs a whole number from 1 to 1024, not '0'\n"},
      {Args("R.txt", {"--threads", "2", "--store", "s.mdb"}),
       "tallyfold-run: --threads sets the memory engine's threads: the store engine runs on one\n"},
      {Args("R.txt", {"--plot", "run.jpg"}), "tallyfold-run: --plot needs a file name ending in .svg or .png"},
      {Args("R.txt", {"--plot-size", "800x600"}), "tallyfold-run: --plot-size needs --plot\n"},
      {Args("R.txt", {"--plot-dpi", "300"}), "tallyfold-run: --plot-dpi needs --plot\n"},
      {Args("R.txt", {"--plot", "p.png", "--plot-dpi", "0"}), "tallyfold-run: --plot-dpi needs a whole number"},
      {Args("R.txt", {"--plot", "p.png", "--plot-dpi", "300.5"}), "tallyfold-run: --plot-dpi needs a whole number"},
      {Args("R.txt", {"--plot", "p.png", "--plot-size", "599x400"}), "tallyfold-run: --plot-size needs a width"},
      {Args("R.txt", {"--plot", "p.png", "--plot-size", "800x600px"}), "tallyfold-run: --plot-size needs a width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), 2);
    EXPECT_TRUE(err.str().starts_with(c.error)) << err.str();
    // Nothing may reach the output stream on a bad command line, so a caller that reads it gets no
    // partial summary.
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_FALSE(fs::exists(dir / "R.txt"));

  // Help and version are answers, not errors: they go to the output stream with status 0 and need
  // none of the otherwise required options.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_TRUE(out.str().starts_with("Usage: tallyfold-run --presences FILE")) << out.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_TRUE(out.str().starts_with("tallyfold-run ")) << out.str();
}

// A number option is taken only when the run reads it back as the same
// number; anything else is a bad command line, refused before any file is
// made (the results file, a missing store).
TEST_F(BatchRunTest, ANumberOptionThatDoesNotReadBackExitsWithTwoAndMakesNoFile) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  // Several of these begin with a valid number, so a reader that stops at the first odd character
  // would run with 0 for "0,95", 1 for "1,000" or 10 for "10 passes". 1e309 is well formed but
  // beyond the largest double, about 1.8e308.
  const Case cases[] = {
      {"--threshold", "0,95", "tallyfold-run: Please enter valid number between 0 - 1\n"},
      {"--iterations", "1,000", "tallyfold-run: Please enter valid number\n"},
      {"--percent", "1,5", "tallyfold-run: Please enter valid number between 1 - 100\n"},
      {"--iterations", "1e309", "tallyfold-run: Please enter valid number\n"},
      {"--iterations", "10 passes", "tallyfold-run: Please enter valid number\n"},
      {"--percent", "50%", "tallyfold-run: Please enter valid number between 1 - 100\n"},
      {"--threshold", "", "tallyfold-run: Please enter valid number between 0 - 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // The store named here does not exist yet, so a run that opened its store before checking the
    // numbers would leave a new file behind.
    EXPECT_EQ(Run(Args("R.txt", {c.option, c.value, "--store", (dir / "work.db").string()})), 2);
    EXPECT_EQ(err.str(), c.message);
    EXPECT_FALSE(fs::exists(dir / "R.txt"));
    EXPECT_FALSE(fs::exists(dir / "work.db"));
  }
}

// A pasted megabyte in a path box must not become a megabyte of message.
TEST_F(BatchRunTest, APathLongerThanAnyFileNameIsQuotedInPart) {
  // The single name of 100,000 characters is beyond what file systems accept, so the failure comes
  // from the system when the path is tested. That is why the status is 1, although the fault is in
  // an argument.
  const std::string path = (dir / std::string(100000, 'x')).string();
  EXPECT_EQ(Run({"--presences", (dir / "points.csv").string(), "--areas", (dir / "areas.csv").string(), "--out", path}),
            1);
  // The whole text is compared, so the path must be cut to its first 60 characters, directory
  // included, and the system's reason must still follow.
  EXPECT_EQ(err.str(), "tallyfold-run: Error occured.!!! Exiting.\ntallyfold-run: Cannot test the path " +
                           path.substr(0, 60) + "\u2026: File name too long\n");
}

TEST_F(BatchRunTest, ARefusedOrFailedRunExitsWithOneAndShowsTheBoxesInOrder) {
  testing::WriteFile(dir / "Old.txt", "kept\r\n");
  EXPECT_EQ(Run(Args("Old.txt")), 1);
  // The specific reason comes first and the general request to check the input second; comparing
  // the whole text fixes that order.
  EXPECT_EQ(
      err.str(),
      "tallyfold-run: Output File exists. Give a different name.\ntallyfold-run: Please check given input values\n");
  EXPECT_EQ(testing::ReadFile(dir / "Old.txt"), "kept\r\n");

  // An area file with a header only has no map area to share out.
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n");
  // With no cells the total is zero, and no share of the map can be formed. The run fails with the
  // general line and one line of detail, whose wording is left open here.
  EXPECT_EQ(Run(Args("New.txt")), 1);
  EXPECT_TRUE(err.str().starts_with("tallyfold-run: Error occured.!!! Exiting.\n")) << err.str();
  EXPECT_EQ(Count(err.str(), "\n"), 2);
  EXPECT_EQ(out.str(), "");
}

// The pictures are one more output: a name already taken, even by a link,
// refuses the run before it starts, and so does a name of another output.
TEST_F(BatchRunTest, APictureFileThatExistsRefusesTheRunBeforeItStarts) {
  testing::WriteFile(dir / "taken.png", "kept");
  // The link's target does not exist. A check that follows links would call the name free, and
  // writing the picture would then create nowhere.svg through the link.
  ASSERT_EQ(symlink((dir / "nowhere.svg").c_str(), (dir / "link.svg").c_str()), 0);
  // The list needs elements of one type, so the plain messages are wrapped in std::string to match
  // the third, which is already a string from its concatenation. In that third case the picture
  // has the same name as the results file.
  for (const auto& [picture, message] :
       {std::pair{dir / "taken.png", std::string("tallyfold-run: Picture file exists. Give a different name.\n")},
        std::pair{dir / "link.svg", std::string("tallyfold-run: Picture file exists. Give a different name.\n")},
        std::pair{dir / "R.png", "tallyfold-run: The picture file " + (dir / "R.png").string() +
                                     " is another output of the run: give it a name of its own.\n"}}) {
    EXPECT_EQ(Run(Args("R.png", {"--plot", picture.string()})), 1);
    EXPECT_EQ(err.str(), message);
    EXPECT_EQ(out.str(), "");
    // The results file must be absent after each case, which shows that the picture's name is
    // checked before any output is begun.
    EXPECT_FALSE(fs::exists(dir / "R.png")) << "the run has started";
  }
  EXPECT_EQ(testing::ReadFile(dir / "taken.png"), "kept");
  EXPECT_FALSE(fs::exists(dir / "nowhere.svg"));
}

TEST_F(BatchRunTest, APlotIsDrawnWithoutADisplay) {
  // Even where the environment asks for a display platform.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The xcb platform needs an X server, and the display variables have just been removed, so a run
  // that obeyed this setting could not draw. The changes to the environment last for the rest of
  // the test process.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  ASSERT_EQ(Run(Args("R.txt", {"--iterations", "20", "--seed", "3", "--coordinates", (dir / "C.txt").string(), "--plot",
                               (dir / "run.png").string(), "--plot-size", "800x500", "--plot-dpi", "300"})),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "tallyfold-run: Done!!\n");
  // The PNG signature, then the header's width and height, big-endian.
  const std::string png = testing::ReadFile(dir / "run.png");
  // The signature takes 8 bytes, the first chunk's length and type 4 each, and the width and
  // height 4 each: 24 bytes that must be there before they are cut out below.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The length 8 is passed explicitly because the text contains zero bytes, at the first of which
  // a plain literal would end. 0x0320 is 800 and 0x01f4 is 500.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x03\x20\0\0\x01\xf4", 8));
  // 300 dots per inch: 11811 a metre, in the physical size chunk.
  EXPECT_NE(png.find(std::string("pHYs\0\0\x2e\x23\0\0\x2e\x23\x01", 13)), std::string::npos);
}

TEST_F(BatchRunTest, AStoreInUseByAnotherRunIsRefusedAtOnce) {
  const fs::path store = dir / "s.db";
  // Stays in scope until the end of the test, so the lock is held while the run tries to take it.
  // Both sides live in one process, so two lock objects must exclude each other there too.
  store::StoreLock other(store);
  EXPECT_EQ(Run(Args("Ren1.txt", {"--store", store.string(), "--iterations", "2"})), 1);
  EXPECT_EQ(err.str(), "tallyfold-run: The working store " + store.string() + " is in use by another run\n");
  // The store was locked before it existed, and the refused run must not create it, nor begin its
  // results file.
  EXPECT_FALSE(fs::exists(store));
  EXPECT_FALSE(fs::exists(dir / "Ren1.txt"));
}

TEST_F(BatchRunTest, ALinkedStoreStaysALinkAndAUriLikeNameIsAPlainFile) {
  fs::create_directory(dir / "real");
  // The link is made before its target exists. The first run must therefore fail, and after the
  // target is created the same link must work.
  fs::create_symlink(dir / "real/s.db", dir / "link.db");
  ASSERT_EQ(Run(Args("Ren1.txt", {"--store", (dir / "link.db").string(), "--iterations", "2"})), 1)
      << "a link pointing nowhere is no store to create";
  store::CreateStoreFile(dir / "real/s.db");
  ASSERT_EQ(Run(Args("Ren2.txt", {"--store", (dir / "link.db").string(), "--iterations", "2"})), 0) << err.str();
  EXPECT_TRUE(fs::is_symlink(dir / "link.db"));
  // This is the name of the copy used while a store is compacted; it must not remain beside the
  // link.
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  // Opens the target by its own path to show that the run wrote through the link. Three rows are
  // pass 0 and two bootstrap passes.
  EXPECT_EQ(store::Connection::Open(dir / "real/s.db").Query("SELECT count(*) FROM RatioTable").Whole(1), 3);

  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  // The store name is relative, so the run needs the temporary directory as its working directory.
  // The status is kept and checked only after the old directory is restored, so that a failed
  // check cannot leave later tests in the wrong place.
  const int uriRun = Run(Args("Ren3.txt", {"--store", "file:uri.db?mode=rwc", "--iterations", "2"}));
  fs::current_path(before);
  EXPECT_EQ(uriRun, 0) << err.str();
  // SQLite can read such a name as a URI and would then open uri.db with mode as a parameter. The
  // name must be used literally, question mark included.
  EXPECT_TRUE(fs::is_regular_file(dir / "file:uri.db?mode=rwc"));
  EXPECT_FALSE(fs::exists(dir / "uri.db"));
}

// A refused run leaves a store it was given byte for byte as it was (opening
// it would switch its journal); a run that is done removes a copy that an
// interrupted compaction left, and tells it once.
TEST_F(BatchRunTest, AStoreIsLeftAsItWasByARefusedRunAndItsLeftoverCopyIsTold) {
  const fs::path store = dir / "s.db";
  store::CreateStoreFile(store);
  const std::string bytes = testing::ReadFile(store);
  // The first command line fails on a points file that does not exist. The second gives the
  // results file the name that SQLite uses for the store's write-ahead log, so the output would
  // collide with the store's own file.
  const std::vector<std::vector<std::string>> refused = {
      {"--presences", (dir / "none.csv").string(), "--areas", (dir / "areas.csv").string(), "--out",
       (dir / "R.txt").string(), "--store", store.string()},
      Args("s.db-wal", {"--store", store.string()}),
  };
  for (const auto& args : refused) {
    EXPECT_EQ(Run(args), 1);
    EXPECT_NE(err.str().find("Please check given input values\n"), std::string::npos) << err.str();
    // Compares the full contents, since a changed journal mode alone would alter the header of the
    // store while its tables stayed the same.
    EXPECT_EQ(testing::ReadFile(store), bytes);
    EXPECT_FALSE(fs::exists(dir / "s.db-wal"));
  }

  testing::WriteFile(dir / "ttt.mdb", "left by a killed compaction");
  ASSERT_EQ(Run(Args("R.txt", {"--store", store.string(), "--iterations", "2"})), 0) << err.str();
  // The count must be exactly one, so a notice repeated within the run fails as well as a missing
  // one.
  EXPECT_EQ(Count(err.str(), "tallyfold-run: a copy " + (dir / "ttt.mdb").string() +
                                 " that an interrupted compaction had left beside the store was removed, and the "
                                 "store is compacted again\n"),
            1)
      << err.str();
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  // With the copy gone, a second run on the same store has nothing to report and must not mention
  // it again.
  ASSERT_EQ(Run(Args("R2.txt", {"--store", store.string(), "--iterations", "2"})), 0) << err.str();
  EXPECT_EQ(err.str().find("ttt.mdb"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tallyfold
