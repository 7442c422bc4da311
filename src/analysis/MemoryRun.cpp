#include "analysis/MemoryRun.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"

namespace tallyfold::analysis {

namespace {

namespace fs = std::filesystem;

// The shortest text that reads back as the same double, so that the driver,
// which reads its numbers from texts, sees exactly the caller's numbers.
std::string ExactText(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Whether anything, a dangling link included, stands at the path.
bool Taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The run's host: the settings in place of the window's boxes, the messages to
// the caller's sink, the pump to the progress callback.
class MemoryHost : public RunHost {
 public:
  MemoryHost(const MemoryRunSettings& settings, RunMessages& messages, const MainWindowState& state,
             std::string presences, std::string areas)
      : settings_(settings),
        messages_(messages),
        state_(state),
        presences_(std::move(presences)),
        areas_(std::move(areas)) {}

  std::string Text(Box box) override {
    switch (box) {
      case Box::FlName:
        return presences_;
      case Box::ThresholdName:
        return areas_;
      case Box::TestPercent:
        return ExactText(settings_.percent);
      case Box::Iterations:
        return NumberText(settings_.iterations);
      case Box::AUC:
        return ExactText(settings_.threshold);
      case Box::OutFile:
        return settings_.results.string();
      case Box::Coorfile:
        return settings_.coordinates ? settings_.coordinates->string() : std::string();
    }
    return {};
  }
  bool SaveChecked() override { return settings_.coordinates.has_value(); }
  void ShowMessage(const std::string& text) override { messages_.ShowMessage(text); }
  void SetStatus(const std::string&) override {}
  void SetBusyPointer(bool) override {}
  void SetWindowHeight(int) override {}
  void SetDrawGraphEnabled(bool) override {}
  void PumpEvents() override {
    if (settings_.progress) settings_.progress(state_.currentIteration);
  }

  // The window's own refusals for output files that exist; a number that is
  // no finite number has no text a run could read.
  bool ValidateInput() override {
    if (!std::isfinite(settings_.percent) || !std::isfinite(settings_.threshold)) {
      ShowMessage("The percentage and the threshold must be finite numbers.");
      return false;
    }
    if (Taken(settings_.results)) {
      ShowMessage("Output File exists. Give a different name.");
      return false;
    }
    if (settings_.coordinates && Taken(*settings_.coordinates)) {
      ShowMessage("Iteration file exists. Give a different name.");
      return false;
    }
    return true;
  }

  std::string TimeOfDay() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%X", &local));
  }

 private:
  const MemoryRunSettings& settings_;
  RunMessages& messages_;
  const MainWindowState& state_;
  std::string presences_;
  std::string areas_;
};

MemoryRunOutcome Run(MemoryEngine& engine, const MemoryRunSettings& settings, RunMessages& messages,
                     std::string presences, std::string areas) {
  MemoryRunOutcome outcome;
  try {
    MainWindowState state;
    MemoryHost host(settings, messages, state, std::move(presences), std::move(areas));
    outcome.end = RunWithEngine(engine, state, host, {settings.seed}, &outcome.record);
  } catch (const std::exception& failure) {
    // Only a message sink that throws gets here.
    outcome.end = RunEnd::Failed;
    try {
      messages.ShowMessage(failure.what());
    } catch (...) {
    }
  }
  return outcome;
}

}  // namespace

MemoryRunOutcome RunInMemory(const importer::InputTables& inputs, const MemoryRunSettings& settings,
                             RunMessages& messages) {
  MemoryEngine engine(inputs, settings.threads);
  return Run(engine, settings, messages, {}, {});
}

MemoryRunOutcome RunInMemory(const std::string& presencesPath, const std::string& areasPath,
                             const MemoryRunSettings& settings, RunMessages& messages) {
  MemoryEngine engine(settings.threads);
  return Run(engine, settings, messages, presencesPath, areasPath);
}

}  // namespace tallyfold::analysis
