// Times the reading of a large input pair by tallyfold-run against a plain
// reading of the same files, run after run in turn, and reports the medians
// and their ratio.
//
//   table_bench [--program PATH] [--other PATH] [--runs R] [--points N] [--classes K]
//               [--iterations I]
//
// The plain reading (this program run as `table_bench --plain AREAS PRESENCES`)
// reads both files whole, parses every field with from_chars, sorts the
// classes and sums the pixels: about the least any reader must do. The run is
// `--iterations 0 --threads 1` (reading, ranking, area axis and pass 0), and
// a whole run of I passes on every core. --other times a second tallyfold-run
// beside the first (an earlier build, say) in the same turns.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "ChildProcess.h"
#include "InputPair.h"
#include "cli/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using tallyfold::bench::Median;
using tallyfold::bench::RunChild;

std::string Whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every data line's two fields, with from_chars.
template <typename Add>
void Lines(const std::string& text, Add add) {
  std::size_t at = text.find('\n');
  while (at != std::string::npos && at + 1 < text.size()) {
    const char* line = text.data() + at + 1;
    const char* end = text.data() + text.size();
    double first = 0;
    double second = 0;
    const char* p = std::from_chars(line, end, first).ptr;
    if (p < end && *p == ',') ++p;
    std::from_chars(p, end, second);
    add(first, second);
    at = text.find('\n', at + 1);
  }
}

int Plain(const char* areasPath, const char* presencesPath) {
  std::vector<std::pair<int, double>> areas;
  Lines(Whole(areasPath), [&](double c, double pixels) { areas.emplace_back(static_cast<int>(c), pixels); });
  std::vector<int> presences;
  Lines(Whole(presencesPath), [&](double, double value) { presences.push_back(static_cast<int>(value)); });
  std::sort(areas.begin(), areas.end());
  std::sort(presences.begin(), presences.end());
  double total = 0;
  for (const auto& area : areas) total += area.second;
  std::printf("%zu classes, %zu points, %.0f pixels\n", areas.size(), presences.size(), total);
  return 0;
}

int Main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--plain") return Plain(argv[2], argv[3]);
  CLI::App app("Times tallyfold-run's reading of a large input pair against a plain reading.", "table_bench");
  tallyfold::cli::AddVersion(app);
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  std::string other;
  int runs = 7;
  int points = 500;
  int classes = 1000000;
  int iterations = 1000;
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--other", other, "a second tallyfold-run timed beside it");
  app.add_option("--runs", runs, "runs of each")->check(CLI::Range(1, 1000))->capture_default_str();
  app.add_option("--points", points, "presence points")->check(CLI::Range(1, 100000000))->capture_default_str();
  app.add_option("--classes", classes, "classes")->check(CLI::Range(1, 100000000))->capture_default_str();
  app.add_option("--iterations", iterations, "passes of the whole run")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  std::string pattern = (fs::temp_directory_path() / "tallyfold-tablebench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(("table_bench: " + pattern).c_str());
    return 1;
  }
  const fs::path folder = pattern;
  const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
  const fs::path out = folder / "results.csv";
  const auto run = [&](const std::string& which, int passes, const char* threads) {
    fs::remove(out);
    return RunChild({which, "--presences", pair.presences.string(), "--areas", pair.areas.string(), "--out",
                     out.string(), "--iterations", std::to_string(passes), "--seed", "7", "--threads", threads})
        .seconds;
  };
  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<double> plain, read, whole, otherRead, otherWhole;
  for (int r = 0; r < runs; ++r) {
    plain.push_back(RunChild({argv[0], "--plain", pair.areas.string(), pair.presences.string()}).seconds);
    read.push_back(run(program, 0, "1"));
    whole.push_back(run(program, iterations, cores.c_str()));
    if (!other.empty()) {
      otherRead.push_back(run(other, 0, "1"));
      otherWhole.push_back(run(other, iterations, cores.c_str()));
    }
  }
  fs::remove_all(folder);
  std::printf("(%d points, %d classes), medians of %d runs\n", points, classes, runs);
  std::printf("plain read, parse, sort, sum:        %8.3f s\n", Median(plain));
  std::printf("--iterations 0 --threads 1:          %8.3f s  (%.2fx the plain reading)\n", Median(read),
              Median(read) / Median(plain));
  std::printf("--iterations %d, %s threads:        %8.3f s\n", iterations, cores.c_str(), Median(whole));
  if (!other.empty()) {
    std::printf("other: --iterations 0 --threads 1:   %8.3f s  (%.2fx the plain reading)\n", Median(otherRead),
                Median(otherRead) / Median(plain));
    std::printf("other: --iterations %d, %s threads: %8.3f s\n", iterations, cores.c_str(), Median(otherWhole));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("table_bench", [&] { return Main(argc, argv); });
}
