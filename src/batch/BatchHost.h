#pragma once

// The run's host for the batch program: the boxes are the command line's
// values, every message goes to the error stream (one per line, in the order
// the window would show them), and on a terminal each event pump redraws a
// "pass k of N" line there.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "analysis/HeadlessHost.h"
#include "common/RunSettings.h"

namespace tallyfold {
struct MainWindowState;
namespace batch {

struct BatchSettings {
  std::string presences;
  std::string areas;
  std::string out;
  // The numbers, each read once from its option's text.
  double percent = 50;
  FixedValues live;
  // The threshold as given: the exact engine and the omission rate take its
  // decimal digits exactly, not the nearest double.
  std::string thresholdText = "0.95";
  std::optional<std::string> coordinates;  // given: "Save Iteration coordinates ?" is checked
  std::optional<std::uint64_t> seed;
  std::optional<std::string> store;
  // The store engine keeps its tables in the working store; the memory
  // engine, the default, in memory.
  bool storeEngine = false;
  // The exact engine: passes that cost what the sample costs.
  bool exactEngine = false;
  unsigned threads = 0;             // memory engine; 0 for every core
  std::optional<std::string> plot;  // the pictures' file, .svg or .png
  int plotWidth = 1600;
  int plotHeight = 700;
  int plotDotsPerInch = 96;
};

// The run's settings as the batch program reads its options.
RunSettings ToRunSettings(const BatchSettings& settings);

// The headless host with the batch program's messages, progress line and
// signals.
class BatchHost : public analysis::HeadlessHost {
 public:
  // `state` and `err` must outlive the host; `state` is read for the pass
  // count. With `tablesGiven` the run has its tables (a prepared map), so no
  // input file is tested before it.
  BatchHost(const BatchSettings& settings, const MainWindowState& state, std::ostream& err, bool showProgress,
            bool tablesGiven = false);

  void ShowMessage(const std::string& text) override;
  void PumpEvents() override;
  // The four path checks of the window; a refusal's message goes to `err`.
  bool ValidateInput() override;
  // After SIGINT, SIGTERM or SIGHUP (see StopSignals): which one, and before
  // which pass the run ends.
  std::optional<std::string> StopRequested() override;

  // Erases the progress line, if one is shown.
  void EndProgress();

 private:
  std::ostream& err_;
  bool showProgress_;
  bool tablesGiven_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace batch
}  // namespace tallyfold
