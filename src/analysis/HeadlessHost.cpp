#include "analysis/HeadlessHost.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "analysis/MainWindowState.h"

namespace tallyfold::analysis {

HeadlessHost::HeadlessHost(RunSettings settings, const FixedValues& values, const MainWindowState& state,
                           HeadlessHooks hooks)
    : settings_(std::move(settings)), live_(values, settings_), state_(state), hooks_(std::move(hooks)) {}

void HeadlessHost::ShowMessage(const std::string& text) {
  if (hooks_.message) hooks_.message(text);
}

void HeadlessHost::PumpEvents() {
  if (hooks_.progress) hooks_.progress(state_.currentIteration);
}

bool HeadlessHost::ValidateInput() { return hooks_.validate ? hooks_.validate() : true; }

std::string HeadlessHost::TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  // The user's locale for this one stream only: the rest of the program keeps
  // the C locale, whose "." every number form relies on. Read once: reading
  // it costs a run's start some hundred microseconds.
  static const std::optional<std::locale> user = []() -> std::optional<std::locale> {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }();
  if (user) text.imbue(*user);
  text << std::put_time(&local, "%X");
  return text.str();
}

std::optional<std::string> HeadlessHost::StopRequested() { return hooks_.stop ? hooks_.stop() : std::nullopt; }

std::int32_t HeadlessHost::PassesWritten() const { return state_.currentIteration; }

}  // namespace tallyfold::analysis
