// Times many-model runs of tallyfold-run: a manifest of M generated models of
// N points and K classes each, every model at the given thresholds, at each
// --jobs setting; reports the whole run's time, the models per second, the
// speed-up over the first setting and the peak memory.
//
//   models_bench [--program PATH] [--runs R] [--models M] [--points N]
//                [--classes K] [--iterations I] [--thresholds T,T]
//                [--jobs J[:T],...]  (J jobs of T threads each; 0 or no T:
//                                     the program's default)
//                [--kill-at F]       (also: a run killed with SIGKILL after
//                                     F of the whole run's median time, then
//                                     its --resume timed)
//
// Each run is a child process, so its peak resident size is its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChildProcess.h"
#include "InputPair.h"
#include "cli/CommandLine.h"

namespace {

namespace fs = std::filesystem;

// Starts `args` with its output thrown away, kills it with SIGKILL after
// `seconds` and waits for it.
void KillAfter(const std::vector<std::string>& args, double seconds) {
  // The child starts with a copy of any text still buffered for stdout, so the caller flushes
  // before calling this; otherwise the freopen below would write that text out a second time.
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(99);
    }
    // args lives on in the child's copy of memory, so the pointers into its strings stay valid
    // until execv replaces the process. The const_cast only satisfies execv's signature.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(98);
  }
  // The wait runs from the fork, so process start-up counts towards it. A child that finishes
  // sooner stays a zombie until waitpid below, which keeps its pid from being reused and the
  // signal from reaching another process.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ::kill(pid, SIGKILL);
  int status = 0;
  // Returns once the child is gone, so the caller's resumed run never shares the output folder
  // with a process still writing there. The status is collected but not examined.
  waitpid(pid, &status, 0);
}

}  // namespace

// Generates the models once, then takes the --jobs settings in the order given. Each setting has
// its full runs first, because their median supplies both the table row and the moment of the kill
// for the optional resume runs.
int Main(int argc, char** argv) {
  // Two levels up from the bench's own path: build/bench/models_bench leads to
  // build/tallyfold-run.
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 3;
  int models = 200;
  int points = 1000;
  int classes = 1000;
  int iterations = 500;
  std::string thresholds = "0.9,0.95";
  // Kept as text because an item may carry a thread count after a colon; the loop over the
  // settings takes it apart.
  std::string jobsList = "1,0";
  double killAt = 0;
  CLI::App app("Times tallyfold-run --manifest on generated models at one job and at every core.", "models_bench");
  tallyfold::cli::AddVersion(app);
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--runs", runs, "runs of each setting")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--models", models, "models in the manifest")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--points", points, "presence points of each model")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--classes", classes, "classes of each model")->check(CLI::PositiveNumber)->capture_default_str();
  app.add_option("--iterations", iterations, "bootstrap passes")->check(CLI::NonNegativeNumber)->capture_default_str();
  app.add_option("--thresholds", thresholds, "the --threshold list")->capture_default_str();
  app.add_option("--jobs", jobsList, "job counts to time, 0 for every core")->capture_default_str();
  app.add_option("--kill-at", killAt, "also time a --resume after a kill at this share of the whole run (0: none)")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  // mkdtemp replaces the X's in place, so it needs a writable string of its own.
  std::string pattern = (fs::temp_directory_path() / "tallyfold-modelsbench-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  {
    // The enclosing block closes the manifest, and so flushes it, before the first child reads it.
    std::ofstream manifest(folder / "models.csv", std::ios::binary);
    manifest << "name,presences,areas\n";
    for (int m = 0; m < models; ++m) {
      // WriteInputPair names its files by their sizes alone, so models of equal size would
      // overwrite each other in one shared folder.
      const fs::path modelFolder = folder / ("m" + std::to_string(m));
      fs::create_directory(modelFolder);
      // Adding m to the seed gives each model data of its own, yet the same data on every call of
      // the bench.
      const auto pair = tallyfold::bench::WriteInputPair(modelFolder, points, classes, 20261222 + m);
      // Paths are written relative to the manifest's folder; with the default sizes the first row
      // is "m0,m0/presences-1000.csv,m0/areas-1000.csv".
      manifest << "m" << m << "," << fs::relative(pair.presences, folder).string() << ","
               << fs::relative(pair.areas, folder).string() << "\n";
    }
  }

  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("%d models of N = %d, K = %d; %d passes; thresholds %s; %ld cores\n", models, points, classes,
              iterations + 1, thresholds.c_str(), cores);
  std::printf("%5s %7s %5s %10s %10s %10s %12s %9s %9s\n", "jobs", "threads", "runs", "median s", "min s", "max s",
              "models/s", "speed-up", "peak MiB");
  std::stringstream list(jobsList);
  std::string item;
  double first = 0;
  while (std::getline(list, item, ',')) {
    // atoi stops at the colon, so "4:2" gives 4 jobs here and 2 threads below. "0" gives one job
    // for each online core, and an item without a colon leaves threads at 0.
    const int jobs = std::atoi(item.c_str()) > 0 ? std::atoi(item.c_str()) : static_cast<int>(cores);
    const std::size_t colon = item.find(':');
    const int threads = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
    std::vector<double> times;
    long peak = 0;
    for (int r = 0; r < runs; ++r) {
      const fs::path out = folder / "out";
      // Every run starts without the output of the one before, so each does the whole work.
      fs::remove_all(out);
      std::vector<std::string> args = {program,
                                       "--manifest",
                                       (folder / "models.csv").string(),
                                       "--out-dir",
                                       out.string(),
                                       "--iterations",
                                       std::to_string(iterations),
                                       "--threshold",
                                       thresholds,
                                       "--jobs",
                                       std::to_string(jobs),
                                       "--seed",
                                       "7"};
      // With threads at 0 the option is left out and the program uses its own default, shown as
      // "auto" in the table.
      if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
      const auto m = tallyfold::bench::RunChild(args);
      times.push_back(m.seconds);
      // The table shows the highest peak among the runs, not their median.
      peak = std::max(peak, m.peakKiB);
    }
    // Sorting also puts the shortest and longest times at the two ends, where the table row takes
    // them from.
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    // Zero marks that no setting has been timed yet. The first one becomes the base and shows a
    // speed-up of 1.00; if it took 40 s, a later setting of 10 s shows 4.00.
    if (first == 0) first = median;
    const std::string threadText = threads > 0 ? std::to_string(threads) : "auto";
    std::printf("%5d %7s %5d %10.2f %10.2f %10.2f %12.2f %9.2f %9.1f\n", jobs, threadText.c_str(), runs, median,
                times.front(), times.back(), models / median, first / median, static_cast<double>(peak) / 1024.0);
    // Besides showing the row at once, this empties the buffer before KillAfter forks, which does
    // no flush itself.
    std::fflush(stdout);
    if (killAt > 0) {
      // Each resume is timed after a kill of its own at the same moment.
      std::vector<double> resumes;
      for (int r = 0; r < runs; ++r) {
        const fs::path out = folder / "killed";
        // Clears what the previous resume completed, so this one finds only what its own killed
        // run left.
        fs::remove_all(out);
        std::vector<std::string> args = {program,
                                         "--manifest",
                                         (folder / "models.csv").string(),
                                         "--out-dir",
                                         out.string(),
                                         "--iterations",
                                         std::to_string(iterations),
                                         "--threshold",
                                         thresholds,
                                         "--jobs",
                                         std::to_string(jobs),
                                         "--seed",
                                         "7"};
        if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
        // With a median of 10 s and --kill-at 0.5, the run is killed after 5 s.
        KillAfter(args, median * killAt);
        // The resumed run repeats the killed one's arguments, seed and output folder included, and
        // adds only this flag. The folder must not be cleared in between.
        args.emplace_back("--resume");
        resumes.push_back(tallyfold::bench::RunChild(args, "resumed run failed").seconds);
      }
      // The last figure sets this against an uninterrupted run: 6 s after a kill in a run of 10 s
      // prints 60 %. It covers the resumed part alone, without the time spent before the kill.
      const double resumed = tallyfold::bench::Median(resumes);
      std::printf(
          "      killed at %.0f %% of %.2f s, resumed: median %.2f s (min %.2f, max %.2f), %.0f %% of a whole run\n",
          killAt * 100, median, resumed, *std::min_element(resumes.begin(), resumes.end()),
          *std::max_element(resumes.begin(), resumes.end()), 100 * resumed / median);
      std::fflush(stdout);
    }
  }
  // Removed only after the last setting, since all settings read the same manifest and models.
  fs::remove_all(folder);
  return 0;
}

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("models_bench", [&] { return Main(argc, argv); });
}
