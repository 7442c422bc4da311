// SIGINT, SIGTERM and SIGHUP sent to a real tallyfold-run: the pass in
// progress ends, the temporary store goes, a results file without a results
// line goes, and the exit status is 128 + the signal's number.
#include "batch/StopSignals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

// The program on `args`, with TMPDIR at `temporary` and both streams in
// files of `dir`. Returns its process id.
pid_t Start(const std::vector<std::string>& args, const fs::path& dir, const fs::path& temporary) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("TMPDIR", temporary.c_str(), 1);
  if (!freopen((dir / "out.txt").c_str(), "w", stdout) || !freopen((dir / "err.txt").c_str(), "w", stderr)) {
    _exit(99);
  }
  std::vector<char*> argv{const_cast<char*>(TALLYFOLD_RUN_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(TALLYFOLD_RUN_PROGRAM, argv.data());
  _exit(98);
}

// Waits up to 30 s for `ready`; false on time-out.
bool WaitFor(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class StopSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(temporary); }

  std::vector<std::string> Args(const std::string& presences) {
    return {"--presences", presences, "--areas", examples + "/areas.csv", "--out", results.string(), "--iterations",
            "100000000",   "--seed",  "3"};
  }

  testing::TempDir dir;
  const fs::path temporary = dir / "tmp";
  const fs::path results = dir / "results.csv";
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
};

TEST_F(StopSignalsTest, ASignalEndsThePassInProgressAndKeepsTheFinishedLines) {
  struct Case {
    int signal;
    const char* name;
    int status;
  };
  for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}, Case{SIGHUP, "SIGHUP", 129}}) {
    SCOPED_TRACE(c.name);
    fs::remove(results);
    const pid_t pid = Start(Args(examples + "/presences.csv"), dir.Path(), temporary);
    // Lines reach the file a buffer at a time: the run is well into its passes.
    ASSERT_TRUE(WaitFor([&] {
      std::error_code ec;
      return fs::file_size(results, ec) > 0 && !ec;
    }));
    kill(pid, c.signal);
    EXPECT_EQ(ExitStatus(pid), c.status);

    const std::string lines = testing::ReadFile(results);
    EXPECT_TRUE(lines.starts_with("IterationNo,AUCatValue 0.95,AUCAt 0.5,Ratio\r\n0,"));
    EXPECT_TRUE(lines.ends_with("\r\n")) << "the last line is whole";
    EXPECT_TRUE(fs::is_empty(temporary)) << "the temporary store is removed";
    const std::string err = testing::ReadFile(dir / "err.txt");
    EXPECT_NE(err.find("tallyfold-run: Error occured.!!! Exiting.\ntallyfold-run: The run was stopped by " +
                       std::string(c.name) + " before pass "),
              std::string::npos)
        << err;
    EXPECT_TRUE(err.ends_with("tallyfold-run: stopped by " + std::string(c.name) + "\n")) << err;
    EXPECT_EQ(testing::ReadFile(dir / "out.txt"), "") << "no summary";
  }
}

TEST_F(StopSignalsTest, ASignalBeforeTheFirstResultsLineLeavesNoResultsFile) {
  // Long enough an import that the signal lands before pass 0.
  std::string points = "Id,Value\r\n";
  for (int i = 0; i < 100000; ++i) points += std::to_string(i) + "," + std::to_string(i % 101) + "\r\n";
  testing::WriteFile(dir / "points.csv", points);
  // The store engine, whose temporary store's folder tells when the import is
  // under way.
  std::vector<std::string> args = Args((dir / "points.csv").string());
  args.insert(args.end(), {"--engine", "store"});
  const pid_t pid = Start(args, dir.Path(), temporary);
  // The handlers are in before the temporary store's folder is made.
  ASSERT_TRUE(WaitFor([&] { return !fs::is_empty(temporary); }));
  kill(pid, SIGINT);
  EXPECT_EQ(ExitStatus(pid), 130);
  EXPECT_FALSE(fs::exists(results));
  EXPECT_TRUE(fs::is_empty(temporary));
  const std::string err = testing::ReadFile(dir / "err.txt");
  EXPECT_NE(err.find("The run was stopped by SIGINT before pass 0\n"), std::string::npos) << err;

  // Nothing blocks the rerun.
  const pid_t rerun = Start({"--presences", examples + "/presences.csv", "--areas", examples + "/areas.csv", "--out",
                             results.string(), "--iterations", "2"},
                            dir.Path(), temporary);
  EXPECT_EQ(ExitStatus(rerun), 0) << testing::ReadFile(dir / "err.txt");
}

// A second signal ends the program at once, by the signal, and its handler
// takes the temporary store first.
TEST_F(StopSignalsTest, ASecondSignalEndsTheRunAtOnceAndTakesItsTemporaryStore) {
  std::string points = "Id,Value\r\n";
  for (int i = 0; i < 100000; ++i) points += std::to_string(i) + "," + std::to_string(i % 101) + "\r\n";
  testing::WriteFile(dir / "points.csv", points);
  std::vector<std::string> args = Args((dir / "points.csv").string());
  args.insert(args.end(), {"--engine", "store"});
  const pid_t pid = Start(args, dir.Path(), temporary);
  ASSERT_TRUE(WaitFor([&] { return !fs::is_empty(temporary); }));
  kill(pid, SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return testing::ReadFile(dir / "err.txt").find("stopping") != std::string::npos; }));
  kill(pid, SIGINT);
  const int status = ExitStatus(pid);
  // The first may have ended the run before the second came.
  EXPECT_TRUE(status == 1000 + SIGINT || status == 143) << status;
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace tallyfold
