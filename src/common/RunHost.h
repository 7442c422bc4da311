#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/RunSettings.h"

namespace tallyfold {

// The text boxes of the main window that a run reads, by their old names.
enum class Box {
  FlName,         // the presences file
  ThresholdName,  // the area-dependent file
  TestPercent,    // the percentage of the points each bootstrap pass draws
  Iterations,     // the iteration bound, read live (LiveSettings::Bound)
  AUC,            // the threshold, 1 - omission threshold, read live
  OutFile,        // the results file
  Coorfile,       // the coordinates file
};

// What a run needs of whoever hosts it: the window, the batch program or a
// test. Passed in, must outlive the run, knows nothing of widgets.
class RunHost {
 public:
  virtual ~RunHost() = default;

  // The run's settings, asked once, right after ValidateInput gave true.
  virtual RunSettings Settings() = 0;
  // What the run reads again while it goes; lives as long as the host.
  virtual LiveSettings& Live() = 0;
  // A modal message with one OK button; returns when the user closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // The caption of the status label; "\r" separates its lines.
  virtual void SetStatus(const std::string& caption) = 0;
  // The application-wide busy (true) or default (false) pointer.
  virtual void SetBusyPointer(bool busy) = 0;
  // The main window's outer height, in twips.
  virtual void SetWindowHeight(int twips) = 0;
  // Enables or disables the hidden "Draw Graph" button.
  virtual void SetDrawGraphEnabled(bool enabled) = 0;
  // One pass of the event pump.
  virtual void PumpEvents() = 0;
  // The checks before a run: true when it may go on. On false the host has
  // shown its own message and moved the focus.
  virtual bool ValidateInput() = 0;
  // The time of day in the system's time format.
  virtual std::string TimeOfDay() = 0;
  // Asked between the steps of a run and before every pass: a description
  // when the run is to end there (the batch program on a signal). The run then
  // ends through its failure path with that description.
  virtual std::optional<std::string> StopRequested() { return std::nullopt; }
  // While the working store is written at the end of a run: `rows` of its
  // `total` rows are in.
  virtual void ShowSaving(std::int64_t /*rows*/, std::int64_t /*total*/) {}
  // Asked before every pass is written: true when the user asked the run to
  // end after the pass written last (the window's "Stop"). The run then ends
  // as stopped, its files closed and kept.
  virtual bool StopAfterPass() { return false; }
};

}  // namespace tallyfold
