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

BatchHost::BatchHost(const BatchSettings& settings, const MainWindowState& state, std::ostream& err, bool showProgress)
    : settings_(settings), state_(state), err_(err), showProgress_(showProgress) {}

std::string BatchHost::Text(Box box) {
  switch (box) {
    case Box::FlName:
      return settings_.presences;
    case Box::ThresholdName:
      return settings_.areas;
    case Box::TestPercent:
      return settings_.percent;
    case Box::Iterations:
      return settings_.iterations;
    case Box::AUC:
      return settings_.threshold;
    case Box::OutFile:
      return settings_.out;
    case Box::Coorfile:
      return settings_.coordinates.value_or("");
  }
  return "";
}

bool BatchHost::SaveChecked() { return settings_.coordinates.has_value(); }

void BatchHost::ShowMessage(const std::string& text) {
  EndProgress();
  err_ << text << "\n" << std::flush;
}

// The status label has no counterpart here: progress comes from the pump.
void BatchHost::SetStatus(const std::string&) {}
void BatchHost::SetBusyPointer(bool) {}
void BatchHost::SetWindowHeight(int) {}
void BatchHost::SetDrawGraphEnabled(bool) {}

void BatchHost::PumpEvents() {
  if (!showProgress_) return;
  // The memory engine's passes take microseconds: a line per pass would cost
  // the terminal more than the run. Ten redraws a second are enough to read.
  const auto now = std::chrono::steady_clock::now();
  if (progressShown_ && now - lastProgress_ < std::chrono::milliseconds(100)) return;
  lastProgress_ = now;
  std::string total;
  try {
    const double bound = TextNumber(settings_.iterations);
    if (bound >= 0) total = NumberText(std::floor(bound) + 1);
  } catch (const std::exception&) {
    // A bound too large for any number has no total to show.
  }
  err_ << kEraseLine << "pass " << NumberText(state_.currentIteration);
  if (!total.empty()) err_ << " of " << total;
  err_ << std::flush;
  progressShown_ = true;
}

bool BatchHost::ValidateInput() {
  const auto refusal = checks::CheckInputs(
      {settings_.presences, settings_.out, settings_.areas, SaveChecked(), settings_.coordinates.value_or("")});
  if (!refusal) return true;
  ShowMessage(refusal->message);
  return false;
}

std::string BatchHost::TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  // The user's locale for this one stream only: the rest of the program keeps
  // the C locale, whose "." every number form relies on.
  try {
    text.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
  }
  text << std::put_time(&local, "%X");
  return text.str();
}

std::optional<std::string> BatchHost::StopRequested() {
  const int signal = StopSignals::Received();
  if (signal == 0) return std::nullopt;
  return "The run was stopped by " + StopSignals::Name(signal) + " before pass " + NumberText(state_.currentIteration);
}

void BatchHost::EndProgress() {
  if (!progressShown_) return;
  err_ << kEraseLine << std::flush;
  progressShown_ = false;
}

}  // namespace tallyfold::batch
