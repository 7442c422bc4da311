#pragma once

// tallyfold-prepare and tallyfold-merge-summaries signalled at a chosen moment
// of their work: whatever the moment and however many signals, each output
// is whole (the very bytes of a run never signalled) or absent, and nothing
// else is left in the output folder, no hidden temporary either.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "models/SummaryTable.h"
#include "support/TestRasters.h"
#include "support/TestStore.h"

namespace tallyfold::testing {

enum class Program { Prepare, Merge };

class SignalTrials {
 public:
  // What the tries ended in.
  struct Counts {
    int done = 0;     // exit 0, every output whole
    int stopped = 0;  // exit 128 + the signal, no output
    int killed = 0;   // ended by the second signal (or by one before the handlers were in)
    int faults = 0;
  };

  // Writes the inputs into `dir` and runs each program once unsignalled: the
  // reference bytes and how long a run takes.
  explicit SignalTrials(const std::filesystem::path& dir) : dir_(dir) {
    namespace fs = std::filesystem;
    // A map of distinct values: a preparation long enough to be hit in each
    // of its steps (the read, the lists, the two tables).
    constexpr int kSide = 1000;
    std::vector<double> cells(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(i % 1000003);
    WriteGeoTiff(dir / "map.tif", {kSide, kSide, GDT_Int32, cells, std::nullopt, {0, 1, 0, kSide, 0, -1}});
    std::string records = "x,y\n";
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-20, kSide);  // a few off the map: a left-out list
    for (int i = 0; i < 400; ++i) records += std::to_string(at(random)) + "," + std::to_string(at(random)) + "\n";
    WriteFile(dir / "occ.csv", records);

    // Shard summaries long enough that the merge is hit while it writes.
    constexpr int kModels = 40000;
    std::string manifest = "name,presences,areas\n";
    const std::string header = std::string(models::kSummaryHeader) + "\n";
    std::string shards[2] = {header, header};
    for (int m = 0; m < kModels; ++m) {
      const std::string name = "m" + std::to_string(m);
      manifest += name + ",p.csv,a.csv\n";
      shards[m % 2] +=
          name + ",0.375,8,4,21,0.5,0.25,2,1.5,1.25,0.75,2.5,0.1,,,," + std::to_string(m) + ",5,done,50,20,99,0.375,\n";
    }
    WriteFile(dir / "models.csv", manifest);
    WriteFile(dir / "s0.csv", shards[0]);
    WriteFile(dir / "s1.csv", shards[1]);

    for (const Program program : {Program::Prepare, Program::Merge}) {
      const fs::path out = Out(program);
      fs::remove_all(out);
      fs::create_directories(out);
      const auto begun = std::chrono::steady_clock::now();
      const int status = Wait(Start(program));
      span_[program] = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
      if (status != 0) throw std::runtime_error("the unsignalled run failed: " + ReadFile(dir / "err.txt"));
      for (const std::string& name : Outputs(program)) reference_[program][name] = ReadFile(out / name);
    }
  }

  std::chrono::microseconds Span(Program program) const { return span_.at(program); }

  // One try: `program` started, `signals` sent `delay` after its start (one
  // right after the other), then waited for. Returns the faults found, empty
  // when there are none, and counts the try.
  std::string Try(Program program, std::chrono::microseconds delay, const std::vector<int>& signals) {
    namespace fs = std::filesystem;
    const fs::path out = Out(program);
    fs::remove_all(out);
    fs::create_directories(out);
    const pid_t pid = Start(program);
    std::this_thread::sleep_for(delay);
    for (const int signal : signals) kill(pid, signal);
    const int status = Wait(pid);

    std::string faults;
    std::map<std::string, bool> there;
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      const auto reference = reference_[program].find(name);
      if (reference == reference_[program].end()) {
        faults += "a file " + name + " is left; ";
      } else if (ReadFile(entry.path()) != reference->second) {
        faults += name + " is not whole; ";
      } else {
        there[name] = true;
      }
    }
    const std::size_t outputs = Outputs(program).size();
    if (status == 0) {
      ++counts.done;
      if (there.size() != outputs) faults += "done without every output; ";
    } else if (status == 128 + signals.front()) {
      ++counts.stopped;
      if (!there.empty()) faults += "stopped with an output left; ";
    } else if (status >= 1000) {
      ++counts.killed;
      // Prepared tables come both or neither.
      if (program == Program::Prepare && there.count("p.csv") != there.count("a.csv")) faults += "half a pair; ";
    } else {
      faults += "exit status " + std::to_string(status) + " after signal " + std::to_string(signals.front()) + ": " +
                ReadFile(dir_ / "stdout.txt") + ReadFile(dir_ / "err.txt") + "; ";
    }
    if (!faults.empty()) ++counts.faults;
    return faults;
  }

  Counts counts;

 private:
  std::filesystem::path Out(Program program) const {
    return dir_ / (program == Program::Prepare ? "prepared" : "merged");
  }
  static std::vector<std::string> Outputs(Program program) {
    if (program == Program::Merge) return {"all.csv"};
    return {"p.csv", "a.csv", "c.csv", "l.csv"};
  }

  pid_t Start(Program program) const {
    const std::filesystem::path out = Out(program);
    std::vector<std::string> args;
    const char* binary = nullptr;
    if (program == Program::Prepare) {
      binary = TALLYFOLD_PREPARE_PROGRAM;
      args = {"--model",         (dir_ / "map.tif").string(), "--occurrences", (dir_ / "occ.csv").string(),
              "--presences-out", (out / "p.csv").string(),    "--areas-out",   (out / "a.csv").string(),
              "--classes-out",   (out / "c.csv").string(),    "--left-out",    (out / "l.csv").string()};
    } else {
      binary = TALLYFOLD_MERGE_PROGRAM;
      args = {"--manifest",
              (dir_ / "models.csv").string(),
              "--out",
              (out / "all.csv").string(),
              (dir_ / "s0.csv").string(),
              (dir_ / "s1.csv").string()};
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!freopen((dir_ / "stdout.txt").c_str(), "w", stdout) || !freopen((dir_ / "err.txt").c_str(), "w", stderr)) {
      _exit(99);
    }
    std::vector<char*> argv{const_cast<char*>(binary)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(98);
  }

  // The exit status, or 1000 + the signal that ended the process.
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  std::filesystem::path dir_;
  std::map<Program, std::chrono::microseconds> span_;
  std::map<Program, std::map<std::string, std::string>> reference_;
};

}  // namespace tallyfold::testing
