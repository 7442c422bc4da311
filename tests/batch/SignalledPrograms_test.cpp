// tallyfold-prepare and tallyfold-merge-summaries signalled at a few moments
// of their work (SignalTrials.h; the long loop over random moments is
// SignalTrials_test.cpp).
#include <gtest/gtest.h>

#include "batch/SignalTrials.h"

namespace tallyfold {
namespace {

TEST(SignalledPrograms, AtEveryMomentEachOutputIsWholeOrAbsent) {
  testing::TempDir dir;
  testing::SignalTrials trials(dir.Path());
  struct Case {
    double share;  // of an unsignalled run's length
    std::vector<int> signals;
  };
  const Case cases[] = {
      {0.0, {SIGTERM}},         {0.3, {SIGINT}},         {0.6, {SIGHUP}},  {0.9, {SIGTERM}},
      {0.3, {SIGTERM, SIGINT}}, {0.8, {SIGHUP, SIGHUP}}, {1.5, {SIGTERM}},
  };
  for (const testing::Program program : {testing::Program::Prepare, testing::Program::Merge}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(program)) + " at " + std::to_string(c.share));
      const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(trials.Span(program) * c.share);
      EXPECT_EQ(trials.Try(program, delay, c.signals), "");
    }
  }
  // A signal well into the work stops it: not every try can end done.
  EXPECT_GT(trials.counts.stopped + trials.counts.killed, 0);
}

}  // namespace
}  // namespace tallyfold
