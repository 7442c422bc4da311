// Times runs that write coordinates against a plain buffered writer of the
// same bytes, side by side:
//
//   coordinates_bench [--program PATH] [--runs R] [--iterations N]
//                     [--points N] [--classes K] [--threads T,...] [--folder DIR]
//
// For each thread count, the median wall time of whole runs of tallyfold-run
// with --coordinates, and the time of a bootstrap pass (the median run less
// the median run of pass 0 alone, over the bootstrap passes); and a run
// without coordinates at the last thread count. The
// plain writer reads the coordinates file of the last run into numbers
// (untimed), then formats them again line by line ("pass,x, y " with 15
// significant digits) into a 1 MiB buffer written out with fwrite; its file
// must equal the run's byte for byte. Reported: each run's time, the plain
// writer's, and their ratios.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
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

namespace {

namespace fs = std::filesystem;

using tallyfold::bench::Median;

struct Line {
  long long pass;  // -1: the block's header line
  double x;
  double y;
};

std::vector<Line> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) {
    if (text.rfind("IterationNo", 0) == 0) {
      lines.push_back({-1, 0, 0});
      continue;
    }
    Line line{};
    const char* p = text.data();
    const char* end = p + text.size();
    p = std::from_chars(p, end, line.pass).ptr + 1;
    p = std::from_chars(p, end, line.x).ptr + 1;
    const bool negative = *p == '-';
    std::from_chars(p + 1, end, line.y);
    if (negative) line.y = -line.y;
    lines.push_back(line);
  }
  return lines;
}

// The number as the run writes it: general form, 15 digits, "E", "0" for 0.
char* Number(double value, char* out) {
  if (value == 0) {
    *out = '0';
    return out + 1;
  }
  char* end = std::to_chars(out, out + 32, value, std::chars_format::general, 15).ptr;
  for (char* c = out; c != end; ++c) {
    if (*c == 'e') *c = 'E';
  }
  return end;
}

double WritePlain(const std::vector<Line>& lines, const fs::path& path) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "coordinates_bench: cannot create " << path << "\n";
    std::exit(1);
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t used = 0;
  constexpr std::string_view kHeader = "IterationNo, Xcor, Ycor\r\n";
  for (const Line& line : lines) {
    if (buffer.size() - used < 128) {
      std::fwrite(buffer.data(), 1, used, file);
      used = 0;
    }
    char* out = buffer.data() + used;
    if (line.pass < 0) {
      out = std::copy(kHeader.begin(), kHeader.end(), out);
    } else {
      out = std::to_chars(out, out + 24, line.pass).ptr;
      *out++ = ',';
      out = Number(line.x, out);
      *out++ = ',';
      *out++ = line.y < 0 ? '-' : ' ';
      out = Number(std::fabs(line.y), out);
      *out++ = ' ';
      *out++ = '\r';
      *out++ = '\n';
    }
    used = static_cast<std::size_t>(out - buffer.data());
  }
  std::fwrite(buffer.data(), 1, used, file);
  std::fclose(file);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(fa), {}) == std::string(std::istreambuf_iterator<char>(fb), {});
}

int Main(int argc, char** argv) {
  CLI::App app("Runs with --coordinates against a plain buffered writer of the same bytes", "coordinates_bench");
  // Beside the bench folder, wherever it is started from, as the other benchmarks find it.
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 5;
  int iterations = 20;
  int points = 500;
  int classes = 1000000;
  std::vector<int> threads = {1, 15};
  std::string folder;
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--runs", runs, "runs of each kind")->check(CLI::Range(1, 1000))->capture_default_str();
  app.add_option("--iterations", iterations, "bootstrap passes of each run")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  app.add_option("--points", points, "presence points")->check(CLI::Range(1, 10000000))->capture_default_str();
  app.add_option("--classes", classes, "classes")->check(CLI::Range(1, 100000000))->capture_default_str();
  app.add_option("--threads", threads, "thread counts, comma-separated")
      ->delimiter(',')
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.add_option("--folder", folder, "where the files go (default: a new folder in the temporary folder)");
  CLI11_PARSE(app, argc, argv);

  const fs::path dir =
      folder.empty() ? fs::temp_directory_path() / ("coordinates_bench." + std::to_string(getpid())) : fs::path(folder);
  fs::create_directories(dir);
  const auto pair = tallyfold::bench::WriteInputPair(dir, points, classes);
  const fs::path out = dir / "results.csv";
  const fs::path coordinates = dir / "coordinates.txt";
  const auto run = [&](int t, bool save, int passes) {
    fs::remove(out);
    fs::remove(coordinates);
    std::vector<std::string> args = {program,
                                     "--presences",
                                     pair.presences.string(),
                                     "--areas",
                                     pair.areas.string(),
                                     "--out",
                                     out.string(),
                                     "--iterations",
                                     std::to_string(passes),
                                     "--seed",
                                     "1",
                                     "--threads",
                                     std::to_string(t)};
    if (save) {
      args.emplace_back("--coordinates");
      args.push_back(coordinates.string());
    }
    return tallyfold::bench::RunChild(args).seconds;
  };

  std::cout << points << " points x " << classes << " classes, " << iterations + 1 << " passes, " << runs
            << " runs each\n";
  // Runs of each thread count take turns, so that a change in the machine's
  // load falls on all of them alike.
  std::vector<std::vector<double>> full(threads.size());
  std::vector<std::vector<double>> first(threads.size());
  for (int r = 0; r < runs; ++r) {
    for (std::size_t i = 0; i < threads.size(); ++i) {
      first[i].push_back(run(threads[i], true, 0));
      full[i].push_back(run(threads[i], true, iterations));
    }
  }
  std::vector<double> withCoordinates;
  std::vector<double> perPass;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    withCoordinates.push_back(Median(full[i]));
    perPass.push_back((Median(full[i]) - Median(first[i])) / std::max(1, iterations));
  }
  const auto bytes = static_cast<double>(fs::file_size(coordinates));
  std::vector<double> without;
  without.reserve(static_cast<std::size_t>(runs));
  for (int r = 0; r < runs; ++r) without.push_back(run(threads.back(), false, iterations));
  run(threads.back(), true, iterations);  // the file the plain writer is checked against

  const std::vector<Line> lines = ReadLines(coordinates);
  const fs::path plain = dir / "plain.txt";
  std::vector<double> plainTimes;
  for (int r = 0; r < runs; ++r) {
    fs::remove(plain);
    plainTimes.push_back(WritePlain(lines, plain));
  }
  if (!SameBytes(plain, coordinates)) {
    std::cerr << "coordinates_bench: the plain writer's file differs from the run's\n";
    return 1;
  }
  const double plainMedian = Median(plainTimes);
  std::printf("coordinates file: %.1f MB\n", bytes / 1e6);
  std::printf("plain buffered writer: %.3f s (%.2f ns a byte)\n", plainMedian, plainMedian / bytes * 1e9);
  for (std::size_t i = 0; i < threads.size(); ++i) {
    std::printf(
        "run, %2d thread(s), with coordinates: %.3f s = %.2f x the plain writer; a bootstrap pass %.2f ms, the first "
        "count's / this = %.2f (whole run %.2f)\n",
        threads[i], withCoordinates[i], withCoordinates[i] / plainMedian, perPass[i] * 1e3, perPass[0] / perPass[i],
        withCoordinates[0] / withCoordinates[i]);
  }
  std::printf("run, %2d thread(s), without coordinates: %.3f s\n", threads.back(), Median(without));
  if (folder.empty()) fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "coordinates_bench: " << failure.what() << "\n";
    return 1;
  }
}
