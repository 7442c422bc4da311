#pragma once

// The one host for runs without a window: the batch program, the many-model
// runner, the R package and the tests. The settings are a value given at the
// start and never change; the messages go to a sink in the order the window
// would show them; each event pump reports the passes written. How the run
// ended is the driver's return value and its record's ending: nothing here
// reads the messages' texts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/RunHost.h"
#include "common/RunSettings.h"

namespace tallyfold {
struct MainWindowState;
namespace analysis {

struct HeadlessHooks {
  // Every message, in order; empty: dropped.
  std::function<void(const std::string&)> message;
  // After each pass is written, with the passes written so far; may be empty.
  std::function<void(std::int32_t passesWritten)> progress;
  // A description when the run is to end (through its failure path) before
  // the next step or pass; may be empty.
  std::function<std::optional<std::string>()> stop;
  // The checks before the run: true when it may go on (on false the hook has
  // shown its own message). Empty: the caller checked before.
  std::function<bool()> validate;
};

class HeadlessHost : public RunHost {
 public:
  // `state` must outlive the host; it is read for the passes written.
  HeadlessHost(RunSettings settings, const FixedValues& values, const MainWindowState& state, HeadlessHooks hooks = {});

  RunSettings Settings() override { return settings_; }
  LiveSettings& Live() override { return live_; }
  void ShowMessage(const std::string& text) override;
  void SetStatus(const std::string&) override {}
  void SetBusyPointer(bool) override {}
  void SetWindowHeight(int) override {}
  void SetDrawGraphEnabled(bool) override {}
  void PumpEvents() override;
  bool ValidateInput() override;
  // The system's time format under the user's locale (strftime "%X").
  std::string TimeOfDay() override;
  std::optional<std::string> StopRequested() override;

 protected:
  const RunSettings& Given() const { return settings_; }
  std::int32_t PassesWritten() const;

 private:
  RunSettings settings_;
  FixedSettings live_;
  const MainWindowState& state_;
  HeadlessHooks hooks_;
};

}  // namespace analysis
}  // namespace tallyfold
