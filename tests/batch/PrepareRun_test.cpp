/*
 * Drives the prepare and run commands in process, as argument vectors handed to RunPrepare and
 * RunBatch, and checks exit codes, printed text and files written. A fresh small map and record
 * list are made before each test; prepare turns them into a presences file and an areas file, and
 * run takes either that pair or the map itself, which must come to the same results. The out and
 * err streams belong to the fixture and are emptied at the start of each call, so text needed
 * later has to be copied first. Exit 0 stands for success, 1 for a run that was refused or failed,
 * and 2 for a bad command line.
 */
#include "batch/PrepareRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "support/TestRasters.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

// A 6 x 4 map of 100 m cells from (1000, 2000) with classes rising to the
// right, a no-data cell, and records mostly on the high classes, one off the
// map and one on the no-data cell.
class PrepareRunTest : public ::testing::Test {
 protected:
  // Writes the same map three times, as an integer GeoTIFF, a floating GeoTIFF and an ASCII grid,
  // so that tests can compare the results across formats. Expected numbers in the tests are
  // derived from these cells and records, so a change here changes them too.
  void SetUp() override {
    std::vector<double> whole;
    std::vector<double> floating;
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 6; ++col) {
        // The value tells its cell: 41 is column 4, row 1. All values differ, so each valid cell
        // is a class of its own.
        whole.push_back(col * 10 + row);
        floating.push_back((col * 10 + row) / 1000.0);
      }
    }
    // Cells go row by row from the top, so index 5 is the last column of the top row. It would
    // have held 50; with it gone, 23 of the 24 cells have a value.
    whole[5] = -1;
    floating[5] = -1;
    // The six last numbers are GDAL's geotransform: left edge, cell width, rotation, top edge,
    // rotation, cell height. The height is negative because rows run downwards from y = 2000.
    testing::WriteGeoTiff(dir / "map.tif", {6, 4, GDT_Int32, whole, -1, {1000, 100, 0, 2000, 0, -100}});
    testing::WriteGeoTiff(dir / "float.tif", {6, 4, GDT_Float32, floating, -1, {1000, 100, 0, 2000, 0, -100}});
    // An ASCII grid is placed by its lower left corner, so y is 1600: the top at 2000 less 4 rows
    // of 100.
    std::string grid = "ncols 6\nnrows 4\nxllcorner 1000\nyllcorner 1600\ncellsize 100\nNODATA_value -1\n";
    for (int row = 0; row < 4; ++row) {
      // With col at 5 the product is zero only for row 0, so this marks the same cell as index 5
      // above.
      for (int col = 0; col < 6; ++col) grid += std::to_string(row * col == 0 && col == 5 ? -1 : col * 10 + row) + " ";
      grid += "\n";
    }
    testing::WriteFile(dir / "map.asc", grid);
    // Points lie at cell centres. For example 1450,1850 is column (1450 - 1000) / 100 = 4 and row
    // (2000 - 1850) / 100 = 1, class 41. The first record, 1550,1950, hits the no-data cell and
    // 9999,9999 is off the map, which leaves 8 of 10.
    testing::WriteFile(dir / "occ.csv",
                       "species,x,y\nA,1550,1950\nA,1450,1850\nA,1350,1750\nA,1550,1650\nA,1450,1950\n"
                       "A,1150,1650\nA,1350,1950\nA,1250,1850\nA,9999,9999\nA,1450,1750\n");
  }

  // Returns the exit code. The streams are emptied first, so out and err hold the text of the
  // latest call alone, whether it was this or Run.
  int Prepare(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return batch::RunPrepare(args, out, err);
  }
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return batch::RunBatch(args, out, err);
  }
  std::string P(const std::string& name) { return (dir / name).string(); }

  testing::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

// Takes each map by both routes, prepare followed by a run on the pair, and a run straight from
// the map, and wants byte-equal results and coordinates files.
TEST_F(PrepareRunTest, TheRunFromTheMapEqualsTheRunOnThePreparedPair) {
  for (const char* map : {"map.tif", "map.asc", "float.tif"}) {
    SCOPED_TRACE(map);
    // Outputs are prefixed with the map's name because existing files are refused; without it the
    // second map would collide with the first one's files.
    const std::string tag = std::string(map) + ".";
    ASSERT_EQ(Prepare({"--model", P(map), "--occurrences", P("occ.csv"), "--presences-out", P(tag + "p.csv"),
                       "--areas-out", P(tag + "a.csv")}),
              0)
        << err.str();
    // The class count is the 24 cells less the one without a value.
    EXPECT_EQ(out.str(), "Occurrence records: 10\nRecords used: 8\nRecords left out: 2\nClasses: 23\n");
    EXPECT_EQ(err.str(),
              "2 of 10 occurrence records fall outside the map or on cells without a value; they are left out\n");

    // Both runs share the seed, since the files could not be expected to match if their random
    // draws differed.
    const std::vector<std::string> common = {"--iterations", "30", "--seed", "5", "--threshold", "0.5"};
    std::vector<std::string> onPair = {"--presences", P(tag + "p.csv"),  "--areas",       P(tag + "a.csv"),
                                       "--out",       P(tag + "r1.csv"), "--coordinates", P(tag + "c1.csv")};
    std::vector<std::string> onMap = {"--model",         P(map),          "--occurrences",  P("occ.csv"), "--out",
                                      P(tag + "r2.csv"), "--coordinates", P(tag + "c2.csv")};
    onPair.insert(onPair.end(), common.begin(), common.end());
    onMap.insert(onMap.end(), common.begin(), common.end());
    ASSERT_EQ(Run(onPair), 0) << err.str();
    // Copied now because the next Run empties out. The run from the map must print the same
    // summary after three lines of record counts.
    const std::string pairSummary = out.str();
    ASSERT_EQ(Run(onMap), 0) << err.str();
    EXPECT_EQ(testing::ReadFile(dir / (tag + "r1.csv")), testing::ReadFile(dir / (tag + "r2.csv")));
    EXPECT_EQ(testing::ReadFile(dir / (tag + "c1.csv")), testing::ReadFile(dir / (tag + "c2.csv")));
    EXPECT_EQ(out.str(), "Occurrence records: 10\nRecords used: 8\nRecords left out: 2\n" + pairSummary);
  }
  // The window's form; the integer map's values are its classes.
  EXPECT_EQ(testing::ReadFile(dir / "map.tif.p.csv"),
            "Id,Value\r\n1,41\r\n2,32\r\n3,53\r\n4,40\r\n5,13\r\n6,30\r\n7,21\r\n8,42\r\n");
  // Classes rise, and those that occur nowhere get no row: 10 follows 3.
  EXPECT_TRUE(
      testing::ReadFile(dir / "map.tif.a.csv").starts_with("Class,Pixels\r\n0,1\r\n1,1\r\n2,1\r\n3,1\r\n10,1\r\n"));
  // Ranks of the floating map keep the order of the values, so the curve is
  // the same as the integer map's.
  EXPECT_EQ(testing::ReadFile(dir / "map.tif.r1.csv"), testing::ReadFile(dir / "float.tif.r1.csv"));
  // The files were written under temporary names; none is left.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
}

// The values are whole thousandths, such as 0.041, so rounding to 3 decimals merges none of them.
// Ranks and rounded values then order the cells alike, and the results must be identical.
TEST_F(PrepareRunTest, TheCurveOfAFloatingMapDoesNotDependOnBinningThatKeepsItsValuesApart) {
  const std::vector<std::string> common = {
      "--model", P("float.tif"), "--occurrences", P("occ.csv"), "--iterations", "0", "--seed", "1"};
  std::vector<std::string> ranks = common;
  ranks.insert(ranks.end(), {"--out", P("ranks.csv")});
  std::vector<std::string> decimals = common;
  decimals.insert(decimals.end(), {"--out", P("decimals.csv"), "--decimals", "3"});
  ASSERT_EQ(Run(ranks), 0) << err.str();
  ASSERT_EQ(Run(decimals), 0) << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "ranks.csv"), testing::ReadFile(dir / "decimals.csv"));
}

// Tries three kinds of taken name, a plain file, a link to it and a link to nothing, for each of
// three output options.
TEST_F(PrepareRunTest, NoExistingFileIsWrittenTo) {
  testing::WriteFile(dir / "mine.csv", "my own data\n");
  fs::create_symlink(dir / "mine.csv", dir / "link.csv");
  // The target does not exist, so a test that follows links would call this name free, and writing
  // through it would create nowhere.csv. The check after the loops makes sure that did not happen.
  fs::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
  for (const char* target : {"mine.csv", "link.csv", "dangling.csv"}) {
    for (const char* option : {"--presences-out", "--areas-out", "--left-out"}) {
      std::vector<std::string> args = {"--model",         P("map.tif"), "--occurrences", P("occ.csv"),
                                       "--presences-out", P("p.csv"),   "--areas-out",   P("a.csv")};
      // The base arguments hold no --left-out, so it is added; for the other two options the value
      // already there is replaced.
      if (std::string(option) == "--left-out") {
        args.insert(args.end(), {option, P(target)});
      } else {
        // find gives the position of the option, and [1] is the element after it, its value. The
        // option must be present in args, as it is for both names that reach this branch.
        std::find(args.begin(), args.end(), option)[1] = P(target);
      }
      EXPECT_EQ(Prepare(args), 1) << target << " " << option;
      EXPECT_NE(err.str().find("it exists already, and is left as it is"), std::string::npos) << err.str();
      EXPECT_FALSE(fs::exists(dir / "p.csv")) << "nothing half done";
      EXPECT_FALSE(fs::exists(dir / "a.csv"));
    }
  }
  EXPECT_EQ(testing::ReadFile(dir / "mine.csv"), "my own data\n");
  EXPECT_FALSE(fs::exists(dir / "nowhere.csv"));
}

// Every path under the folder, so that a test can tell that nothing was made.
std::vector<std::string> Listing(const fs::path& folder) {
  // Folders are listed along with files, so a newly made empty folder shows up too. Sorting is
  // needed because directory iteration has no set order, and two listings are compared directly.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A run refused for any one of its outputs writes none of the others: each
// front tests them all first, and compares them as the files they name.
TEST_F(PrepareRunTest, ARefusedOutputLeavesNoOtherOutput) {
  testing::WriteFile(dir / "taken.svg", "mine\n");
  testing::WriteFile(dir / "plain", "a file, not a folder\n");
  fs::create_directory(dir / "sub");
  // A minimal valid pair, so that the case run on it is refused for its output and not for its
  // input.
  testing::WriteFile(dir / "p.csv", "Id,Value\r\n1,1\r\n");
  testing::WriteFile(dir / "a.csv", "Class,Pixels\r\n1,1\r\n");
  testing::WriteFile(dir / "models.csv", "name,model,occurrences\nm,map.tif,occ.csv\n");
  const std::vector<std::string> map = {"--model", P("map.tif"), "--occurrences", P("occ.csv")};
  const std::vector<std::string> pair = {"--presences", P("p.csv"), "--areas", P("a.csv")};
  // The folder "new" does not exist, so the listing also shows whether a refused manifest run
  // created it.
  const std::vector<std::string> manifest = {"--manifest", P("models.csv"), "--out-dir", P("new")};
  struct Case {
    const char* name;
    bool prepare;
    std::vector<std::string> base;
    std::vector<std::string> outputs;
    std::string message;
  };
  // Most cases put good outputs beside the bad one, so a front that wrote files as it went would
  // leave some behind. Paths such as sub/../r.csv are joined as text and reach the command
  // unnormalised; sub really exists, so they do lead back to the same file.
  const std::vector<Case> cases = {
      {"run: results in a missing folder",
       false,
       map,
       {"--out", P("none/r.csv"), "--left-out", P("lo.csv"), "--classes-out", P("cl.csv")},
       "Cannot write " + P("none/r.csv") + ": its folder " + P("none") + " does not exist"},
      {"run: an existing picture",
       false,
       map,
       {"--out", P("r.csv"), "--left-out", P("lo.csv"), "--plot", P("taken.svg")},
       "Picture file exists. Give a different name."},
      {"run: one file under two spellings",
       false,
       map,
       {"--out", P("./X"), "--left-out", P("X")},
       "Cannot write " + P("X") + ": it is the file " + P("./X") + ", named for another output"},
      {"run: through a folder and back",
       false,
       map,
       {"--out", P("r.csv"), "--classes-out", P("cl.csv"), "--coordinates", P("sub/../r.csv")},
       "Cannot write " + P("sub/../r.csv") + ": it is the file " + P("r.csv") + ", named for another output"},
      {"run: a folder's name",
       false,
       map,
       {"--out", P("r.csv"), "--left-out", P("lo.csv"), "--classes-out", P("sub")},
       "Cannot write " + P("sub") + ": it exists already, and is left as it is"},
      {"run: a file as the folder",
       false,
       map,
       {"--out", P("r.csv"), "--classes-out", P("cl.csv"), "--left-out", P("plain/lo.csv")},
       "Cannot write " + P("plain/lo.csv") + ": " + P("plain") + " is not a folder"},
      {"run on a pair: a new store, results in a missing folder",
       false,
       pair,
       {"--store", P("s.db"), "--out", P("none/r.csv")},
       "The folder of Output File " + P("none/r.csv") + " does not exist. Please check."},
      {"prepare: one file under two spellings",
       true,
       map,
       {"--presences-out", P("q.csv"), "--areas-out", P("sub/../q.csv")},
       "Cannot write " + P("sub/../q.csv") + ": it is the file " + P("q.csv") + ", named for another output"},
      {"prepare: a missing folder",
       true,
       map,
       {"--presences-out", P("q.csv"), "--left-out", P("lo.csv"), "--areas-out", P("none/b.csv")},
       "its folder " + P("none") + " does not exist"},
      {"manifest: the summary in a missing folder",
       false,
       manifest,
       {"--summary", P("none/s.csv")},
       "Cannot write " + P("none/s.csv") + ": its folder " + P("none") + " does not exist"},
      {"manifest: the summary is a model's results",
       false,
       manifest,
       {"--summary", P("new/m.results.csv")},
       "would be written twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a file left by one case is reported there and does not fail
    // those after it.
    const std::vector<std::string> before = Listing(dir.Path());
    std::vector<std::string> args = c.base;
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(c.prepare ? Prepare(args) : Run(args), 1);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(Listing(dir.Path()), before);
  }
  // The listing compares names only, so the content of the existing picture is checked separately.
  EXPECT_EQ(testing::ReadFile(dir / "taken.svg"), "mine\n");
}

// With --strict, left-out records make the run fail before any results are written, yet the list
// of those records is still produced to show which they were.
TEST_F(PrepareRunTest, StrictLeftOutListAndRecordsOffTheMap) {
  std::vector<std::string> args = {"--model",  P("map.tif"), "--occurrences", P("occ.csv"), "--out",
                                   P("r.csv"), "--left-out", P("left.csv"),   "--strict"};
  EXPECT_EQ(Run(args), 1);
  EXPECT_NE(err.str().find("--strict"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(dir / "r.csv"));
  EXPECT_EQ(testing::ReadFile(dir / "left.csv"),
            "Line,X,Y,Reason,species,x,y\r\n2,1550,1950,on a cell without a value,A,1550,1950\r\n"
            "10,9999,9999,outside the map,A,9999,9999\r\n")
      << "each record keeps its own fields";

  // The single point lies left of and below the map, so no record remains. That is a failure, not
  // an empty presences file.
  testing::WriteFile(dir / "far.csv", "x,y\n0,0\n");
  EXPECT_EQ(Prepare({"--model", P("map.tif"), "--occurrences", P("far.csv"), "--presences-out", P("p.csv"),
                     "--areas-out", P("a.csv")}),
            1);
  EXPECT_NE(err.str().find("there is nothing to evaluate"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(dir / "p.csv"));
}

// Ranks start at 1 for the lowest value. A 32-bit 0.001 widened to double is about 0.00100000005,
// so printing 0.001 requires the shortest text for the type the map stores.
TEST_F(PrepareRunTest, ClassValuesInTheirShortestForm) {
  ASSERT_EQ(Prepare({"--model", P("float.tif"), "--occurrences", P("occ.csv"), "--presences-out", P("p.csv"),
                     "--areas-out", P("a.csv"), "--classes-out", P("ranks.csv")}),
            0)
      << err.str();
  EXPECT_TRUE(testing::ReadFile(dir / "ranks.csv").starts_with("Class,Value\r\n1,0\r\n2,0.001\r\n3,0.002\r\n"));
  // New output names are needed here, since those of the first call now exist and would be
  // refused.
  ASSERT_EQ(Prepare({"--model", P("float.tif"), "--occurrences", P("occ.csv"), "--presences-out", P("p2.csv"),
                     "--areas-out", P("a2.csv"), "--classes-out", P("bins.csv"), "--bins", "2"}),
            0)
      << err.str();
  // Two equal bins over 0 to 0.053 meet at 0.0265. Columns 0 to 2 reach 0.023 at most, which gives
  // 3 x 4 = 12 cells; columns 3 to 5 start at 0.030 and give 12 less the no-data cell, 11.
  EXPECT_EQ(testing::ReadFile(dir / "bins.csv"), "Class,From,To\r\n1,0,0.0265\r\n2,0.0265,0.053\r\n");
  EXPECT_EQ(testing::ReadFile(dir / "a2.csv"), "Class,Pixels\r\n1,12\r\n2,11\r\n");
}

// Help has to name every option in the list and exit 0. Mistakes in the options exit 2, apart from
// the 1 used for refused or failed runs.
TEST_F(PrepareRunTest, CommandLines) {
  EXPECT_EQ(Prepare({"--help"}), 0);
  for (const char* option : {"--model", "--occurrences", "--presences-out", "--areas-out", "--band", "--x-column",
                             "--y-column", "--occurrences-crs", "--skip-bad-records", "--left-out", "--strict",
                             "--one-per-cell", "--classes-out", "--decimals", "--bins"}) {
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.str().find("--model RASTER"), std::string::npos);
  EXPECT_NE(out.str().find("--one-per-cell"), std::string::npos);

  // The files named here are not created by the test; each case expects a complaint about the
  // options, not about a file that cannot be opened.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"--model", "m.tif", "--occurrences", "o.csv", "--presences", "p.csv", "--out", "r.csv"},
       "option --presences cannot be used with --model"},
      {{"--model", "m.tif", "--out", "r.csv"}, "option --occurrences is missing"},
      {{"--model", "m.tif", "--occurrences", "o.csv", "--out", "r.csv", "--decimals", "x"},
       "--decimals needs a whole number from 0 to 15, not 'x'"},
      {{"--model", "m.tif", "--occurrences", "o.csv", "--out", "r.csv", "--bins", "4", "--decimals", "2"},
       "--decimals and --bins cannot be used together"},
      {{"--model", "m.tif", "--occurrences", "o.csv", "--out", "r.csv", "--band", "0"},
       "--band needs a whole number from 1"},
  };
  for (const auto& [args, message] : bad) {
    EXPECT_EQ(Run(args), 2) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
  EXPECT_EQ(Prepare({"--model", "m.tif", "--occurrences", "o.csv", "--areas-out", "a.csv"}), 2);
  EXPECT_NE(err.str().find("option --presences-out is missing"), std::string::npos) << err.str();
  EXPECT_EQ(Prepare({"--no-such-option"}), 2);
  EXPECT_NE(err.str().find("unknown option '--no-such-option'"), std::string::npos) << err.str();
  EXPECT_EQ(Prepare({"stray"}), 2);
  EXPECT_NE(err.str().find("unexpected argument 'stray'"), std::string::npos) << err.str();
}

// Memory that runs out while a map's values are counted, whether for a buffer
// or for a thread, ends in the one message and exit 1, with no file made. In
// a child process under an address-space limit a little above what it holds
// once GDAL is loaded.
TEST_F(PrepareRunTest, RunningOutOfMemoryWhileCountingIsOneClearMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator aborts rather than fail an allocation";
#else
  constexpr int kSide = 2048;  // 4 million cells, each of a value of its own
  std::vector<double> cells(static_cast<std::size_t>(kSide) * kSide);
  // The divisor is 2048 x 2048 = 2^22, so each quotient fits exactly in the 24-bit significand of
  // a 32-bit float. No two cells become equal when stored, and the count of distinct values is as
  // large as the map allows.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i) / static_cast<double>(cells.size());
  testing::WriteGeoTiff(dir / "big.tif", {kSide, kSide, GDT_Float32, cells, -1, {1000, 1, 0, 2000, 0, -1}});
  cells = {};
  // Headroom in MiB. Different amounts let the shortage strike at different points of the work,
  // and each has to end the same way.
  for (const long margin : {8L, 24L, 40L, 64L}) {
    SCOPED_TRACE(margin);
    // The limit covers the whole process, and lowering the hard limit cannot be undone without
    // privileges, so it is set in a child to spare the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("GDAL_CACHEMAX", "4", 1);
      // Loads the map module and GDAL before the limit.
      if (Prepare({"--model", P("map.tif"), "--occurrences", P("occ.csv"), "--presences-out", P("warm.p.csv"),
                   "--areas-out", P("warm.a.csv")}) != 0) {
        // _exit skips destructors and exit handlers, so the child neither cleans up the fixture it
        // shares with the parent nor goes on running tests. Codes 3 and 4 mark a failed set-up,
        // distinct from the 1 that is expected.
        _exit(3);
      }
      // Removed so that the parent's listing at the end shows only what the limited call left.
      fs::remove(dir / "warm.p.csv");
      fs::remove(dir / "warm.a.csv");
      long pages = 0;
      // The first field of statm is the total size of the address space in pages, the same
      // quantity that RLIMIT_AS bounds in bytes; hence the multiplication by the page size.
      std::ifstream("/proc/self/statm") >> pages;
      const rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                           static_cast<rlim_t>(margin) * 1024 * 1024;
      const rlimit limit{bytes, bytes};
      // A count of 0 means statm could not be read; a limit built on it would be far below what
      // the process already holds.
      if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
      const int status = Prepare({"--model", P("big.tif"), "--occurrences", P("occ.csv"), "--presences-out", P("p.csv"),
                                  "--areas-out", P("a.csv")});
      // The child's err is its own copy after the fork, so the text goes to the parent through a
      // file. The temporary stream is flushed and closed at the end of this statement, which
      // matters because _exit flushes nothing.
      std::ofstream(dir / "message.txt") << err.str();
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance by abort after an uncaught exception, has no exit
    // status and fails here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string message = testing::ReadFile(dir / "message.txt");
    EXPECT_EQ(WEXITSTATUS(status), 1) << message;
    // rfind with position 0 can match only at the start, so this is a prefix test. The number
    // after "about" is left open.
    EXPECT_EQ(
        message.rfind("tallyfold-prepare: Not enough memory to count the values of " + P("big.tif") + " (about ", 0), 0)
        << message;
    EXPECT_NE(message.find(" distinct values); try --decimals or --bins\n"), std::string::npos) << message;
    // Deleted before the listing, which must hold just the fixture's four files and big.tif: no
    // outputs, whole or partial. The next margin also starts without an old message.
    fs::remove(dir / "message.txt");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.tif", "float.tif", "map.asc", "map.tif", "occ.csv"}));
  }
#endif
}

}  // namespace
}  // namespace tallyfold
