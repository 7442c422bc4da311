// The long loop (ctest -C long -L long): tallyfold-prepare and
// tallyfold-merge-summaries signalled at random moments, once or twice, many
// times over (TALLYFOLD_SIGNAL_TRIALS per program, 300 by default). The counts
// of what the tries ended in are printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "batch/SignalTrials.h"

namespace tallyfold {
namespace {

TEST(SignalTrials, AtRandomMomentsEachOutputIsWholeOrAbsent) {
  const char* given = std::getenv("TALLYFOLD_SIGNAL_TRIALS");
  const int tries = given != nullptr ? std::atoi(given) : 300;
  testing::TempDir dir;
  testing::SignalTrials trials(dir.Path());
  std::mt19937 random(std::random_device{}());
  const int kinds[] = {SIGINT, SIGTERM, SIGHUP};
  for (const testing::Program program : {testing::Program::Prepare, testing::Program::Merge}) {
    trials.counts = {};
    const auto span = trials.Span(program).count();
    std::uniform_int_distribution<long long> moment(0, span + span / 5);
    std::uniform_int_distribution<int> kind(0, 2);
    for (int i = 0; i < tries; ++i) {
      std::vector<int> signals = {kinds[kind(random)]};
      if (i % 3 == 2) signals.push_back(kinds[kind(random)]);  // a third of the tries: a second signal
      const std::chrono::microseconds delay(moment(random));
      const std::string faults = trials.Try(program, delay, signals);
      EXPECT_EQ(faults, "") << "try " << i << " at " << delay.count() << " us";
    }
    const auto& c = trials.counts;
    std::cout << (program == testing::Program::Prepare ? "tallyfold-prepare" : "tallyfold-merge-summaries") << ": "
              << tries << " tries (run " << span / 1000 << " ms): " << c.done << " done, " << c.stopped << " stopped, "
              << c.killed << " ended by a second signal, " << c.faults << " with a fault" << std::endl;
  }
}

}  // namespace
}  // namespace tallyfold
