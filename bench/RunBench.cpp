// Times whole batch runs (import to compaction) of tallyfold-run on generated
// input pairs and reports the time per pass and the peak memory.
//
//   run_bench [--program PATH] [--runs R] [--iterations N] [--sizes N:K,N:K,...]
//             [--help] [--version]
//
// Each run is a child process, so its peak resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "InputPair.h"
#include "cli/CommandLine.h"

namespace {

namespace fs = std::filesystem;

struct Measure {
  double seconds;
  long peakKiB;
};

Measure RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);  // the child must not write our buffered lines again
  const pid_t pid = fork();
  if (pid == 0) {
    // The run's summary and messages are not what is measured.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "run failed: " << args[0] << " exit " << WEXITSTATUS(status) << "\n";
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

constexpr int kMaxCount = 1000000;

// "N:K,N:K,...": the point and class counts of each input pair.
std::vector<std::pair<int, int>> ParseSizes(const std::string& text) {
  std::vector<std::pair<int, int>> sizes;
  std::stringstream list(text);
  std::string size;
  while (std::getline(list, size, ',')) {
    const auto colon = size.find(':');
    int points = 0;
    int classes = 0;
    const char* end = size.data() + size.size();
    if (colon == std::string::npos ||
        std::from_chars(size.data(), size.data() + colon, points).ptr != size.data() + colon ||
        std::from_chars(size.data() + colon + 1, end, classes).ptr != end || points < 1 || classes < 1) {
      throw CLI::ValidationError("--sizes", "'" + size + "' is not N:K with two positive whole numbers");
    }
    sizes.emplace_back(points, classes);
  }
  if (sizes.empty()) throw CLI::ValidationError("--sizes", "no size given");
  return sizes;
}

int Main(int argc, char** argv) {
  CLI::App app("Times whole batch runs of tallyfold-run on generated input pairs.", "run_bench");
  tallyfold::cli::AddVersion(app);
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 5;
  int iterations = 1000;
  std::string sizeList = "200:101,1000:1000,1000:10000,10000:1000";
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--runs", runs, "runs of each size")->check(CLI::Range(1, kMaxCount))->capture_default_str();
  app.add_option("--iterations", iterations, "bootstrap passes of each run")
      ->check(CLI::Range(0, kMaxCount))
      ->capture_default_str();
  app.add_option("--sizes", sizeList, "input pairs as N:K (points:classes), comma-separated")->capture_default_str();
  std::vector<std::pair<int, int>> sizes;
  app.callback([&] { sizes = ParseSizes(sizeList); });
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  std::string pattern = (fs::temp_directory_path() / "tallyfold-runbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(("run_bench: " + pattern).c_str());
    return 1;
  }
  const fs::path folder = pattern;

  std::printf("%7s %6s %5s %10s %10s %10s %11s %9s\n", "N", "K", "runs", "median s", "min s", "max s", "ms/pass",
              "peak MiB");
  for (const auto& [points, classes] : sizes) {
    const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
    std::vector<double> times;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      const fs::path out = folder / "results.csv";
      fs::remove(out);
      const Measure m =
          RunOnce({program, "--presences", pair.presences.string(), "--areas", pair.areas.string(), "--out",
                   out.string(), "--percent", "50", "--iterations", std::to_string(iterations), "--seed", "7"});
      times.push_back(m.seconds);
      peak = std::max(peak, m.peakKiB);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%7d %6d %5d %10.3f %10.3f %10.3f %11.3f %9.1f\n", points, classes, runs, median, times.front(),
                times.back(), 1000 * median / (iterations + 1), static_cast<double>(peak) / 1024.0);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("run_bench", [&] { return Main(argc, argv); });
}
