/*
 * Runs CheckInputs on real files in a temporary folder and compares the exact refusal text and the
 * box that gets the focus. The fixture makes two input files and a folder before each test, and
 * Paths builds a call whose inputs pass, so a refusal there comes from the output side. Tests that
 * need a bad input change the returned struct afterwards. The last test also holds
 * ForeignPathMessage and CheckField to the rule for Windows paths.
 */
#include "checks/InputChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "checks/FieldChecks.h"
#include "support/TestStore.h"

namespace tallyfold::checks {
namespace {

namespace fs = std::filesystem;

class InputChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(dir / "p.csv", "x\r\n");
    testing::WriteFile(dir / "a.csv", "x\r\n");
    fs::create_directory(dir / "folder");
  }
  // The braces fill InputPaths by position: presences, results, areas, save flag, coordinates.
  // Four of the five are strings, so a change of their order there would still compile here and
  // mix up the paths. `out` and `coordinates` are passed on as given, not joined to `dir`, which
  // lets a test give an empty or relative name.
  InputPaths Paths(const std::string& out, bool save, const std::string& coordinates) const {
    return {(dir / "p.csv").string(), out, (dir / "a.csv").string(), save, coordinates};
  }
  std::string In(const std::string& name) const { return (dir / name).string(); }

  testing::TempDir dir;
};

// The output paths are checked before any file is made; the input and
// existence tests come first, in their order.
TEST_F(InputChecksTest, OutputPathsThatCannotBeMadeAsNewFiles) {
  // The folder "nowhere" is never made, so the link points at nothing. fs::exists follows links
  // and would report false here; the refusal expected below needs a look at the link itself.
  fs::create_symlink(dir / "nowhere" / "target.csv", dir / "dangling.csv");
  struct Case {
    const char* tag;
    std::string out;
    bool save;
    std::string coordinates;
    std::string message;  // empty: the run may go on
    // Compared only when a refusal is expected; in the rows with an empty message it is a filler.
    Box focus;
  };
  // r.csv is never made, so "folder/../r.csv" must be matched to it by resolving the path: the
  // texts differ and there is no file to compare. The rows with `save` false pass a folder, or the
  // results path itself, as coordinates and still go through.
  const Case cases[] = {
      {"all well", In("r.csv"), true, In("c.csv"), "", Box::OutFile},
      {"relative name", "r-relative.csv", false, "", "", Box::OutFile},
      {"results a folder", In("folder"), false, "", "Output File " + In("folder") + " is a folder. Give a file name.",
       Box::OutFile},
      {"results in a missing folder", In("none/r.csv"), false, "",
       "The folder of Output File " + In("none/r.csv") + " does not exist. Please check.", Box::OutFile},
      {"results empty", "", false, "", "Output File has no name. Give a file name.", Box::OutFile},
      {"results a dangling link", In("dangling.csv"), false, "",
       "Output File " + In("dangling.csv") + " exists. Give a different name.", Box::OutFile},
      {"coordinates a folder", In("r.csv"), true, In("folder"),
       "Iteration file " + In("folder") + " is a folder. Give a file name.", Box::Coorfile},
      {"coordinates in a missing folder", In("r.csv"), true, In("none/c.csv"),
       "The folder of Iteration file " + In("none/c.csv") + " does not exist. Please check.", Box::Coorfile},
      {"coordinates not saved", In("r.csv"), false, In("folder"), "", Box::OutFile},
      {"same file", In("r.csv"), true, In("r.csv"),
       "Iteration file " + In("r.csv") + " is the Output File. Give a different name.", Box::Coorfile},
      {"same file by another name", In("r.csv"), true, In("folder/../r.csv"),
       "Iteration file " + In("folder/../r.csv") + " is the Output File. Give a different name.", Box::Coorfile},
      {"same name, not saved", In("r.csv"), false, In("r.csv"), "", Box::OutFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto refusal = CheckInputs(Paths(c.out, c.save, c.coordinates));
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, that is, when there is a
      // refusal to dereference.
      EXPECT_FALSE(refusal) << refusal->message;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, c.message);
    EXPECT_EQ(refusal->focus, c.focus);
  }
  // Checking must leave nothing behind: a check that tried a path by creating the file would leave
  // r.csv here.
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  EXPECT_FALSE(fs::exists(dir / "r.csv"));
}

TEST_F(InputChecksTest, TheGivenTestsComeFirst) {
  // A missing area file is named before the results path that is a folder.
  InputPaths paths = Paths(In("folder"), false, "");
  paths.thresholdName = In("missing.csv");
  EXPECT_EQ(CheckInputs(paths)->message, "Area-Dependent File do not exist. Please check.");
  testing::WriteFile(dir / "c.csv", "x\r\n");
  // An ordinary existing file gets the short message without its path, unlike the dangling link in
  // the table above.
  EXPECT_EQ(CheckInputs(Paths(In("r.csv"), true, In("c.csv")))->message,
            "Iteration file exists. Give a different name.");
}

// A run given its tables (a prepared map) has no input file to test: the
// outputs are tested all the same.
TEST_F(InputChecksTest, GivenTablesTestOnlyTheOutputs) {
  InputPaths paths = Paths(In("r.csv"), false, "");
  paths.flName = In("records.csv");
  paths.thresholdName = "/vsizip/maps.zip/model.tif";
  // Neither input path set above names a file the test made; with the flag unset, the input tests
  // would refuse the call before the outputs were reached.
  paths.tablesGiven = true;
  EXPECT_FALSE(CheckInputs(paths));
  // SetUp wrote p.csv, so here it stands in for a results file that already exists.
  paths.outFile = In("p.csv");
  EXPECT_EQ(CheckInputs(paths)->message, "Output File exists. Give a different name.");
}

// On this system a drive path would be a file of that name in the working
// folder: each path box refuses one, the coordinates only when saved, and a
// field check says the same.
TEST_F(InputChecksTest, WindowsPathsRefusedHere) {
  if constexpr (fs::path::preferred_separator == '\\') GTEST_SKIP() << "drive paths are this system's own";
  const std::string drive = R"(C:\D\Projects\Tallyfold\Testing files\Ren1.txt)";
  const std::string message = drive + " looks like a Windows path; give a path of this system.";
  InputPaths paths = Paths(drive, false, "");
  EXPECT_EQ(CheckInputs(paths)->message, message);
  EXPECT_EQ(CheckInputs(paths)->focus, Box::OutFile);
  paths = Paths(In("r.csv"), true, drive);
  EXPECT_EQ(CheckInputs(paths)->focus, Box::Coorfile);
  // The drive path stays in the coordinates; only the flag changes, and the refusal goes.
  paths.saveChecked = false;
  EXPECT_FALSE(CheckInputs(paths));
  // Two leading backslashes, a network share, count as a Windows path just as a drive letter does.
  paths.flName = R"(\\server\share\p.csv)";
  EXPECT_EQ(CheckInputs(paths)->focus, Box::FlName);
  // Near misses: the first has no slash after the colon, and the others do not begin with a drive
  // letter and colon.
  for (const char* other : {"C:relative.csv", "notes: C:\\x", "c.csv", "/home/u/C:/x.csv"}) {
    EXPECT_FALSE(ForeignPathMessage(other)) << other;
  }
  for (Box box : {Box::FlName, Box::ThresholdName, Box::OutFile, Box::Coorfile}) {
    // A lower-case letter and forward slashes are refused too.
    const auto complaint = CheckField(box, "d:/maps/a.csv", {});
    ASSERT_TRUE(complaint);
    EXPECT_EQ(complaint->message, "d:/maps/a.csv looks like a Windows path; give a path of this system.");
  }
}

}  // namespace
}  // namespace tallyfold::checks
