// Both engines, side by side on the same inputs: the memory engine must write
// the store engine's bytes, show its messages and hand its fronts the same
// record, for every case, seed and thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/ExactEngine.h"
#include "analysis/MemoryEngine.h"
#include "analysis/MemoryRun.h"
#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "analysis/StoreEngine.h"
#include "analysis/StoredMemoryEngine.h"
#include "import/InputReader.h"
#include "support/RecordingHost.h"
#include "support/StoreRows.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

namespace fs = std::filesystem;

// Marks an input whose file Run() does not write. An empty string cannot serve for this, as it
// stands for a file of zero bytes, which is a case of its own.
constexpr const char* kMissing = "(no file)";

// One case for the engines. The settings are texts because they go into the host's boxes as typed,
// so a value such as "2.5" or "-1" passes through the run's own parsing. A case lists fields from
// the front and takes the defaults for the rest.
struct Inputs {
  std::string name;
  std::string areas;  // file bytes; kMissing leaves the file out
  std::string points;
  std::string percent = "50";
  std::string iterations = "6";
  std::string threshold = "0.95";
  // How the run ends, so that a case cannot pass by failing for both engines
  // early; the sweep does not say.
  std::optional<RunEnd> end = RunEnd::Done;
};

// What one run leaves behind. The files' contents are copied in, because Run() deletes the files
// before it returns.
struct Outcome {
  RunEnd end = RunEnd::Failed;
  std::vector<std::string> messages;
  std::vector<std::string> statuses;
  std::string results;
  std::string coordinates;
  RunRecord record;
};

// Takes the store engine's outcome as the reference. Numbers are compared exactly, not within a
// tolerance, so the memory engine has to reach the same doubles and not just the same printed
// text.
void ExpectSame(const Outcome& store, const Outcome& memory, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(memory.end, store.end);
  EXPECT_EQ(memory.messages, store.messages);
  EXPECT_EQ(memory.statuses, store.statuses);
  EXPECT_EQ(memory.results, store.results);
  EXPECT_EQ(memory.coordinates, store.coordinates);
  const RunRecord& a = store.record;
  const RunRecord& b = memory.record;
  EXPECT_EQ(b.points, a.points);
  EXPECT_EQ(b.classes, a.classes);
  EXPECT_EQ(b.threshold, a.threshold);
  EXPECT_EQ(b.ratios, a.ratios);
  EXPECT_EQ(b.firstCurve, a.firstCurve);
  // An ASSERT leaves this function on a mismatch, so the block below never reads a first pass that
  // one side lacks. When neither run has one, nothing is left to compare.
  ASSERT_EQ(b.firstPass.has_value(), a.firstPass.has_value());
  if (a.firstPass) {
    EXPECT_EQ(b.firstPass->threshold, a.firstPass->threshold);
    EXPECT_EQ(b.firstPass->crossingX, a.firstPass->crossingX);
    EXPECT_EQ(b.firstPass->firstPoint, a.firstPass->firstPoint);
    EXPECT_EQ(b.firstPass->walkPoints, a.firstPass->walkPoints);
    EXPECT_EQ(b.firstPass->modelArea, a.firstPass->modelArea);
    EXPECT_EQ(b.firstPass->randomArea, a.firstPass->randomArea);
  }
}

// The store engine works in the fixture's store, which lasts for the whole test, while Run() gives
// the other engines a new state for each run.
class EngineDifferentialTest : public testing::StoreTest {
 protected:
  // One run; threads 0 runs the store engine, `exact` the exact engine. The
  // files' names are the same for every engine, as the messages name them.
  Outcome Run(const Inputs& in, std::uint64_t seed, unsigned threads, bool exact = false) {
    // The number changes once per comparison, not per run. The engines under comparison thus see
    // the same paths, and messages that name a file can be compared as they are.
    const std::string tag = std::to_string(compares_);
    const fs::path areas = dir / ("areas" + tag + ".csv");
    const fs::path points = dir / ("points" + tag + ".csv");
    const fs::path results = dir / ("results" + tag + ".txt");
    const fs::path coordinates = dir / ("coordinates" + tag + ".txt");
    if (in.areas != kMissing) testing::WriteFile(areas, in.areas);
    if (in.points != kMissing) testing::WriteFile(points, in.points);

    testing::RecordingHost host;
    // Has the runs write the coordinates file too, so that both output files can be compared.
    host.saveChecked = true;
    host.seed = seed;
    host.boxes = {{Box::FlName, points.string()},
                  {Box::ThresholdName, areas.string()},
                  {Box::TestPercent, in.percent},
                  {Box::Iterations, in.iterations},
                  {Box::AUC, in.threshold},
                  {Box::OutFile, results.string()},
                  {Box::Coorfile, coordinates.string()}};
    Outcome outcome;
    // The exact engine is chosen first, so the thread count has no effect when `exact` is set.
    if (exact) {
      MainWindowState exactState;
      ExactEngine engine(in.threshold);
      outcome.end = RunWithEngine(engine, exactState, host, &outcome.record);
    } else if (threads == 0) {
      // The fixture's state still holds the values of the previous store run, so they are reset
      // here; the other branches start from a new state.
      state.presenceCount = 0;
      state.currentIteration = 0;
      outcome.end = RunGenerate(state, host, &outcome.record);
    } else {
      StoreState memoryState;
      MemoryEngine engine(threads);
      outcome.end = RunWithEngine(engine, memoryState, host, &outcome.record);
    }
    outcome.messages = host.messages;
    outcome.statuses = host.statuses;
    outcome.results = testing::ReadFile(results);
    outcome.coordinates = testing::ReadFile(coordinates);
    // The next engine uses the same names, and a run refuses an output file that exists already,
    // so the files have to go. The error code keeps a failed removal from throwing.
    std::error_code ec;
    for (const fs::path& file : {areas, points, results, coordinates}) fs::remove(file, ec);
    return outcome;
  }

  // Runs the store engine once and holds the memory engine to it with one thread and with eight.
  // The store's end is returned so that the sweep can count the finished runs.
  RunEnd Compare(const Inputs& in, std::uint64_t seed) {
    ++compares_;
    const Outcome store = Run(in, seed, 0);
    // Cases of the sweep carry no expected end and skip this check; they are still compared
    // between the engines.
    if (in.end) {
      EXPECT_EQ(store.end, *in.end) << in.name << ": " << ::testing::PrintToString(store.messages);
    }
    for (const unsigned threads : {1u, 8u}) {
      ExpectSame(store, Run(in, seed, threads),
                 in.name + ", seed " + std::to_string(seed) + ", threads " + std::to_string(threads));
    }
    return store.end;
  }

  // The exact engine against the memory engine: the same ends and messages,
  // every ratio within 1e-12 relative.
  RunEnd CompareExact(const Inputs& in, std::uint64_t seed) {
    // The memory engine is the reference here. Compare() ties it to the store engine on the same
    // cases, so the store engine need not run again.
    ++compares_;
    const Outcome memory = Run(in, seed, 1);
    const Outcome exact = Run(in, seed, 1, true);
    SCOPED_TRACE(in.name + ", seed " + std::to_string(seed));
    EXPECT_EQ(exact.end, memory.end);
    EXPECT_EQ(exact.messages, memory.messages);
    EXPECT_EQ(exact.statuses, memory.statuses);
    // Ratios may differ in their last digits, and so may their text, so the results are compared
    // by number of lines and the values are taken from the record.
    EXPECT_EQ(std::count(exact.results.begin(), exact.results.end(), '\n'),
              std::count(memory.results.begin(), memory.results.end(), '\n'));
    EXPECT_EQ(exact.record.ratios.size(), memory.record.ratios.size());
    // The size check above does not stop the test, so the loop is bounded by the shorter list.
    for (std::size_t i = 0; i < std::min(exact.record.ratios.size(), memory.record.ratios.size()); ++i) {
      const double a = exact.record.ratios[i];
      const double b = memory.record.ratios[i];
      // The tolerance scales with the memory engine's ratio: at 1.5 a difference of 1.5e-12
      // passes, and at 0 the two must be equal.
      EXPECT_LE(std::fabs(a - b), 1e-12 * std::fabs(b)) << "pass " << i << ": " << a << " and " << b;
    }
    EXPECT_EQ(exact.record.points, memory.record.points);
    EXPECT_EQ(exact.record.fullArea.has_value(), memory.record.fullArea.has_value());
    if (exact.record.fullArea && memory.record.fullArea) {
      // This tolerance is absolute, unlike the one for the ratios.
      EXPECT_NEAR(*exact.record.fullArea, *memory.record.fullArea, 1e-12);
    }
    return memory.end;
  }

  // Raised at the start of each comparison; Run() builds its file names from it.
  int compares_ = 0;
};

// Ends each line with CR LF, the last one included. An empty list gives a file with just its
// header, which the header-only cases use.
std::string Lines(const std::string& header, const std::vector<std::string>& lines) {
  std::string text = header + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Areas(const std::vector<std::string>& lines) { return Lines("Class,Pixels", lines); }
// Numbers the points from 1 in the first column: the values "4" and "3" become the lines "1,4" and
// "2,3".
std::string Points(const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < values.size(); ++i) lines.push_back(std::to_string(i + 1) + "," + values[i]);
  return Lines("Id,Value", lines);
}

std::vector<Inputs> TableOfCases() {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  const std::string exampleAreas = testing::ReadFile(examples + "/areas.csv");
  const std::string examplePoints = testing::ReadFile(examples + "/presences.csv");
  // The 8 pixels of these classes give map shares, from class 4 down to class 1, of 1/8, 2/8, 4/8
  // and 1. The points in `eight` reach 1/8, 4/8, 6/8 and 1 at the same classes.
  const std::string steps = Areas({"1,4", "2,2", "3,1", "4,1"});
  const std::string eight = Points({"4", "3", "3", "3", "2", "2", "1", "1"});
  // The fields after the points are percent, iterations, threshold and end. A case that is meant
  // to fail has to spell out all of them, since the end comes last and defaults to Done.
  return {
      {"the example pair", exampleAreas, examplePoints},
      {"ties", steps, Points({"3", "3", "3", "3", "3", "2", "2", "4"})},
      {"zero-pixel classes", Areas({"0,5", "1,0", "2,3", "3,0", "4,2", "5,0"}), Points({"1", "2", "3", "4", "5", "5"})},
      {"negative classes", Areas({"-5,3", "-3,2", "0,4", "2,1"}), Points({"-5", "-3", "0", "2", "2", "-1"})},
      {"repeated class rows", Areas({"1,2", "2,3", "2,1", "3,4", "1,1"}), Points({"1", "2", "2", "3", "3"})},
      {"one class", Areas({"7,10"}), Points({"7", "7", "7"})},
      {"one point", steps, Points({"3"}), "100"},
      {"presence values below and above every class", steps, Points({"0", "9", "2", "3", "-4", "4", "2", "3"}), "100",
       "6", "0.3"},
      {"fractional pixels", Areas({"1,0.1", "2,0.2", "3,0.3", "4,0.7"}), eight},
      // The sums over one class's rows differ in the last bit in any other
      // order than the file's: 0.25 + 0.1 + 0.2 + 0.3 is not 0.25 + 0.3 + 0.2 + 0.1.
      {"fractional pixels of one class on several rows", Areas({"3,0.25", "2,0.1", "1,0.5", "2,0.2", "2,0.3", "4,0"}),
       eight},
      {"threshold 0", steps, eight, "50", "6", "0"},
      {"threshold 1", Areas({"0,1", "1,4", "2,2", "3,1", "4,1"}), eight, "50", "6", "1"},
      {"1 percent", exampleAreas, examplePoints, "1"},
      {"100 percent", steps, eight, "100"},
      {"more than every point", steps, eight, "150"},
      {"an empty sample at threshold 0", steps, Points({"2"}), "50", "3", "0"},
      {"no pass", steps, eight, "50", "-1"},
      {"a bound of 2.5", steps, eight, "50", "2.5"},
      // The failures.
      {"an empty sample reaches no threshold", steps, Points({"2"}), "50", "3", "0.5", RunEnd::Failed},
      {"no point reaches the threshold", steps, eight, "50", "3", "1.5", RunEnd::Failed},
      {"header-only areas", Areas({}), eight, "50", "6", "0.95", RunEnd::Failed},
      {"header-only both", Areas({}), Points({}), "50", "6", "0.95", RunEnd::Failed},
      {"a presences file without points", steps, Points({}), "50", "6", "0.95", RunEnd::Failed},
      // Refused by the reader; it was the one way to a zero slope (with a
      // negative threshold), which the curve cannot otherwise have.
      {"a negative pixel count", Areas({"1,30", "2,0", "3,-10"}), Points({"1", "1"}), "50", "3", "-0.5",
       RunEnd::Failed},
      {"zero random area", Areas({"1,1", "2,1", "3,1"}), Points({"1", "2", "3"}), "50", "3", "1", RunEnd::Failed},
      {"zero pixels in all", Areas({"1,0", "2,0"}), eight, "50", "6", "0.95", RunEnd::Failed},
      {"a class value out of range", Areas({"1,4", "3e10,2"}), eight, "50", "6", "0.95", RunEnd::Failed},
      {"a missing areas file", kMissing, eight, "50", "6", "0.95", RunEnd::FileMissing},
      {"a presences file of zero bytes", steps, "", "50", "6", "0.95", RunEnd::Failed},
      {"a presences file with a lone CR", steps, "\r", "50", "6", "0.95", RunEnd::Failed},
  };
}

TEST_F(EngineDifferentialTest, TheTableOfCases) {
  for (const Inputs& in : TableOfCases()) {
    // The seed decides which points are drawn, so several seeds put different samples of the same
    // input before the engines.
    for (const std::uint64_t seed : {1u, 2u, 3u}) Compare(in, seed);
  }
}

// A few hundred small random pairs: sparse and repeated classes, zero and
// fractional pixel counts, points outside the classes, every threshold form.
// Each with the seed of its run.
std::vector<std::pair<Inputs, std::uint64_t>> SweepOfPairs() {
  // The fixed seed repeats the same pairs with the same standard library; another library's
  // distribution may turn the same random numbers into other pairs. An added or removed draw
  // changes the pairs that follow it.
  std::mt19937_64 random(20261222);
  const std::vector<std::string> percents = {"1", "30", "50", "100", "150"};
  const std::vector<std::string> thresholds = {"0", "0.3", "0.5", "0.9", "0.95", "1"};
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::vector<std::pair<Inputs, std::uint64_t>> pairs;
  for (int pair = 0; pair < 300; ++pair) {
    std::vector<std::string> areas;
    const int classes = pick(1, 12);
    for (int c = 0; c < classes; ++c) {
      const int pixels = pick(0, 9);
      // About one count in five gets half a pixel, so a line reads "7,3" or "7,3.5". Classes are
      // drawn independently and can repeat or come in any order.
      areas.push_back(std::to_string(pick(-5, 20)) + "," + std::to_string(pixels) + (pick(0, 4) == 0 ? ".5" : ""));
    }
    std::vector<std::string> points;
    const int count = pick(1, 15);
    points.reserve(count);
    // The range reaches one below and two above the classes' own range of -5 to 20, so some points
    // can lie outside every class of the map.
    for (int p = 0; p < count; ++p) points.push_back(std::to_string(pick(-6, 22)));
    // Braced initialisation evaluates its values from left to right, so the percent is drawn
    // before the threshold. The end stays open because a random pair may well fail.
    Inputs in{"pair " + std::to_string(pair),
              Areas(areas),
              Points(points),
              percents[pick(0, static_cast<int>(percents.size()) - 1)],
              "4",
              thresholds[pick(0, static_cast<int>(thresholds.size()) - 1)],
              std::nullopt};
    const auto seed = static_cast<std::uint64_t>(pick(0, 1 << 30));
    pairs.emplace_back(std::move(in), seed);
  }
  return pairs;
}

TEST_F(EngineDifferentialTest, ASweepOfSmallRandomPairs) {
  int done = 0;
  for (const auto& [in, seed] : SweepOfPairs()) {
    // The comparison runs for failing pairs too; the count guards against a sweep in which hardly
    // a pair gets as far as writing results.
    if (Compare(in, seed) == RunEnd::Done) ++done;
  }
  // Most pairs run to the end; the rest fail in the ways the table covers.
  EXPECT_GT(done, 100);
}

// The exact engine on every case above: its ratios are the exact ones rounded
// once, the memory engine's a sum of rounded shares.
TEST_F(EngineDifferentialTest, TheExactEnginesRatiosAgreeWithinOnePartIn10To12) {
  int done = 0;
  for (const Inputs& in : TableOfCases()) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) CompareExact(in, seed);
  }
  // SweepOfPairs() starts its generator anew on each call, so these are the same pairs and seeds
  // as in the sweep above.
  for (const auto& [in, seed] : SweepOfPairs()) {
    if (CompareExact(in, seed) == RunEnd::Done) ++done;
  }
  EXPECT_GT(done, 100);
}

// The window's engine leaves the store as the store engine does, table by
// table, for a done run and for one stopped after pass 2, written anew or
// into the store; a second run over the first one's rows changes nothing of
// that.
TEST_F(EngineDifferentialTest, TheWindowsEngineLeavesTheStoreEnginesTables) {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  const std::string steps = Areas({"1,4", "2,2", "3,1", "4,1"});
  const std::string eight = Points({"4", "3", "3", "3", "2", "2", "1", "1"});
  const std::vector<Inputs> cases = {
      {"the example pair", testing::ReadFile(examples + "/areas.csv"), testing::ReadFile(examples + "/presences.csv")},
      {"negative classes", Areas({"-5,3", "-3,2", "0,4", "2,1"}), Points({"-5", "-3", "0", "2", "2", "-1"})},
      {"repeated class rows", Areas({"1,2", "2,3", "2,1", "3,4", "1,1"}), Points({"1", "2", "2", "3", "3"})},
      {"presence values below and above every class", steps, Points({"0", "9", "2", "3", "-4", "4", "2", "3"}), "100",
       "6", "0.3"},
      {"fractional pixels", Areas({"1,0.1", "2,0.2", "3,0.3", "4,0.7"}), eight},
      {"an empty sample at threshold 0", steps, Points({"2"}), "50", "3", "0"},
      {"no pass", steps, eight, "50", "-1"},
  };
  // The second store has a folder of its own, so each engine fills its own store and the two can
  // be compared row by row. The folder is set before StorePath() is used to create and open the
  // file.
  testing::TempDir other;
  StoreState memoryState;
  memoryState.storeFolder = other.Path();
  store::CreateStoreFile(memoryState.StorePath());
  memoryState.dbConnection = store::Connection::Open(memoryState.StorePath());
  // Makes each results name new. These files stay until the test ends, and a name used twice would
  // have the run refused.
  int run = 0;
  // A table of the window's store's own sends its runs the store engine's
  // way: the rows into the store, then the compaction.
  for (const bool ownTable : {false, true}) {
    // The table is created once and stays, so the round without it has to come first.
    if (ownTable) memoryState.dbConnection.Execute("CREATE TABLE Notes (Text)");
    for (const Inputs& in : cases) {
      // Neither store is emptied between runs, so each run starts over the rows of the one before,
      // and rows left from a longer run would show up in the comparison.
      for (const bool stop : {false, true}) {
        // The stopped run on several threads, which compute passes ahead.
        for (const unsigned threads : {stop ? 8u : 1u}) {
          SCOPED_TRACE(in.name + (stop ? ", stopped" : "") + ", threads " + std::to_string(threads) +
                       (ownTable ? ", a table of its own" : ""));
          testing::WriteFile(dir / "areas.csv", in.areas);
          testing::WriteFile(dir / "points.csv", in.points);
          auto host = [&](const std::string& tag) {
            testing::RecordingHost h;
            h.seed = 11;
            // No coordinates file is written here; this test compares the stores and not the
            // output files.
            h.saveChecked = false;
            h.boxes = {{Box::FlName, (dir / "points.csv").string()},
                       {Box::ThresholdName, (dir / "areas.csv").string()},
                       {Box::TestPercent, in.percent},
                       {Box::Iterations, in.iterations},
                       {Box::AUC, in.threshold},
                       {Box::OutFile, (dir / (tag + std::to_string(++run) + ".txt")).string()}};
            // Asks for the stop at the third pump. Passes count from 0, so this is the one that
            // belongs to pass 2, and it falls within the default of 6 iterations.
            if (stop) h.onPump = [](testing::RecordingHost& self) { self.stopAfterPass = self.pumps == 3; };
            return h;
          };
          testing::RecordingHost storeHost = host("store");
          const RunEnd storeEnd = RunGenerate(state, storeHost);
          testing::RecordingHost memoryHost = host("memory");
          // The engine is new for each run, but the connection is not, so what carries over from
          // run to run is the store's contents.
          StoredMemoryEngine engine(memoryState.dbConnection, threads);
          EXPECT_EQ(RunWithEngine(engine, memoryState, memoryHost), storeEnd);
          EXPECT_EQ(memoryHost.messages, storeHost.messages);
          EXPECT_EQ(testing::StoreRows(memoryState.dbConnection), testing::StoreRows(state.dbConnection));
          // The same sequence of busy pointers shows that both engines went through the
          // compaction, or both left it out.
          EXPECT_EQ(memoryHost.busyPointers, storeHost.busyPointers) << "compacted";
        }
      }
    }
  }
}

// Takes messages without a host behind them, which is what RunInMemory asks of its caller.
class CollectingMessages : public RunMessages {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// The store-free entry: tables in place of files, numbers in place of texts.
TEST_F(EngineDifferentialTest, ARunFromTablesWritesTheStoreEnginesFiles) {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  // The percent, iterations and threshold here, and the seed in the run below, have to match the
  // numbers in the settings, or the files cannot be equal.
  Inputs in{"the example pair",
            testing::ReadFile(examples + "/areas.csv"),
            testing::ReadFile(examples + "/presences.csv"),
            "50",
            "20",
            "0.9"};
  const Outcome store = Run(in, 5, 0);

  importer::InputTables tables;
  tables.presences = importer::ReadPresences(examples + "/presences.csv");
  tables.areas = importer::ReadAreas(examples + "/areas.csv");
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    MemoryRunSettings settings;
    settings.percent = 50;
    settings.iterations = 20;
    settings.threshold = 0.9;
    settings.seed = 5;
    settings.threads = threads;
    settings.results = dir / ("tables-results" + std::to_string(threads) + ".txt");
    settings.coordinates = dir / ("tables-coordinates" + std::to_string(threads) + ".txt");
    std::vector<std::int32_t> progress;
    settings.progress = [&](std::int32_t passes) { progress.push_back(passes); };
    CollectingMessages messages;
    const MemoryRunOutcome outcome = RunInMemory(tables, settings, messages);
    EXPECT_EQ(outcome.end, RunEnd::Done);
    EXPECT_EQ(messages.messages, std::vector<std::string>{"Done!!"});
    EXPECT_EQ(testing::ReadFile(settings.results), store.results);
    EXPECT_EQ(testing::ReadFile(*settings.coordinates), store.coordinates);
    EXPECT_EQ(outcome.record.ratios, store.record.ratios);
    // 20 iterations make 21 passes, as pass 0 comes before them. Progress is reported once per
    // pass with the number finished, so the last report is 21.
    EXPECT_EQ(progress.size(), 21u);
    EXPECT_EQ(progress.back(), 21);

    // A second run onto the same files is refused and leaves them as they are.
    const std::string before = testing::ReadFile(settings.results);
    // The list still holds "Done!!" from the first run, and the check below expects just the two
    // messages of the refusal.
    messages.messages.clear();
    EXPECT_EQ(RunInMemory(tables, settings, messages).end, RunEnd::Refused);
    EXPECT_EQ(messages.messages, (std::vector<std::string>{"Output File exists. Give a different name.",
                                                           "Please check given input values"}));
    EXPECT_EQ(testing::ReadFile(settings.results), before);
  }

  // A table is held to what the reader asks of a file.
  tables.areas[3].noOfPixel = -1;
  MemoryRunSettings settings;
  settings.results = dir / "negative.txt";
  CollectingMessages messages;
  EXPECT_EQ(RunInMemory(tables, settings, messages).end, RunEnd::Failed);
  EXPECT_EQ(messages.messages.front(), "Row 4 of the area table: the pixel count -1 is negative");
  // The table is checked before any output is opened, so a refused table leaves no results file
  // behind.
  EXPECT_FALSE(fs::exists(settings.results));
}

}  // namespace
}  // namespace tallyfold::analysis
