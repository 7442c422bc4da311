/*
 * Runs the in-memory analysis on a small made-up input and makes passes fail on purpose through a
 * hook that receives the iteration number. What the hook throws decides the outcome:
 * std::bad_alloc makes the run go on with fewer threads, while another error ends it. The output
 * files are the evidence, compared with those of a one-thread run or searched for the last pass
 * kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "analysis/MemoryPass.h"
#include "analysis/MemoryRun.h"
#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

struct Messages : analysis::RunMessages {
  void ShowMessage(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class MemoryPassLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::int32_t c = 1; c <= 3000; ++c) tables.areas.push_back({c, static_cast<double>(c % 7 + 1)});
    // 37 * 60 is 2220, below 3000, so the 60 points fall in 60 different classes.
    for (std::int32_t p = 1; p <= 60; ++p) tables.presences.push_back({p, (p * 37) % 3000 + 1});
  }
  // The hook outlives a test unless it is cleared, and one of them refers to local variables of
  // its test.
  void TearDown() override { analysis::SetWorkerPassHook({}); }

  // Only the name and the thread count vary between runs; seed and iterations stay fixed, which is
  // what makes the files comparable byte for byte.
  analysis::MemoryRunOutcome Run(const std::string& name, unsigned threads, Messages& messages) {
    analysis::MemoryRunSettings settings;
    settings.iterations = 40;
    settings.seed = 9;
    settings.threads = threads;
    settings.results = dir / (name + ".res");
    settings.coordinates = dir / (name + ".coord");
    return analysis::RunInMemory(tables, settings, messages);
  }

  importer::InputTables tables;
  testing::TempDir dir;
};

// A worker's pass short of memory, early, midway or last: the passes go on
// with fewer threads from that pass and the files are those of one thread.
TEST_F(MemoryPassLoopTest, APassShortOfMemoryGoesOnWithFewerThreadsAndTheSameBytes) {
  Messages alone;
  ASSERT_EQ(Run("alone", 1, alone).end, analysis::RunEnd::Done);
  const std::string results = testing::ReadFile(dir / "alone.res");
  const std::string coordinates = testing::ReadFile(dir / "alone.coord");
  int run = 0;
  for (const unsigned threads : {2u, 4u}) {
    // The first pass, an early one and the last: passes count from 0 up to the 40 iterations.
    for (const std::int32_t failing : {0, 7, 40}) {
      const std::string name = "t" + std::to_string(++run);
      SCOPED_TRACE(name + ": pass " + std::to_string(failing) + " on " + std::to_string(threads) + " threads");
      std::atomic<bool> failed{false};
      analysis::SetWorkerPassHook([&](std::int32_t iteration) {
        // Workers may call the hook at the same time, so the exchange lets just one call throw.
        // The same pass then succeeds when it is tried again.
        if (iteration == failing && !failed.exchange(true)) throw std::bad_alloc();
      });
      Messages messages;
      ASSERT_EQ(Run(name, threads, messages).end, analysis::RunEnd::Done);
      // Shows that the hook did fire; without it, equal files would say nothing about recovery.
      EXPECT_TRUE(failed);
      EXPECT_EQ(messages.texts,
                (std::vector<std::string>{"Not enough memory for the passes on " + std::to_string(threads) +
                                              " threads: the run goes on with fewer",
                                          "Done!!"}));
      EXPECT_EQ(testing::ReadFile(dir / (name + ".res")), results);
      EXPECT_EQ(testing::ReadFile(dir / (name + ".coord")), coordinates);
    }
  }
  // Every worker's pass short: the run ends on this thread alone.
  analysis::SetWorkerPassHook([](std::int32_t) { throw std::bad_alloc(); });
  Messages messages;
  ASSERT_EQ(Run("none", 4, messages).end, analysis::RunEnd::Done);
  EXPECT_EQ(testing::ReadFile(dir / "none.res"), results);
}

// Any other failure of a worker's pass ends the run with its message, the
// passes before it kept.
TEST_F(MemoryPassLoopTest, AnotherFailureEndsTheRun) {
  analysis::SetWorkerPassHook([](std::int32_t iteration) {
    if (iteration == 5) throw Error("pass 5 cannot be computed");
  });
  Messages messages;
  EXPECT_EQ(Run("failed", 4, messages).end, analysis::RunEnd::Failed);
  EXPECT_EQ(messages.texts, (std::vector<std::string>{"Error occured.!!! Exiting.", "pass 5 cannot be computed"}));
  const std::string results = testing::ReadFile(dir / "failed.res");
  EXPECT_TRUE(results.starts_with("IterationNo")) << results;
  // Pass 4, the last before the failure, must be in the file and pass 5 must not, although other
  // workers may have been computing later passes.
  EXPECT_TRUE(results.ends_with("\r\n4,") || results.find("\r\n4,") != std::string::npos) << results;
  EXPECT_EQ(results.find("\r\n5,"), std::string::npos) << results;
}

}  // namespace
}  // namespace tallyfold
