#include "batch/BatchHost.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "analysis/MainWindowState.h"
#include "batch/StopSignals.h"
#include "checks/InputChecks.h"
#include "common/NumberForms.h"

namespace tallyfold::batch {

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

RunSettings ToRunSettings(const BatchSettings& settings) {
  RunSettings run;
  run.presences = settings.presences;
  run.areas = settings.areas;
  run.results = settings.out;
  run.coordinates = settings.coordinates.value_or("");
  run.save = settings.coordinates.has_value();
  run.percent = settings.percent;
  run.seed = settings.seed;
  return run;
}

BatchHost::BatchHost(const BatchSettings& settings, const MainWindowState& state, std::ostream& err, bool showProgress,
                     bool tablesGiven)
    : HeadlessHost(ToRunSettings(settings), settings.live, state),
      err_(err),
      showProgress_(showProgress),
      tablesGiven_(tablesGiven) {}

void BatchHost::ShowMessage(const std::string& text) {
  EndProgress();
  // Each line after the program's name, as every message of the programs.
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    err_ << "tallyfold-run: " << std::string_view(text).substr(from, end - from) << "\n";
    from = end + 1;
  }
  err_ << std::flush;
}

void BatchHost::PumpEvents() {
  if (!showProgress_) return;
  // The memory engine's passes take microseconds: a line per pass would cost
  // the terminal more than the run. Ten redraws a second are enough to read.
  const auto now = std::chrono::steady_clock::now();
  if (progressShown_ && now - lastProgress_ < std::chrono::milliseconds(100)) return;
  lastProgress_ = now;
  std::string total;
  try {
    const double bound = Live().Bound();
    if (bound >= 0) total = NumberText(std::floor(bound) + 1);
  } catch (const std::exception&) {
    // A bound too large for any number text has no total to show.
  }
  err_ << kEraseLine << "pass " << NumberText(PassesWritten());
  if (!total.empty()) err_ << " of " << total;
  err_ << std::flush;
  progressShown_ = true;
}

bool BatchHost::ValidateInput() {
  const RunSettings& given = Given();
  const auto refusal =
      checks::CheckInputs({given.presences, given.results, given.areas, given.save, given.coordinates, tablesGiven_});
  if (!refusal) return true;
  ShowMessage(refusal->message);
  return false;
}

std::optional<std::string> BatchHost::StopRequested() {
  const int signal = StopSignals::Received();
  if (signal == 0) return std::nullopt;
  // Passes count from 0, so with 3 written (0, 1, 2) the next is pass 3.
  return "The run was stopped by " + StopSignals::Name(signal) + " before pass " + NumberText(PassesWritten());
}

void BatchHost::EndProgress() {
  // Keeps the escape codes out of a stream that never had a progress line.
  if (!progressShown_) return;
  err_ << kEraseLine << std::flush;
  progressShown_ = false;
}

}  // namespace tallyfold::batch
