#include "batch/ManifestBatch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"

namespace tallyfold {
namespace {

TEST(ManifestBatch, ABadCommandLineExitsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of what goes to the error stream
  };
  const std::vector<std::string> base = {"--manifest", "m.csv", "--out-dir", "out"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  const std::vector<Case> cases = {
      {{"--manifest", "m.csv"}, "tallyfold-run: option --out-dir is missing\n\nUsage: tallyfold-run --manifest"},
      {with({"--out", "r.csv"}), "tallyfold-run: option --out cannot be used with --manifest"},
      {with({"--store", "s.db"}), "tallyfold-run: option --store cannot be used with --manifest"},
      {with({"--coordinates", "c.csv"}), "tallyfold-run: option --coordinates takes no file with --manifest"},
      {with({"--jobs", "0"}), "tallyfold-run: --jobs needs a whole number of at least 1, not '0'"},
      {with({"--shard", "2/2"}), "tallyfold-run: --shard needs i/n with whole numbers 0 <= i < n"},
      {with({"--shard", "1"}), "tallyfold-run: --shard needs i/n"},
      {with({"--summary"}), "tallyfold-run: option --summary needs a value"},
      {with({"--threshold", "0.9,1.5"}), "Please enter valid number between 0 - 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(batch::RunBatch(c.args, out, err), 2);
    EXPECT_TRUE(err.str().starts_with(c.error)) << err.str();
    EXPECT_EQ(out.str(), "");
  }

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(batch::RunBatch({"--manifest", "m.csv", "--help"}, out, err), 0);
  EXPECT_TRUE(out.str().starts_with("Usage: tallyfold-run --manifest FILE")) << out.str();
  EXPECT_EQ(batch::RunMergeBatch({"--manifest", "m.csv", "--out", "x.csv"}, out, err), 2);
  EXPECT_TRUE(err.str().starts_with("tallyfold-merge-summaries: no summary table to join")) << err.str();
}

}  // namespace
}  // namespace tallyfold
