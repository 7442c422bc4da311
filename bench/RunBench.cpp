// Times whole batch runs of tallyfold-run (import to the last line written,
// and for the store engine to compaction) on generated input pairs, for each
// engine and thread count, and reports the time per pass and the peak memory.
//
//   run_bench [--program PATH] [--runs R] [--iterations N] [--sizes N:K,...]
//             [--threads T,...] [--store-up-to K] [--exact] [--help] [--version]
//
// Each run is a child process, so its peak resident size is its own. The time
// per pass is (median of the full runs - median of runs with pass 0 only) /
// the bootstrap passes, so that start-up and import do not count in it. At the
// end the cost per pass is fitted as c * K^a at N = 1000 and c * N^b at
// K = 1000, for each engine and thread count.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChildProcess.h"
#include "InputPair.h"
#include "cli/CommandLine.h"

namespace {

namespace fs = std::filesystem;

using tallyfold::bench::Median;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Least-squares slope of log(y) over log(x).
double Exponent(const std::vector<std::pair<double, double>>& points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += std::log(x);
    sy += std::log(y);
    sxx += std::log(x) * std::log(x);
    sxy += std::log(x) * std::log(y);
  }
  const auto n = static_cast<double>(points.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

struct Config {
  std::string engine;
  unsigned threads;  // 0 for the store and the exact engine
  std::string Name() const { return engine + (threads ? " x" + std::to_string(threads) : ""); }
  bool operator<(const Config& other) const {
    return engine != other.engine ? engine < other.engine : threads < other.threads;
  }
};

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
  CLI::App app("Times whole batch runs of tallyfold-run on generated input pairs, per engine and threads.",
               "run_bench");
  tallyfold::cli::AddVersion(app);
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 5;
  int iterations = 1000;
  std::string sizeList = "200:101,1000:1000,1000:10000,10000:1000,1000:100000,500:1000000";
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::string threadList = "1," + std::to_string(cores);
  long storeUpTo = 10000;  // classes; beyond, a store run takes many minutes
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--runs", runs, "runs of each size")->check(CLI::Range(1, kMaxCount))->capture_default_str();
  app.add_option("--iterations", iterations, "bootstrap passes of each run")
      ->check(CLI::Range(1, kMaxCount))
      ->capture_default_str();
  app.add_option("--sizes", sizeList, "input pairs as N:K (points:classes), comma-separated")->capture_default_str();
  app.add_option("--threads", threadList, "thread counts of the memory engine, comma-separated")->capture_default_str();
  app.add_option("--store-up-to", storeUpTo, "largest K the store engine is timed at (0: never)")
      ->capture_default_str();
  bool exact = false;
  app.add_flag("--exact", exact, "time the exact engine too");
  std::vector<std::pair<int, int>> sizes;
  app.callback([&] { sizes = ParseSizes(sizeList); });
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  std::vector<unsigned> threadCounts;
  {
    std::stringstream list(threadList);
    for (std::string t; std::getline(list, t, ',');) {
      const int count = std::atoi(t.c_str());
      if (count < 1) {
        std::cerr << "run_bench: --threads needs positive whole numbers, not '" << t << "'\n";
        return 2;
      }
      threadCounts.push_back(static_cast<unsigned>(count));
    }
  }

  std::string pattern = (fs::temp_directory_path() / "tallyfold-runbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(("run_bench: " + pattern).c_str());
    return 1;
  }
  const fs::path folder = pattern;

  std::printf("load average at start: %s; %u cores; %d runs each, %d bootstrap passes\n", LoadAverage().c_str(), cores,
              runs, iterations);
  std::printf("%7s %8s %-10s %10s %10s %10s %12s %9s\n", "N", "K", "engine", "median s", "min s", "max s", "us/pass",
              "peak MiB");
  std::map<Config, std::vector<std::pair<int, int>>> sizesOf;
  std::map<Config, std::map<std::pair<int, int>, double>> perPass;
  for (const auto& [points, classes] : sizes) {
    const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
    std::vector<Config> configs;
    configs.reserve(threadCounts.size() + 1);
    for (const unsigned t : threadCounts) configs.push_back({"memory", t});
    if (exact) configs.push_back({"exact", 0});
    if (classes <= storeUpTo) configs.push_back({"store", 0});
    for (const Config& config : configs) {
      auto args = [&](int passes) {
        std::vector<std::string> a = {program,
                                      "--presences",
                                      pair.presences.string(),
                                      "--areas",
                                      pair.areas.string(),
                                      "--out",
                                      (folder / "results.csv").string(),
                                      "--percent",
                                      "50",
                                      "--iterations",
                                      std::to_string(passes),
                                      "--seed",
                                      "7",
                                      "--engine",
                                      config.engine};
        if (config.threads) {
          a.emplace_back("--threads");
          a.push_back(std::to_string(config.threads));
        }
        return a;
      };
      // Full and pass-0-only runs alternate, so that a change in the
      // machine's load touches both alike.
      std::vector<double> full, base;
      long peak = 0;
      for (int r = 0; r < runs; ++r) {
        fs::remove(folder / "results.csv");
        const auto m = tallyfold::bench::RunChild(args(iterations));
        full.push_back(m.seconds);
        peak = std::max(peak, m.peakKiB);
        fs::remove(folder / "results.csv");
        base.push_back(tallyfold::bench::RunChild(args(0)).seconds);
      }
      const double median = Median(full);
      const double pass = std::max(0.0, (median - Median(base)) / iterations);
      perPass[config][{points, classes}] = pass;
      std::printf("%7d %8d %-10s %10.3f %10.3f %10.3f %12.1f %9.1f\n", points, classes, config.Name().c_str(), median,
                  *std::min_element(full.begin(), full.end()), *std::max_element(full.begin(), full.end()), 1e6 * pass,
                  static_cast<double>(peak) / 1024.0);
      std::fflush(stdout);
    }
  }
  std::printf("load average at end: %s\n", LoadAverage().c_str());
  for (const auto& [config, table] : perPass) {
    std::vector<std::pair<double, double>> inK, inN;
    for (const auto& [nk, pass] : table) {
      if (pass <= 0) continue;
      if (nk.first == 1000) inK.emplace_back(nk.second, pass);
      if (nk.second == 1000) inN.emplace_back(nk.first, pass);
    }
    std::printf("%-10s time per pass ~ K^%s (N = 1000), ~ N^%s (K = 1000)\n", config.Name().c_str(),
                inK.size() >= 2 ? std::to_string(Exponent(inK)).substr(0, 4).c_str() : "-",
                inN.size() >= 2 ? std::to_string(Exponent(inN)).substr(0, 4).c_str() : "-");
  }
  fs::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("run_bench", [&] { return Main(argc, argv); });
}
