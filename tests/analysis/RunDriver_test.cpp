/*
 * Drives whole runs from CSV inputs to results, coordinates and RatioTable rows, and checks how
 * they end, what the user is told and which files stay. The fixture writes two small input files
 * and fills the boxes of a RecordingHost, which stands in for the window and keeps the messages,
 * captions and pointer changes it receives. Tests change a box or a file, call the run, then
 * compare the returned RunEnd with those records. The host's onPump hook acts between passes,
 * which is how a test changes a box or asks for a stop while a run is going.
 */
#include "analysis/RunDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/MemoryEngine.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "analysis/StoreEngine.h"
#include "common/NumberForms.h"
#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;
using analysis::RunEnd;

// Splits at CRLF and drops the line ends. Text that does not finish with CRLF fails the
// expectation below: "a\r\nb\r\n" gives "a" and "b" with start at 6, the size, while a last line
// without its end would leave start short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// Four classes of 4, 2, 1 and 1 cells and eight points, so that every share is
// exact: pass 0's curve runs (0, 0), (0.125, 0.125), (0.25, 0.5), (0.5, 0.75),
// (1, 1).
class RunDriverTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
    // Value is the class a point lies in: one point in class 4, three in class 3, two each in
    // classes 2 and 1. Adding classes from 4 down gives cell shares of 1/8, 2/8, 4/8 and 1 against
    // point shares of 1/8, 4/8, 6/8 and 1.
    testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,2\r\n7,1\r\n8,1\r\n");
    host.boxes = {{Box::FlName, (dir / "points.csv").string()},
                  {Box::ThresholdName, (dir / "areas.csv").string()},
                  {Box::TestPercent, "50"},
                  {Box::Iterations, "3"},
                  {Box::AUC, "0.5"},
                  {Box::OutFile, (dir / "Ren1.txt").string()},
                  {Box::Coorfile, (dir / "Coor1.txt").string()}};
  }

  // The seed is set again for each run, so that a test with several runs does not depend on the
  // clock.
  RunEnd Run() {
    host.seed = 7;
    return analysis::RunGenerate(state, host);
  }
  // Reads the file the box names at the time of the call, so it follows a test that changes the
  // name between runs.
  std::vector<std::string> Results() { return Lines(testing::ReadFile(host.boxes[Box::OutFile])); }
  long long Ratios() { return Count("SELECT count(*) FROM RatioTable"); }

  testing::RecordingHost host;
};

TEST_F(RunDriverTest, TheBoundGivesOnePassPerWholeNumberUpToIt) {
  struct Case {
    const char* bound;
    int passes;
  };
  // Passes count from 0 up to and including the bound, so 3 gives four and 2.5 gives passes 0, 1
  // and 2. A negative bound gives none, yet the run still ends as done with its header line. Text
  // that is no number acts like 0.
  const Case cases[] = {{"3", 4}, {"0", 1}, {"-1", 0}, {"2.5", 3}, {"many", 1}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    host.boxes[Box::Iterations] = c.bound;
    // A results file of its own for each case keeps the line count below to this run.
    host.boxes[Box::OutFile] = (dir / ("Ren" + std::to_string(++run) + ".txt")).string();
    host.messages.clear();
    host.busyPointers.clear();
    host.pumps = 0;

    EXPECT_EQ(Run(), RunEnd::Done);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Done!!"});
    EXPECT_EQ(state.currentIteration, c.passes);
    EXPECT_EQ(host.pumps, c.passes);
    const auto lines = Results();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.passes + 1));
    EXPECT_EQ(lines[0], "IterationNo,AUCatValue 0.5,AUCAt 0.5,Ratio");
    // The cases share one store, so a count equal to the passes also shows that the rows of the
    // run before are gone.
    EXPECT_EQ(Ratios(), c.passes);
    // Compacted (the busy pointer is CompactDB's) and reconnected.
    EXPECT_EQ(host.busyPointers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(state.dbConnection.IsOpen());
    EXPECT_EQ(host.drawGraphEnabled.back(), true);
    EXPECT_EQ(host.heights.back(), 6720);
  }
}

// The hook lowers the bound after pass 0. Pass 1 is still within it and runs, and pass 2 is not,
// which leaves a header and two lines. The bound therefore has to be read again during the run,
// not once at its start.
TEST_F(RunDriverTest, ABoundLoweredDuringTheRunEndsItAfterThePassInProgress) {
  host.boxes[Box::Iterations] = "1000";
  host.onPump = [](testing::RecordingHost& h) { h.boxes[Box::Iterations] = "1"; };
  EXPECT_EQ(Run(), RunEnd::Done);
  EXPECT_EQ(state.currentIteration, 2);
  EXPECT_EQ(Results().size(), 3u);
}

// Typed during the run, a bound ends it after the pass written last (passes an
// engine computed ahead are dropped); "Stop" ends it the same way, as
// stopped. The same for every engine and thread count.
TEST_F(RunDriverTest, ABoundLoweredOrAStopEndsTheRunAfterThePassWrittenLast) {
  struct Case {
    const char* name;
    const char* bound;  // typed after pass 2 is written
    bool stop;
    int passes;
    RunEnd end;
  };
  // Three passes, 0 to 2, are written when the change comes. Bound 5 lets the run go on to pass 5,
  // six in all. Bound 1 cannot take back what is written, so the count stays at three.
  const Case cases[] = {{"bound 5", "5", false, 6, RunEnd::Done},
                        {"bound 1, below the passes written", "1", false, 3, RunEnd::Done},
                        {"stop", "1000", true, 3, RunEnd::Stopped}};
  int run = 0;
  // Zero stands for RunGenerate; the other values are thread counts for a MemoryEngine.
  for (const unsigned threads : {0u, 1u, 8u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      host.boxes[Box::Iterations] = "1000";
      host.boxes[Box::OutFile] = (dir / ("Ren" + std::to_string(++run) + ".txt")).string();
      host.messages.clear();
      host.statuses.clear();
      host.pumps = 0;
      host.stopAfterPass = false;
      host.onPump = [&c](testing::RecordingHost& h) {
        // The host has counted the current pump by the time the hook runs, so 3 means that passes
        // 0, 1 and 2 are written.
        if (h.pumps != 3) return;
        h.boxes[Box::Iterations] = c.bound;
        h.stopAfterPass = c.stop;
      };
      host.seed = 7;
      analysis::MemoryEngine memory(threads);
      const RunEnd end =
          threads == 0 ? analysis::RunGenerate(state, host) : analysis::RunWithEngine(memory, state, host);
      EXPECT_EQ(end, c.end);
      EXPECT_EQ(state.currentIteration, c.passes);
      const auto lines = Results();
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.passes + 1));
      // The last line must belong to the last counted pass; a pass computed ahead and written
      // anyway would show here.
      EXPECT_TRUE(lines.back().starts_with(std::to_string(c.passes - 1) + ","));
      if (c.stop) {
        // The message gives the number of the last pass written, counted from 0, and the bound in
        // force.
        EXPECT_EQ(host.messages, std::vector<std::string>{"Stopped after pass 2 of 1000"});
        EXPECT_EQ(host.statuses.back(), "Stopped after pass 2 of 1000");
      } else {
        EXPECT_EQ(host.messages, std::vector<std::string>{"Done!!"});
      }
    }
  }
}

// A failed run says where in the status label, after its messages.
TEST_F(RunDriverTest, AFailedRunEndsTheStatusWithWhereItFailed) {
  host.boxes[Box::Iterations] = "10";
  // From pass 3 on no point reaches the threshold.
  host.onPump = [](testing::RecordingHost& h) {
    if (h.pumps == 3) h.boxes[Box::AUC] = "2";
  };
  EXPECT_EQ(Run(), RunEnd::Failed);
  EXPECT_EQ(host.statuses.back(), "Current Iteration no is 3\rFailed at pass 3");
  EXPECT_EQ(Results().size(), 4u);

  // The second run fails in the import, before any pass. Its caption still shows the 3 left by the
  // first run, because the count has not been set back at that point, so the added text has to say
  // that no pass was reached.
  host.onPump = nullptr;
  host.statuses.clear();
  testing::WriteFile(dir / "empty.csv", "");
  host.boxes[Box::FlName] = (dir / "empty.csv").string();
  host.boxes[Box::OutFile] = (dir / "Ren2.txt").string();
  EXPECT_EQ(Run(), RunEnd::Failed);
  EXPECT_EQ(host.statuses.back(), "Current Iteration no is 3\rFailed before pass 0");
}

TEST_F(RunDriverTest, CaptionsCountThePassesAndASecondRunStartsFromTheLastCount) {
  host.boxes[Box::Iterations] = "2";
  host.timeOfDay = "09:00:00";
  // The clock moves at the first pump, so the start time must be taken before it and the end time
  // after it.
  host.onPump = [](testing::RecordingHost& h) { h.timeOfDay = "09:00:07"; };
  ASSERT_EQ(Run(), RunEnd::Done);
  // Three passes give four captions: one with the count found at the start, then one after each
  // pass with the new count.
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"Current Iteration no is 0", "Current Iteration no is 1",
                                                     "Current Iteration no is 2", "Current Iteration no is 3",
                                                     "Start time09:00:00\rEnd time 09:00:07\rDone"}));

  host.statuses.clear();
  host.boxes[Box::OutFile] = (dir / "Ren2.txt").string();
  ASSERT_EQ(Run(), RunEnd::Done);
  ASSERT_GE(host.statuses.size(), 2u);
  // The first caption comes before the count is set back and so shows the 3 of the run before. The
  // next one follows pass 0 and shows 1.
  EXPECT_EQ(host.statuses[0], "Current Iteration no is 3");
  EXPECT_EQ(host.statuses[1], "Current Iteration no is 1");
}

TEST_F(RunDriverTest, AFailedImportShowsItsMessageThenTheFailureAndAnEmptyBox) {
  testing::WriteFile(dir / "empty.csv", "");
  host.boxes[Box::FlName] = (dir / "empty.csv").string();
  EXPECT_EQ(Run(), RunEnd::Failed);
  ASSERT_EQ(host.messages.size(), 3u);
  EXPECT_EQ(host.messages[0], "The file " + (dir / "empty.csv").string() + " is empty: it has no header line.");
  EXPECT_EQ(host.messages[1], "Error occured.!!! Exiting.");
  // The last box carries the failure's description. It is empty here because the import has
  // already shown its own message; compare the failures in a pass, which have their text in this
  // place.
  EXPECT_EQ(host.messages[2], "");
  EXPECT_TRUE(state.runFailed);
  EXPECT_TRUE(host.busyPointers.empty()) << "no compaction on the failure path";
  // The graph button is switched off once and not on again, since the run did not finish.
  EXPECT_EQ(host.drawGraphEnabled, std::vector<bool>{false});

  // The earlier failure does not end the next run.
  host.messages.clear();
  host.boxes[Box::FlName] = (dir / "points.csv").string();
  EXPECT_EQ(Run(), RunEnd::Done);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Done!!"});
  EXPECT_FALSE(state.runFailed);
}

TEST_F(RunDriverTest, AFileGoneAfterValidationShowsOneBox) {
  for (const Box box : {Box::FlName, Box::ThresholdName}) {
    SCOPED_TRACE(static_cast<int>(box));
    // The good name is put back at the end of the round, so that just one input is missing at a
    // time.
    const std::string kept = host.boxes[box];
    const std::string gone = (dir / "gone.csv").string();
    host.boxes[box] = gone;
    host.messages.clear();
    host.statuses.clear();
    EXPECT_EQ(Run(), RunEnd::FileMissing);
    EXPECT_EQ(host.messages, std::vector<std::string>{"File " + gone + " do not exists!! Please check....'"});
    // The flag must read false once the run has returned, so that the next run does not start as
    // one with a missing file.
    EXPECT_FALSE(state.fileMissing);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Current Iteration no is 0"});
    EXPECT_FALSE(fs::exists(host.boxes[Box::OutFile]));
    host.boxes[box] = kept;
  }
}

// The window height is set even though the run is refused, but no caption is shown, not even the
// starting one.
TEST_F(RunDriverTest, ARefusedRunSetsTheHeightAndShowsOneBox) {
  host.validates = false;
  EXPECT_EQ(Run(), RunEnd::Refused);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Please check given input values"});
  EXPECT_EQ(host.heights, std::vector<int>{6720});
  EXPECT_TRUE(host.statuses.empty());
}

TEST_F(RunDriverTest, TheSameFileForResultsAndCoordinatesFailsBeforeAnyLine) {
  const std::string results = (dir / "Ren1.txt").string();
  // The second spelling reaches the same file through "/./", so comparing the two names as text
  // would miss it.
  for (const std::string& coordinates : {results, dir.Path().string() + "/./Ren1.txt"}) {
    SCOPED_TRACE(coordinates);
    fs::remove(results);
    host.messages.clear();
    host.saveChecked = true;
    host.boxes[Box::Coorfile] = coordinates;
    EXPECT_EQ(Run(), RunEnd::Failed);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Error occured.!!! Exiting.",
                                                       "The coordinates file " + coordinates +
                                                           " is the results file: choose another name for one "
                                                           "of them."}));
    EXPECT_FALSE(fs::exists(results)) << "the run created it and wrote no results line";
  }
}

TEST_F(RunDriverTest, ARunEndingBeforeItsFirstResultsLineRemovesTheFilesItCreated) {
  host.saveChecked = true;
  struct Case {
    const char* name;
    std::function<void(testing::RecordingHost&)> prepare;
    std::string description;
  };
  const Case cases[] = {
      {"a failure in pass 0", [](testing::RecordingHost& h) { h.boxes[Box::AUC] = "2"; },
       "No presence point of iteration 0 reaches the sensitivity threshold 2"},
      {"a stop before pass 0", [](testing::RecordingHost& h) { h.stopReason = "Stopped by SIGTERM"; },
       "Stopped by SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a threshold of 2 in the box. Both settings are put back so that the
    // second case ends for its own reason.
    host.boxes[Box::AUC] = "0.5";
    host.messages.clear();
    host.stopReason.reset();
    c.prepare(host);
    EXPECT_EQ(Run(), RunEnd::Failed);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0], "Error occured.!!! Exiting.");
    EXPECT_TRUE(host.messages[1].starts_with(c.description)) << host.messages[1];
    // All runs in this test use the same two file names, so a file left by one case would be there
    // when the next begins.
    EXPECT_FALSE(fs::exists(host.boxes[Box::OutFile]));
    EXPECT_FALSE(fs::exists(host.boxes[Box::Coorfile]));
  }
  // Nothing is left that would refuse the next run.
  host.stopReason.reset();
  host.boxes[Box::AUC] = "0.5";
  EXPECT_EQ(Run(), RunEnd::Done);
}

// A stopReason ends the run as Failed with the reason as its description, unlike stopAfterPass,
// which ends it as Stopped. Set at the second pump, it keeps passes 0 and 1: a header, two lines
// and two rows.
TEST_F(RunDriverTest, AStopAfterAPassKeepsItsLinesAndEndsBeforeTheNext) {
  host.boxes[Box::Iterations] = "1000";
  host.onPump = [](testing::RecordingHost& h) {
    if (h.pumps == 2) h.stopReason = "Stopped by SIGINT";
  };
  EXPECT_EQ(Run(), RunEnd::Failed);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"Error occured.!!! Exiting.", "Stopped by SIGINT"}));
  EXPECT_EQ(Results().size(), 3u);
  EXPECT_EQ(Ratios(), 2);
}

TEST_F(RunDriverTest, AnOutputNamingAFileOfTheStoreIsRefusedBeforeAnythingRuns) {
  const std::string store = state.StorePath().string();
  const std::string folder = state.StorePath().parent_path().string();
  // The names cover the store itself, the side files SQLite can keep next to it, the lock file,
  // ttt.mdb in the same folder, and a journal name spelled through "/./".
  for (const std::string& name : {store, store + "-wal", store + "-shm", store + "-journal", store + ".lock",
                                  folder + "/ttt.mdb", folder + "/./" + state.storeFileName + "-journal"}) {
    for (const Box box : {Box::OutFile, Box::Coorfile}) {
      SCOPED_TRACE(name + (box == Box::OutFile ? " as results" : " as coordinates"));
      host.saveChecked = true;
      host.messages.clear();
      host.statuses.clear();
      // Both boxes get harmless names first, so that the one replaced below is the sole reason for
      // the refusal.
      host.boxes[Box::OutFile] = (dir / "Ren1.txt").string();
      host.boxes[Box::Coorfile] = (dir / "Coor1.txt").string();
      host.boxes[box] = name;
      EXPECT_EQ(Run(), RunEnd::Refused);
      std::string refusal = box == Box::OutFile ? "The results file " : "The coordinates file ";
      refusal += name;
      refusal += " is a file of the working store ";
      refusal += store;
      refusal += ": give a different name.";
      EXPECT_EQ(host.messages, (std::vector<std::string>{refusal, "Please check given input values"}));
      EXPECT_TRUE(host.statuses.empty()) << "no import ran";
      EXPECT_FALSE(fs::exists(host.boxes[box == Box::OutFile ? Box::Coorfile : Box::OutFile]));
      // Of these names the store alone may exist afterwards: the refused run must neither remove
      // it nor create any of the others.
      EXPECT_EQ(fs::exists(name), name == store);
    }
  }
}

// Pass 0's block of ten passes' coordinates (pass numbers of one digit) is
// the estimate, tried one byte short of it and at it, on either engine.
TEST_F(RunDriverTest, CoordinatesBeyondTheFreeSpaceAreRefusedBeforeAnyIsWritten) {
  host.saveChecked = true;
  // Bound 9 means ten passes, 0 to 9, which is the count the refusal names.
  host.boxes[Box::Iterations] = "9";

  struct Case {
    const char* engine;
    std::function<RunEnd()> run;
  };
  analysis::MemoryEngine oneThread(1);
  analysis::MemoryEngine fourThreads(4);
  const Case cases[] = {
      {"store", [&] { return Run(); }},
      {"memory", [&] { return analysis::RunWithEngine(oneThread, state, host); }},
      {"memory x4", [&] { return analysis::RunWithEngine(fourThreads, state, host); }},
  };
  std::uintmax_t free = 0;
  // The probe answers with the variable free, captured by reference, so assigning to it changes
  // what the next run is told. It also checks that the folder asked about is the one holding the
  // coordinates file.
  analysis::SetFreeSpaceProbe([&](const fs::path& folder) {
    EXPECT_EQ(folder, dir.Path());
    return std::optional<std::uintmax_t>(free);
  });
  int file = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    // Not room for ten blocks of a line per class; room for far more.
    for (const std::uintmax_t offered : {std::uintmax_t{100}, std::uintmax_t{1} << 30}) {
      free = offered;
      host.messages.clear();
      ++file;
      host.boxes[Box::OutFile] = (dir / ("Ren" + std::to_string(file) + ".txt")).string();
      host.boxes[Box::Coorfile] = (dir / ("Coor" + std::to_string(file) + ".txt")).string();
      if (offered == 100) {
        EXPECT_EQ(c.run(), RunEnd::Refused);
        // This refusal stands alone, without the general box about the input values that follows a
        // bad file name.
        ASSERT_EQ(host.messages.size(), 1u);
        const std::string& refusal = host.messages[0];
        EXPECT_EQ(refusal.rfind("The coordinates of 10 passes would need ", 0), 0u) << refusal;
        // Units are decimal: 100 bytes are 0.0001 MB, and fewer digits would show the space as
        // zero.
        EXPECT_NE(refusal.find("; the folder has 0.0001 MB free. Save fewer passes or none."), std::string::npos)
            << refusal;
        EXPECT_FALSE(fs::exists(host.boxes[Box::OutFile]));
        EXPECT_FALSE(fs::exists(host.boxes[Box::Coorfile]));
      } else {
        EXPECT_EQ(c.run(), RunEnd::Done);
      }
    }
  }
  // The need at the class bound, pass 0's figure when it is smaller, and
  // the free space, in one unit with the digits that tell need and free apart.
  struct Figures {
    // The number of passes, then the bytes of one pass at the class bound and at pass 0's size.
    double passes, most, first;
    std::uintmax_t free;
    const char* message;
  };
  // 1001 passes of 12.7e6 bytes are about 12.7 GB; equal figures leave out the part in brackets.
  // In the second case the bound gives 4,304,300 bytes and pass 0's size 200,200. In the third,
  // 4,194,400 is needed and 4,194,304 is free: these look alike down to 4.194, so four decimals
  // are shown.
  const Figures figures[] = {
      {1001, 12.7e6, 12.7e6, 5'000'000'000,
       "The coordinates of 1001 passes would need about 12.7 GB; the folder has 5.0 GB free. Save fewer passes or "
       "none."},
      {1001, 4.3e3, 2e2, 4'194'304,
       "The coordinates of 1001 passes would need up to about 4.3 MB (a pass can have a line for every class; about "
       "0.2 MB at pass 0's size); the folder has 4.2 MB free. Save fewer passes or none."},
      {1000, 4194.4, 4194.4, 4'194'304,
       "The coordinates of 1000 passes would need about 4.1944 MB; the folder has 4.1943 MB free. Save fewer passes "
       "or none."},
  };
  for (const Figures& f : figures) {
    free = f.free;
    EXPECT_EQ(analysis::CoordinatesSpaceRefusal(dir / "c.txt", f.passes, f.most, f.first), f.message);
  }
  free = 5'000'000'000;
  // 1000 passes of 5e6 bytes need exactly the 5e9 that are free. A need equal to the space is
  // accepted.
  EXPECT_EQ(analysis::CoordinatesSpaceRefusal(dir / "c.txt", 1000, 5e6, 1e6), std::nullopt);
  // The probe refers to locals of this test, so it has to be taken away before they go out of
  // scope.
  analysis::SetFreeSpaceProbe({});
}

TEST_F(RunDriverTest, AFailureMidRunKeepsTheFinishedPasses) {
  host.saveChecked = true;
  // From pass 1 on no point reaches the threshold.
  host.onPump = [](testing::RecordingHost& h) { h.boxes[Box::AUC] = "2"; };
  EXPECT_EQ(Run(), RunEnd::Failed);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0], "Error occured.!!! Exiting.");
  EXPECT_EQ(host.messages[1], "No presence point of iteration 1 reaches the sensitivity threshold 2");

  const auto lines = Results();
  ASSERT_EQ(lines.size(), 2u);
  // The header keeps the 0.5 it was written with, although the box has held 2 since pass 0.
  EXPECT_EQ(lines[0], "IterationNo,AUCatValue 0.5,AUCAt 0.5,Ratio");
  EXPECT_TRUE(lines[1].starts_with("0,"));
  EXPECT_EQ(Lines(testing::ReadFile(host.boxes[Box::Coorfile])).front(), "IterationNo, Xcor, Ycor");
  EXPECT_EQ(Ratios(), 1);
  // Together with the total above, this shows that the one row belongs to the finished pass and
  // that the failed pass 1 left none.
  EXPECT_EQ(Count("SELECT count(*) FROM RatioTable WHERE IterationNo = 0"), 1);
  EXPECT_EQ(state.currentIteration, 1);
  EXPECT_TRUE(host.busyPointers.empty());
  EXPECT_EQ(host.drawGraphEnabled, std::vector<bool>{false});
}

// A sensitivity the sample reaches exactly is the threshold's own point: the
// share of whole counts, not a sum of rounded per-class shares, which falls
// just short of it (nine shares of 0.1 are not 0.9; three thirds are not 1).
TEST_F(RunDriverTest, ASensitivityEqualToTheThresholdReachesIt) {
  struct Case {
    const char* name;
    std::string areas;
    std::string points;
    const char* threshold;
    std::vector<std::string> block;
  };
  std::string tenClasses = "Class,Pixels\r\n";
  std::string eightyPoints = "Id,Value\r\n";
  for (int c = 1; c <= 10; ++c) {
    tenClasses += std::to_string(c) + ",10\r\n";
    for (int i = 0; i < 8; ++i) eightyPoints += "0," + std::to_string(c) + "\r\n";
  }
  // In the first case nine classes hold 72 of 80 points and 90 of 100 cells, so the curve has a
  // point at exactly (0.9, 0.9). The cut falls on it, which is why the line appears twice. A share
  // just below 0.9 would move the first point on to (1, 1). In the second, three of four cells
  // hold all the points, giving (0.75, 1), and class 0 adds the last cell.
  const std::vector<Case> cases = {
      {"72 of 80 points at threshold 0.9",
       tenClasses,
       eightyPoints,
       "0.9",
       {"IterationNo, Xcor, Ycor", "0,0.9, 0.9 ", "0,0.9, 0.9 ", "0,1, 1 "}},
      {"three points in three classes at threshold 1",
       "Class,Pixels\r\n0,1\r\n1,1\r\n2,1\r\n3,1\r\n",
       "Id,Value\r\n1,1\r\n2,2\r\n3,3\r\n",
       "1",
       {"IterationNo, Xcor, Ycor", "0,0.75, 1 ", "0,0.75, 1 ", "0,1, 1 "}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    testing::WriteFile(dir / "areas.csv", c.areas);
    testing::WriteFile(dir / "points.csv", c.points);
    // Bound 0 runs pass 0 alone, so the coordinates file holds a single block to compare.
    host.boxes[Box::Iterations] = "0";
    host.boxes[Box::AUC] = c.threshold;
    host.boxes[Box::OutFile] = (dir / ("Ren" + std::to_string(run) + ".txt")).string();
    host.boxes[Box::Coorfile] = (dir / ("Coor" + std::to_string(run) + ".txt")).string();
    host.saveChecked = true;
    host.messages.clear();
    EXPECT_EQ(Run(), RunEnd::Done);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Done!!"});
    EXPECT_EQ(Lines(testing::ReadFile(host.boxes[Box::Coorfile])), c.block);
  }
}

}  // namespace
}  // namespace tallyfold

namespace tallyfold {
namespace {

TEST_F(RunDriverTest, TheRecordHoldsEveryRatioAndPassZerosCurve) {
  analysis::RunRecord record;
  host.seed = 7;
  // RunGenerate is called directly because the fixture's Run passes no record, so the seed is set
  // here as well.
  ASSERT_EQ(analysis::RunGenerate(state, host, &record), RunEnd::Done);
  EXPECT_EQ(record.points, 8);
  EXPECT_EQ(record.classes, 4);
  EXPECT_EQ(record.threshold, 0.5);
  ASSERT_EQ(record.ratios.size(), 4u);
  const auto lines = Results();
  EXPECT_EQ(lines[1], "0," + NumberText(record.firstPass->modelArea) + "," + NumberText(record.firstPass->randomArea) +
                          "," + NumberText(record.ratios[0]));
  // Every pass's areas, as its results line writes them.
  ASSERT_EQ(record.modelAreas.size(), 4u);
  ASSERT_EQ(record.randomAreas.size(), 4u);
  for (std::size_t pass = 0; pass < 4; ++pass) {
    EXPECT_EQ(lines[pass + 1], NumberText(static_cast<std::int32_t>(pass)) + "," + NumberText(record.modelAreas[pass]) +
                                   "," + NumberText(record.randomAreas[pass]) + "," + NumberText(record.ratios[pass]));
  }
  // The points run from class 1 to class 4 and then the origin, so from (1, 1) downwards. All
  // values are multiples of 1/8, which a double holds exactly, so plain equality works.
  const std::vector<analysis::Point> curve = {{1, 1}, {0.5, 0.75}, {0.25, 0.5}, {0.125, 0.125}, {0, 0}};
  EXPECT_EQ(record.firstCurve, curve);
}

}  // namespace
}  // namespace tallyfold
