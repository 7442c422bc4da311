// A seeded run on the example pair must give exactly the files it gave when
// they were recorded: speed work on the store and the steps may change how a
// result is reached, never a byte of it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

// Every engine, and the memory engine on any number of threads.
TEST(SeededOutput, MatchesTheRecordedFilesByteForByte) {
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  const std::string golden = TALLYFOLD_GOLDEN_DIR;
  const std::vector<std::vector<std::string>> engines = {
      {}, {"--engine", "store"}, {"--threads", "1"}, {"--threads", "8"}};
  for (const std::vector<std::string>& engine : engines) {
    SCOPED_TRACE(engine.empty() ? "default" : engine[0] + " " + engine[1]);
    testing::TempDir dir;
    std::vector<std::string> args = {"--presences",   examples + "/presences.csv",
                                     "--areas",       examples + "/areas.csv",
                                     "--out",         (dir / "results.txt").string(),
                                     "--coordinates", (dir / "coordinates.txt").string(),
                                     "--iterations",  "20",
                                     "--percent",     "50",
                                     "--threshold",   "0.9",
                                     "--seed",        "5"};
    args.insert(args.end(), engine.begin(), engine.end());
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(batch::RunBatch(args, out, err), 0) << err.str();
    EXPECT_EQ(testing::ReadFile(dir / "results.txt"), testing::ReadFile(golden + "/results-seed5.txt"));
    EXPECT_EQ(testing::ReadFile(dir / "coordinates.txt"), testing::ReadFile(golden + "/coordinates-seed5.txt"));
  }
}

}  // namespace
}  // namespace tallyfold
