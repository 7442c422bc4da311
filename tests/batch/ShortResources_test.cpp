// Runs short of memory and of disk, each in a child process with a lowered
// limit: the address space (RLIMIT_AS) for memory, the file size
// (RLIMIT_FSIZE) for a full disk. No run may end by a signal, and the files
// a run leaves end on a whole pass.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The address space the process holds now, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

struct ChildEnd {
  bool exited = false;  // false: ended by a signal, or the limit could not be set
  int code = -1;
  std::string err;  // what the run wrote to its error stream
};

// tallyfold-run with `args` in a child process under `limit` of `resource`.
ChildEnd RunInChild(int resource, rlim_t limit, const std::vector<std::string>& args, const fs::path& errFile) {
  std::error_code ec;
  fs::remove(errFile, ec);
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{limit, limit};
    if (setrlimit(resource, &bound) != 0) _exit(255);
    int code = 0;
    std::string err;
    {
      std::ostringstream out;
      std::ostringstream errors;
      code = batch::RunBatch(args, out, errors);
      err = errors.str();
    }
    // The limits are lifted for the report: the file size one would cut it.
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    std::ofstream(errFile) << err;
    _exit(code);
  }
  int status = 0;
  ChildEnd end;
  if (waitpid(child, &status, 0) != child) return end;
  end.exited = WIFEXITED(status) && WEXITSTATUS(status) != 255;
  end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  end.err = testing::ReadFile(errFile);
  return end;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// 200,000 classes of one cell and 100 presences: tables of a few megabytes,
// and eight threads that do not fit the lower limits.
class ShortMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
    std::ofstream areas(dir / "areas.csv");
    areas << "Class,Pixels\n";
    for (int c = 1; c <= kClasses; ++c) areas << c << ",1\n";
    std::ofstream points(dir / "points.csv");
    points << "Id,Value\n";
    for (int p = 1; p <= 100; ++p) points << p << ',' << (p * 1999) % kClasses + 1 << '\n';
  }

  static constexpr int kClasses = 200'000;
  testing::TempDir dir;
};

// From a limit nothing fits to one that is no limit: every run ends by
// itself, short of memory with the message and its figure, and a run that
// finished wrote the same bytes as one on a single thread without a limit,
// whatever threads it got.
TEST_F(ShortMemoryTest, ASingleRunEndsWithAMessageOrTheSameFiles) {
  std::ostringstream out;
  std::ostringstream err;
  const auto args = [&](const std::string& results) {
    return std::vector<std::string>{"--presences",  (dir / "points.csv").string(),
                                    "--areas",      (dir / "areas.csv").string(),
                                    "--out",        (dir / results).string(),
                                    "--iterations", "20",
                                    "--seed",       "3"};
  };
  std::vector<std::string> reference = args("reference.csv");
  reference.insert(reference.end(), {"--threads", "1"});
  ASSERT_EQ(batch::RunBatch(reference, out, err), 0) << err.str();
  const std::string expected = testing::ReadFile(dir / "reference.csv");

  const rlim_t held = AddressSpaceInUse();
  int failed = 0;
  int fewer = 0;
  int done = 0;
  int run = 0;
  for (const rlim_t megabytes : {1, 4, 16, 48, 96, 200, 400, 800, 2000}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB over what the test holds");
    const std::string results = "r" + std::to_string(++run) + ".csv";
    std::vector<std::string> limited = args(results);
    limited.insert(limited.end(), {"--threads", "8"});
    const ChildEnd end = RunInChild(RLIMIT_AS, held + (megabytes << 20), limited, dir / "err.txt");
    ASSERT_TRUE(end.exited) << "exit " << end.code << ": " << end.err;
    EXPECT_FALSE(Contains(end.err, "bad_alloc")) << end.err;
    if (end.code == 0) {
      EXPECT_EQ(testing::ReadFile(dir / results), expected);
      ++(Contains(end.err, "Not enough memory for the passes on 8 threads: the run goes on with fewer") ? fewer : done);
    } else {
      ASSERT_EQ(end.code, 1) << end.err;
      EXPECT_TRUE(Contains(end.err, "Not enough memory for the run: about ")) << end.err;
      EXPECT_TRUE(Contains(end.err, " MB for 200000 classes on 1 thread (the machine allowed ")) << end.err;
      EXPECT_FALSE(fs::exists(dir / results));
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(fewer, 0);
  EXPECT_GT(done, 0);
}

// A manifest's model short of memory fails with the same words as its
// status; the program itself ends by itself.
TEST_F(ShortMemoryTest, AManifestsModelSaysItRanShort) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  const rlim_t held = AddressSpaceInUse();
  int shortOfMemory = 0;
  int run = 0;
  for (const rlim_t megabytes : {2, 8, 24, 64, 2000}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB over what the test holds");
    const fs::path folder = dir / ("out" + std::to_string(++run));
    const ChildEnd end = RunInChild(RLIMIT_AS, held + (megabytes << 20),
                                    {"--manifest", (dir / "models.csv").string(), "--out-dir", folder.string(),
                                     "--iterations", "20", "--seed", "3", "--threads", "1"},
                                    dir / "err.txt");
    ASSERT_TRUE(end.exited) << "exit " << end.code << ": " << end.err;
    const std::string summary = fs::exists(folder / "summary.csv") ? testing::ReadFile(folder / "summary.csv") : "";
    EXPECT_FALSE(Contains(summary + end.err, "bad_alloc")) << summary << end.err;
    if (Contains(summary + end.err, "Not enough memory for the run: ")) ++shortOfMemory;
    if (megabytes == 2000) {
      EXPECT_EQ(end.code, 0) << end.err;
    }
  }
  EXPECT_GT(shortOfMemory, 0);
}

// The case: 1000 classes of 10 cells, 18 presences at the top class
// and 2 at the bottom one. Pass 0's block has 2 lines, many later ones more
// than 500.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string areas = "Class,Pixels\n";
    for (int c = 1; c <= 1000; ++c) areas += std::to_string(c) + ",10\n";
    testing::WriteFile(dir / "areas.csv", areas);
    std::string points = "Id,Value\n";
    for (int p = 1; p <= 20; ++p) points += std::to_string(p) + (p <= 18 ? ",1000\n" : ",1\n");
    testing::WriteFile(dir / "points.csv", points);
  }

  std::vector<std::string> Args(const std::string& name, const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--presences",   (dir / "points.csv").string(),
                                     "--areas",       (dir / "areas.csv").string(),
                                     "--out",         (dir / (name + ".res")).string(),
                                     "--coordinates", (dir / (name + ".coord")).string(),
                                     "--iterations",  "60",
                                     "--seed",        "5"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  testing::TempDir dir;
};

// Where each pass's results line and coordinates block end in a whole run's
// files.
std::vector<std::size_t> LineEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ends.push_back(at + 2);
  return ends;
}

std::vector<std::size_t> BlockEnds(const std::string& text) {
  std::vector<std::size_t> ends;
  for (std::size_t at = text.find("IterationNo", 1); at != std::string::npos; at = text.find("IterationNo", at + 1)) {
    ends.push_back(at);
  }
  ends.push_back(text.size());
  return ends;
}

// Cut at several sizes, with each engine: the run exits with 1, says where
// its files end, and they are the whole run's files up to that pass.
TEST_F(FullDiskTest, BothFilesEndOnTheLastPassWrittenWholeToBoth) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(batch::RunBatch(Args("whole", {"--threads", "1"}), out, err), 0) << err.str();
  const std::string results = testing::ReadFile(dir / "whole.res");
  const std::string coordinates = testing::ReadFile(dir / "whole.coord");
  const std::vector<std::size_t> lineEnds = LineEnds(results);  // [0]: the header
  const std::vector<std::size_t> blockEnds = BlockEnds(coordinates);
  ASSERT_EQ(lineEnds.size(), 62u);
  ASSERT_EQ(blockEnds.size(), 61u);
  ASSERT_GT(coordinates.size(), 200'000u);

  struct Case {
    std::vector<std::string> engine;
    rlim_t bytes;
  };
  const std::vector<Case> cases = {
      {{"--threads", "1"}, 3000},   {{"--threads", "1"}, 150'000},    {{"--threads", "4"}, 150'000},
      {{"--threads", "4"}, 40'000}, {{"--engine", "store"}, 250'000},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string name = "cut" + std::to_string(++run);
    SCOPED_TRACE(name + " at " + std::to_string(c.bytes) + " bytes, " + c.engine.back());
    const ChildEnd end = RunInChild(RLIMIT_FSIZE, c.bytes, Args(name, c.engine), dir / "err.txt");
    ASSERT_TRUE(end.exited) << end.err;
    EXPECT_EQ(end.code, 1) << end.err;
    // The store engine's store may be the file that cannot grow first.
    const std::string reason =
        c.engine[0] == "--engine" ? "disk I/O error" : "Cannot write to the file " + (dir / (name + ".coord")).string();
    EXPECT_TRUE(Contains(end.err, reason)) << end.err;
    const std::string cutResults = testing::ReadFile(dir / (name + ".res"));
    const std::vector<std::size_t> cutEnds = LineEnds(cutResults);
    ASSERT_GE(cutEnds.size(), 2u) << end.err;
    const std::size_t pass = cutEnds.size() - 2;
    ASSERT_LT(pass, 60u);
    EXPECT_EQ(cutResults, results.substr(0, lineEnds[pass + 1]));
    EXPECT_EQ(testing::ReadFile(dir / (name + ".coord")), coordinates.substr(0, blockEnds[pass]));
    // Said when a file had to be cut.
    if (c.engine[0] != "--engine") {
      EXPECT_TRUE(Contains(end.err, "The results and coordinates files end at pass " + std::to_string(pass) +
                                        ", the last written whole to both."))
          << end.err;
    }
  }
}

// A manifest's model that cannot write its coordinates fails with the
// reason as its status, and leaves no file of its own under a final name.
TEST_F(FullDiskTest, AManifestsModelLeavesNoPartFile) {
  testing::WriteFile(dir / "models.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  const fs::path folder = dir / "out";
  const ChildEnd end = RunInChild(RLIMIT_FSIZE, 100'000,
                                  {"--manifest", (dir / "models.csv").string(), "--out-dir", folder.string(),
                                   "--iterations", "60", "--seed", "5", "--coordinates"},
                                  dir / "err.txt");
  ASSERT_TRUE(end.exited) << end.err;
  EXPECT_EQ(end.code, 1) << end.err;
  EXPECT_TRUE(Contains(testing::ReadFile(folder / "summary.csv"), "Cannot write to the file")) << end.err;
  EXPECT_FALSE(fs::exists(folder / "m.results.csv"));
  EXPECT_FALSE(fs::exists(folder / "m.coordinates.csv"));
}

}  // namespace
}  // namespace tallyfold
