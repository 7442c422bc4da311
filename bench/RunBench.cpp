// Times whole batch runs of tallyfold-run (import to the last line written,
// and for the store engine to compaction) on generated input pairs, for each
// engine and thread count, and reports the time per pass and the peak memory.
//
//   run_bench [--program PATH] [--runs R] [--iterations N] [--sizes N:K,...]
//             [--threads T,...] [--store-up-to K]
//
// Each run is a child process, so its peak resident size is its own. The time
// per pass is (median of the full runs - median of runs with pass 0 only) /
// the bootstrap passes, so that start-up and import do not count in it. At the
// end the cost per pass is fitted as c * K^a at N = 1000 and c * N^b at
// K = 1000, for each engine and thread count.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include <vector>

#include "InputPair.h"

namespace {

namespace fs = std::filesystem;

struct Measure {
  double seconds;
  long peakKiB;
};

Measure RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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
  const double n = static_cast<double>(points.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

struct Config {
  std::string engine;
  unsigned threads;  // 0 for the store engine
  std::string Name() const { return engine + (threads ? " x" + std::to_string(threads) : ""); }
  bool operator<(const Config& other) const {
    return engine != other.engine ? engine < other.engine : threads < other.threads;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 5;
  int iterations = 1000;
  std::string sizes = "200:101,1000:1000,1000:10000,10000:1000,1000:100000,500:1000000";
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::string threadList = "1," + std::to_string(cores);
  long storeUpTo = 10000;  // classes; beyond, a store run takes many minutes
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--program") program = argv[i + 1];
    else if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    else if (flag == "--iterations") iterations = std::atoi(argv[i + 1]);
    else if (flag == "--sizes") sizes = argv[i + 1];
    else if (flag == "--threads") threadList = argv[i + 1];
    else if (flag == "--store-up-to") storeUpTo = std::atol(argv[i + 1]);
  }
  std::vector<unsigned> threadCounts;
  {
    std::stringstream list(threadList);
    for (std::string t; std::getline(list, t, ',');) threadCounts.push_back(static_cast<unsigned>(std::atoi(t.c_str())));
  }

  std::string pattern = (fs::temp_directory_path() / "tallyfold-runbench-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());

  std::printf("load average at start: %s; %u cores; %d runs each, %d bootstrap passes\n", LoadAverage().c_str(),
              cores, runs, iterations);
  std::printf("%7s %8s %-10s %10s %10s %10s %12s %9s\n", "N", "K", "engine", "median s", "min s", "max s",
              "us/pass", "peak MiB");
  std::map<Config, std::vector<std::pair<int, int>>> sizesOf;
  std::map<Config, std::map<std::pair<int, int>, double>> perPass;
  std::stringstream list(sizes);
  std::string size;
  while (std::getline(list, size, ',')) {
    const int points = std::atoi(size.c_str());
    const int classes = std::atoi(size.substr(size.find(':') + 1).c_str());
    const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
    std::vector<Config> configs;
    for (const unsigned t : threadCounts) configs.push_back({"memory", t});
    if (classes <= storeUpTo) configs.push_back({"store", 0});
    for (const Config& config : configs) {
      auto args = [&](int passes) {
        std::vector<std::string> a = {program, "--presences", pair.presences.string(), "--areas",
                                      pair.areas.string(), "--out", (folder / "results.csv").string(),
                                      "--percent", "50", "--iterations", std::to_string(passes), "--seed", "7",
                                      "--engine", config.engine};
        if (config.threads) {
          a.push_back("--threads");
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
        const Measure m = RunOnce(args(iterations));
        full.push_back(m.seconds);
        peak = std::max(peak, m.peakKiB);
        fs::remove(folder / "results.csv");
        base.push_back(RunOnce(args(0)).seconds);
      }
      const double median = Median(full);
      const double pass = std::max(0.0, (median - Median(base)) / iterations);
      perPass[config][{points, classes}] = pass;
      std::printf("%7d %8d %-10s %10.3f %10.3f %10.3f %12.1f %9.1f\n", points, classes, config.Name().c_str(),
                  median, *std::min_element(full.begin(), full.end()),
                  *std::max_element(full.begin(), full.end()), 1e6 * pass, peak / 1024.0);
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
