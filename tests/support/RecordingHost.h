#pragma once

// A RunHost for tests: boxes are a map the test fills (and may change from a
// hook between passes), every message and status caption is recorded.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/NumberForms.h"
#include "common/RunHost.h"

namespace tallyfold::testing {

class RecordingHost : public RunHost {
 public:
  std::map<Box, std::string> boxes;
  bool saveChecked = false;
  bool validates = true;
  std::string timeOfDay = "12:00:00";
  std::optional<std::string> stopReason;  // what StopRequested answers
  bool stopAfterPass = false;             // what StopAfterPass answers
  std::optional<std::uint64_t> seed;

  std::vector<std::string> messages;
  std::vector<std::string> statuses;
  std::vector<int> heights;
  std::vector<bool> busyPointers;
  std::vector<bool> drawGraphEnabled;
  int pumps = 0;
  // Runs at each pump, after it is counted: a test's way to type during a run.
  std::function<void(RecordingHost&)> onPump;
  // Runs at each message, after it is recorded.
  std::function<void(RecordingHost&, const std::string&)> onMessage;

  // The settings from the boxes, as the window reads them; the bound, the
  // threshold and the check box are read live from the boxes.
  RunSettings Settings() override {
    RunSettings settings;
    settings.presences = boxes[Box::FlName];
    settings.areas = boxes[Box::ThresholdName];
    settings.results = boxes[Box::OutFile];
    settings.coordinates = boxes[Box::Coorfile];
    settings.percent = TextNumber(boxes[Box::TestPercent]);
    // As the window: a box that holds no number ends the run here.
    live_.Bound();
    live_.Threshold();
    settings.save = saveChecked;
    settings.seed = seed;
    return settings;
  }
  LiveSettings& Live() override { return live_; }
  bool StopAfterPass() override { return stopAfterPass; }
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (onMessage) onMessage(*this, text);
  }
  void SetStatus(const std::string& caption) override { statuses.push_back(caption); }
  void SetBusyPointer(bool busy) override { busyPointers.push_back(busy); }
  void SetWindowHeight(int twips) override { heights.push_back(twips); }
  void SetDrawGraphEnabled(bool enabled) override { drawGraphEnabled.push_back(enabled); }
  void PumpEvents() override {
    ++pumps;
    if (onPump) onPump(*this);
  }
  bool ValidateInput() override { return validates; }
  std::string TimeOfDay() override { return timeOfDay; }
  std::optional<std::string> StopRequested() override { return stopReason; }

 private:
  class Boxes : public LiveSettings {
   public:
    explicit Boxes(RecordingHost& host) : host_(host) {}
    double Bound() override { return TextNumber(host_.boxes[Box::Iterations]); }
    double Threshold() override { return TextNumber(host_.boxes[Box::AUC]); }
    bool Save() override { return host_.saveChecked; }

   private:
    RecordingHost& host_;
  };
  Boxes live_{*this};
};

}  // namespace tallyfold::testing
