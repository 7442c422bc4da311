#include "batch/ManifestBatch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "support/TestStore.h"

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

// The seed in the summary is an ordinary --seed: one model run alone with it
// writes the same results.
TEST(ManifestBatch, AModelsSeedRepeatsItAlone) {
  testing::TempDir dir;
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
  testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,1\r\n");
  testing::WriteFile(dir / "models.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(batch::RunBatch({"--manifest", (dir / "models.csv").string(), "--out-dir", (dir / "out").string(),
                             "--iterations", "15", "--seed", "8", "--plot"},
                            out, err),
            0)
      << err.str();
  std::istringstream summary(testing::ReadFile(dir / "out" / "summary.csv"));
  std::string line;
  std::getline(summary, line);
  std::getline(summary, line);
  std::vector<std::string> fields;
  for (std::istringstream in(line); std::getline(in, fields.emplace_back(), ',');) {
  }
  ASSERT_GE(fields.size(), 14u) << line;
  ASSERT_EQ(batch::RunBatch({"--presences", (dir / "points.csv").string(), "--areas", (dir / "areas.csv").string(),
                             "--out", (dir / "alone.csv").string(), "--iterations", "15", "--seed", fields[13]},
                            out, err),
            0)
      << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "alone.csv"), testing::ReadFile(dir / "out" / "m.results.csv"));
  EXPECT_TRUE(testing::ReadFile(dir / "out" / "m.svg").starts_with("<?xml")) << "--plot draws each model";
}

}  // namespace
}  // namespace tallyfold
