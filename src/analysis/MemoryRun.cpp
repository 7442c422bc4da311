/*
 * Carries out one run with no window by pairing a calculating engine with a headless host. Both
 * entry points pick the engine from the exact flag and pass it to the same runner, which builds
 * the window state, the hooks and the host, then drives the run. Input tables reach the engine
 * through its constructor, while input file paths travel in the run settings.
 */
#include "analysis/MemoryRun.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "analysis/ExactEngine.h"
#include "analysis/HeadlessHost.h"
#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "common/RunSettings.h"

namespace tallyfold::analysis {

namespace {

namespace fs = std::filesystem;

// Whether anything, a dangling link included, stands at the path.
bool Taken(const fs::path& path) {
  // The error code keeps the call from throwing. A path that cannot be examined, for lack of
  // permission say, yields a type other than not_found and so counts as taken.
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

RunSettings SettingsOf(const MemoryRunSettings& given, std::string presences, std::string areas) {
  RunSettings settings;
  settings.presences = std::move(presences);
  settings.areas = std::move(areas);
  settings.results = given.results.string();
  settings.save = given.coordinates.has_value();
  if (given.coordinates) settings.coordinates = given.coordinates->string();
  settings.percent = given.percent;
  settings.seed = given.seed;
  return settings;
}

MemoryRunOutcome Run(Engine& engine, const MemoryRunSettings& settings, RunMessages& messages, std::string presences,
                     std::string areas) {
  // Declared outside the try, so whatever the run has put in the record is still returned after an
  // exception.
  MemoryRunOutcome outcome;
  try {
    MainWindowState state;
    HeadlessHooks hooks;
    hooks.message = [&messages](const std::string& text) { messages.ShowMessage(text); };
    if (settings.progress) hooks.progress = settings.progress;
    // The window's own refusals for output files that exist; a number that
    // is no finite number has no text a run could read.
    hooks.validate = [&] {
      // Each refusal returns at once, so at most one message is shown, and the numbers are tested
      // before the disk is looked at.
      if (!std::isfinite(settings.percent) || !std::isfinite(settings.threshold)) {
        messages.ShowMessage("The percentage and the threshold must be finite numbers.");
        return false;
      }
      if (Taken(settings.results)) {
        messages.ShowMessage("Output File exists. Give a different name.");
        return false;
      }
      if (settings.coordinates && Taken(*settings.coordinates)) {
        messages.ShowMessage("Iteration file exists. Give a different name.");
        return false;
      }
      return true;
    };
    HeadlessHost host(SettingsOf(settings, std::move(presences), std::move(areas)),
                      FixedValues{static_cast<double>(settings.iterations), settings.threshold}, state,
                      std::move(hooks));
    outcome.end = RunWithEngine(engine, state, host, &outcome.record);
  } catch (const std::exception& failure) {
    // Only a message sink that throws gets here.
    outcome.end = RunEnd::Failed;
    // A sink that has just thrown may throw again. The inner try swallows that, and the caller
    // still gets the Failed outcome.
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
  if (settings.exact) {
    ExactEngine engine(inputs, std::nullopt);
    // The engine already holds the tables, so both path strings stay empty.
    return Run(engine, settings, messages, {}, {});
  }
  MemoryEngine engine(inputs, settings.threads);
  return Run(engine, settings, messages, {}, {});
}

MemoryRunOutcome RunInMemory(const std::string& presencesPath, const std::string& areasPath,
                             const MemoryRunSettings& settings, RunMessages& messages) {
  if (settings.exact) {
    ExactEngine engine;
    return Run(engine, settings, messages, presencesPath, areasPath);
  }
  MemoryEngine engine(settings.threads);
  return Run(engine, settings, messages, presencesPath, areasPath);
}

}  // namespace tallyfold::analysis
