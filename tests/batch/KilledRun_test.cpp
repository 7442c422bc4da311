// A many-model run of the real program killed with SIGKILL at random moments,
// then resumed: at every moment, whatever stands under a final name is whole,
// and the resumed run ends with the very files of a run never killed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Launches the program in a child process and returns its pid at once, so the caller can kill it
// in mid-run; each pid must then go to Wait. The child leaves by _exit, not exit, so the test's
// own buffered output and cleanup handlers, copied by fork, don't run twice. Code 99 means the log
// couldn't be opened, and 98 means execv returned, which it does only on failure.
pid_t Start(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(99);
  std::vector<char*> argv{const_cast<char*>(TALLYFOLD_RUN_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(TALLYFOLD_RUN_PROGRAM, argv.data());
  _exit(98);
}

// Folds both ways a child can end into one number: an exit code stays as it is (0 to 255), and a
// signal becomes 1000 plus its number, so SIGKILL gives 1009 and can't be mistaken for an exit
// code. -1 means waitpid itself failed.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The files under their final names (the hidden folder left out), by name.
std::map<std::string, std::string> FinalFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".")) files[name] = testing::ReadFile(entry.path());
  }
  return files;
}

TEST(KilledRun, AKilledRunResumedEqualsARunNeverKilled) {
  testing::TempDir dir;
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n5,3\r\n6,2\r\n");
  std::string manifest = "name,presences,areas\n";
  for (int m = 0; m < 20; ++m) {
    std::string points = "Id,Value\r\n";
    // The step m + 3 varies the classes from model to model: m = 0 gives only classes 1 and 4, m =
    // 3 gives class 1 throughout, and m = 2 goes through all of 1 to 6.
    for (int i = 0; i < 30; ++i) points += std::to_string(i) + "," + std::to_string(1 + (i * (m + 3)) % 6) + "\r\n";
    testing::WriteFile(dir / ("p" + std::to_string(m) + ".csv"), points);
    manifest += "m" + std::to_string(m) + ",p" + std::to_string(m) + ".csv,areas.csv\n";
  }
  testing::WriteFile(dir / "models.csv", manifest);
  // Every launch shares these options, seed included, and differs only in its folder and --resume;
  // otherwise the byte comparisons below would mean nothing.
  const auto args = [&](const std::string& out, bool resume) {
    std::vector<std::string> list = {"--manifest",   (dir / "models.csv").string(),
                                     "--out-dir",    (dir / out).string(),
                                     "--iterations", "3000",
                                     "--threshold",  "0.375,0.8",
                                     "--seed",       "11",
                                     "--jobs",       "3",
                                     "--threads",    "1",
                                     "--coordinates"};
    if (resume) list.emplace_back("--resume");
    return list;
  };

  const auto begun = Clock::now();
  // The undisturbed run serves twice: its files are the reference, and its duration sets the range
  // of the kill moments.
  ASSERT_EQ(Wait(Start(args("whole", false), dir / "whole.log")), 0) << testing::ReadFile(dir / "whole.log");
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
  const auto whole = FinalFiles(dir / "whole");
  ASSERT_EQ(whole.size(), 81u);  // 20 models x 2 thresholds x 2 files, and the summary
  const std::string& summary = whole.at("summary.csv");

  std::mt19937 random(20261224);
  // A launch lives at most about a third of the full run, so most kills should land while work is
  // in progress. If the whole run took 900 ms, the delays are drawn from 0 to 300 ms.
  std::uniform_int_distribution<std::int64_t> moment(0, span.count() / 3);
  for (int kill = 0; kill < 10; ++kill) {
    const std::int64_t after = moment(random);
    SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(after) + " us");
    // Only the first launch starts afresh; each later one resumes what the kills before it left,
    // even if no folder was created yet.
    const pid_t pid = Start(args("killed", kill > 0), dir / "killed.log");
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    ::kill(pid, SIGKILL);
    const int status = Wait(pid);
    // A launch may finish before the signal reaches it, hence 0 is accepted too. Codes 98 and 99
    // from Start fail here with the log.
    ASSERT_TRUE(status == 1000 + SIGKILL || status == 0) << status << testing::ReadFile(dir / "killed.log");
    if (!fs::exists(dir / "killed")) continue;
    // Every file there is whole; the summary is a beginning of the table.
    for (const auto& [name, bytes] : FinalFiles(dir / "killed")) {
      if (name == "summary.csv") {
        // Only lines that end in a newline are compared, as the last one may be cut short: "a\nb"
        // is checked as "a\n". Without any newline, npos + 1 wraps to 0 and the empty text passes.
        EXPECT_TRUE(summary.starts_with(bytes.substr(0, bytes.rfind('\n') + 1))) << bytes;
      } else {
        ASSERT_TRUE(whole.contains(name)) << name;
        EXPECT_EQ(bytes, whole.at(name)) << name;
      }
    }
  }
  ASSERT_EQ(Wait(Start(args("killed", true), dir / "killed.log")), 0) << testing::ReadFile(dir / "killed.log");
  // Comparing the maps checks names as well as bytes, so a missing or an extra file fails too.
  EXPECT_EQ(FinalFiles(dir / "killed"), whole);
  // What the killed runs left in the hidden folder is gone.
  for (const auto& entry : fs::directory_iterator(dir / "killed" / ".tallyfold")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("run.")) << entry.path();
  }
  for (const auto& entry : fs::directory_iterator(dir / "killed")) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

}  // namespace
}  // namespace tallyfold
