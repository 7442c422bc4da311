// The window's Generate against tallyfold-run on the same generated inputs, in
// the same process run: the click-to-"Done!!" time of the window (offscreen,
// driven through its constructor's seams, every message box answered at once),
// the time until the window is ready for the next run (the run's notes taken,
// its thread joined), and the wall time of a tallyfold-run child, medians of
// several runs taken alternately, and the longest stall of the window's thread
// during its runs (the longest gap between the ticks of a 5 ms timer on that
// thread).
//
// Then the end-of-run store write of the window's engine (from the end of the
// passes to the store reopened, while it shows the busy pointer; driven
// headless on its own store) against the plain SQLite bulk load of the rows
// that store holds (PlainBulkLoad.h), taken alternately as well.
//
//   window_bench [--program PATH] [--runs R] [--iterations N] [--sizes N:K,...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <CLI/CLI.hpp>

#include "ChildProcess.h"
#include "InputPair.h"
#include "PlainBulkLoad.h"
#include "analysis/HeadlessHost.h"
#include "analysis/RunDriver.h"
#include "analysis/StoreState.h"
#include "analysis/StoredMemoryEngine.h"
#include "app/MessagePresenter.h"
#include "app/frmROC.h"
#include "cli/CommandLine.h"
#include "common/RunSettings.h"
#include "store/Connection.h"
#include "store/Schema.h"

namespace {

namespace fs = std::filesystem;

using tallyfold::bench::Median;

// Every box answered at once; the last text kept, for the run's end, and the
// moment "Done!!" was shown.
class AnsweringPresenter : public tallyfold::app::MessagePresenter {
 public:
  QString last;
  const QElapsedTimer* clock = nullptr;
  double doneSeconds = 0;
  void Show(QWidget*, const QString& text) override {
    last = text;
    if (text == QLatin1String("Done!!") && clock != nullptr)
      doneSeconds = static_cast<double>(clock->nsecsElapsed()) / 1e9;
  }
  bool Ask(QWidget*, const QString&) override { return true; }
};

struct WindowMeasure {
  double seconds = 0;      // click to "Done!!"
  double idleSeconds = 0;  // click to ready for the next run
  double longestStallMs = 0;
};

WindowMeasure RunWindow(tallyfold::app::frmROC& window, AnsweringPresenter& presenter, const fs::path& results) {
  QElapsedTimer ticks;
  double longest = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    longest = std::max(longest, static_cast<double>(ticks.nsecsElapsed()) / 1e6);
    ticks.restart();
  });
  window.findChild<QLineEdit*>(QStringLiteral("txtOutFile"))->setText(QString::fromStdString(results.string()));
  presenter.last.clear();
  QElapsedTimer clock;
  presenter.clock = &clock;
  ticks.start();
  timer.start();
  clock.start();
  window.findChild<QPushButton*>(QStringLiteral("cmdGenerate"))->click();
  window.WaitForRun(3600 * 1000);
  const double idleSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  presenter.clock = nullptr;
  timer.stop();
  if (presenter.last != QLatin1String("Done!!")) {
    std::fprintf(stderr, "window_bench: the window's run ended with \"%s\"\n", qPrintable(presenter.last));
    std::exit(1);
  }
  // A timer's tick is late by its own interval at most when nothing stalls.
  return {presenter.doneSeconds, idleSeconds, std::max(0.0, longest - 5)};
}

// The headless host, keeping the time the busy pointer was shown and cleared
// last: the window's engine shows it while it writes the store.
class TimingHost : public tallyfold::analysis::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  void SetBusyPointer(bool busy) override { (busy ? shown : cleared) = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point shown, cleared;
};

// Seconds of the end-of-run store write of a headless run of the window's
// engine on the store in `folder`: from its start, after the last pass, to
// the store reopened.
double StoreWrite(const fs::path& folder, const tallyfold::bench::InputPair& pair, int iterations) {
  tallyfold::StoreState state;
  state.storeFolder = folder;
  state.dbConnection = tallyfold::store::Connection::Open(state.StorePath());
  tallyfold::RunSettings settings;
  settings.presences = pair.presences.string();
  settings.areas = pair.areas.string();
  settings.results = (folder / "results.csv").string();
  settings.seed = 7;
  fs::remove(settings.results);
  TimingHost host(settings, tallyfold::FixedValues{.bound = static_cast<double>(iterations)}, state);
  tallyfold::analysis::StoredMemoryEngine engine(state.dbConnection);
  if (tallyfold::analysis::RunWithEngine(engine, state, host) != tallyfold::analysis::RunEnd::Done) {
    std::fprintf(stderr, "window_bench: the headless run did not end done\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(host.cleared - host.shown).count();
}

std::vector<std::pair<int, int>> ParseSizes(const std::string& text) {
  std::vector<std::pair<int, int>> sizes;
  std::stringstream list(text);
  for (std::string size; std::getline(list, size, ',');) {
    int points = 0;
    int classes = 0;
    char colon = 0;
    std::stringstream item(size);
    if (!(item >> points >> colon >> classes) || colon != ':' || !item.eof() || points < 1 || classes < 1) {
      throw CLI::ValidationError("--sizes", "'" + size + "' is not N:K with two positive whole numbers");
    }
    sizes.emplace_back(points, classes);
  }
  return sizes;
}

int Main(int argc, char** argv) {
  CLI::App app("Times the window's Generate against tallyfold-run on the same inputs.", "window_bench");
  tallyfold::cli::AddVersion(app);
  std::string program = (fs::path(argv[0]).parent_path().parent_path() / "tallyfold-run").string();
  int runs = 5;
  int iterations = 1000;
  std::string sizeList = "200:101,1000:1000,1000:100000,500:1000000";
  app.add_option("--program", program, "the tallyfold-run to time")->capture_default_str();
  app.add_option("--runs", runs, "runs of each size")->check(CLI::Range(1, 1000))->capture_default_str();
  app.add_option("--iterations", iterations, "bootstrap passes of each run")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  app.add_option("--sizes", sizeList, "input pairs as N:K (points:classes), comma-separated")->capture_default_str();
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;
  const std::vector<std::pair<int, int>> sizes = ParseSizes(sizeList);

  int qtArgc = 3;
  char name[] = "window_bench";
  char option[] = "-platform";
  char platform[] = "offscreen";
  char* qtArgv[] = {name, option, platform, nullptr};
  QApplication qt(qtArgc, qtArgv);

  std::string pattern = (fs::temp_directory_path() / "tallyfold-windowbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(("window_bench: " + pattern).c_str());
    return 1;
  }
  const fs::path folder = pattern;
  tallyfold::store::CreateStoreFile(folder / tallyfold::kStoreFileName);
  auto presenter = std::make_unique<AnsweringPresenter>();
  AnsweringPresenter& answers = *presenter;
  tallyfold::app::frmROC window(folder, std::move(presenter));
  if (!window.Load()) return 1;
  window.show();

  std::printf("%d runs each, %d bootstrap passes, seed 7\n", runs, iterations);
  std::printf("%6s %8s %12s %15s %7s %12s %12s %10s\n", "N", "K", "window s", "tallyfold-run s", "ratio", "target s",
              "stall ms", "idle s");
  for (const auto& [points, classes] : sizes) {
    const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
    window.findChild<QLineEdit*>(QStringLiteral("txtFlName"))->setText(QString::fromStdString(pair.presences.string()));
    window.findChild<QLineEdit*>(QStringLiteral("txtThresholdName"))
        ->setText(QString::fromStdString(pair.areas.string()));
    window.findChild<QLineEdit*>(QStringLiteral("txtIterations"))->setText(QString::number(iterations));
    const fs::path results = folder / "results.csv";
    std::vector<double> windowTimes, idleTimes, batchTimes;
    double stall = 0;
    for (int r = 0; r < runs; ++r) {
      fs::remove(results);
      const WindowMeasure measure = RunWindow(window, answers, results);
      windowTimes.push_back(measure.seconds);
      idleTimes.push_back(measure.idleSeconds);
      stall = std::max(stall, measure.longestStallMs);
      fs::remove(results);
      batchTimes.push_back(tallyfold::bench::RunChild({program, "--presences", pair.presences.string(), "--areas",
                                                       pair.areas.string(), "--out", results.string(), "--iterations",
                                                       std::to_string(iterations), "--seed", "7"})
                               .seconds);
    }
    const double w = Median(windowTimes);
    const double b = Median(batchTimes);
    std::printf("%6d %8d %12.3f %15.3f %7.2f %12.3f %12.1f %10.3f\n", points, classes, w, b, w / b, 1.5 * b + 0.1,
                stall, Median(idleTimes));
    std::fflush(stdout);
  }

  const fs::path headless = folder / "headless";
  fs::create_directory(headless);
  tallyfold::store::CreateStoreFile(headless / tallyfold::kStoreFileName);
  std::printf("\nend-of-run store write, %d runs each\n", runs);
  std::printf("%6s %8s %10s %14s %15s %7s %8s\n", "N", "K", "rows", "window s", "plain bulk s", "ratio", "target");
  for (const auto& [points, classes] : sizes) {
    const auto pair = tallyfold::bench::WriteInputPair(folder, points, classes);
    std::vector<double> windowTimes, plainTimes;
    for (int r = 0; r < runs; ++r) {
      windowTimes.push_back(StoreWrite(headless, pair, iterations));
      plainTimes.push_back(tallyfold::bench::PlainBulkLoad(headless / tallyfold::kStoreFileName, folder / "plain.mdb"));
    }
    long long rows = 0;
    {
      auto db = tallyfold::store::Connection::Open(headless / tallyfold::kStoreFileName);
      for (const char* table : tallyfold::store::kTableNames) {
        rows += db.Query(std::string("SELECT count(*) FROM ") + table).Whole(1);
      }
    }
    const double w = Median(windowTimes);
    const double p = Median(plainTimes);
    std::printf("%6d %8d %10lld %14.3f %15.3f %7.2f %8.2f\n", points, classes, rows, w, p, w / p, 1.3);
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "window_bench: %s\n", failure.what());
    return 1;
  }
}
