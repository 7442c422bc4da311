#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "batch/SingleRun.h"
#include "checks/InputChecks.h"
#include "cli/ExitStatus.h"
#include "common/Error.h"
#include "common/OutputChecks.h"
#include "common/StoreFiles.h"

namespace tallyfold::batch {

namespace {

namespace fs = std::filesystem;

using cli::kNotDone;

constexpr const char* kPictureExists = "Picture file exists. Give a different name.";

// The picture is one more output: refused before the run when it is there
// already (a link counts, dangling or not) or names another output file.
std::optional<std::string> PictureRefusal(const BatchSettings& settings) {
  if (!settings.plot) return std::nullopt;
  const fs::path picture(*settings.plot);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(picture, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw Error("Cannot test whether the file " + *settings.plot + " exists", ec.message());
  }
  if (fs::exists(status)) return kPictureExists;
  auto same = [&](const std::string& other) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(picture), ignored) ==
           fs::weakly_canonical(fs::absolute(fs::path(other)), ignored);
  };
  for (const auto* other : {&settings.out, settings.coordinates ? &*settings.coordinates : nullptr}) {
    if (other != nullptr && same(*other)) {
      return "The picture file " + *settings.plot + " is another output of the run: give it a name of its own.";
    }
  }
  return std::nullopt;
}

// The run's refusal and failure after a path test, as the run itself words them.
constexpr const char* kRefused = "Please check given input values";
constexpr const char* kFailed = "Error occured.!!! Exiting.";

// Every file the run writes, in the order their faults are told.
std::vector<std::string> OutputsOf(const BatchSettings& settings, const MapSettings* map) {
  std::vector<std::string> outputs = {settings.out};
  if (map != nullptr) {
    for (const std::string* optional : {&map->leftOut, &map->classesOut}) {
      if (!optional->empty()) outputs.push_back(*optional);
    }
  }
  if (settings.coordinates) outputs.push_back(*settings.coordinates);
  if (settings.plot) outputs.push_back(*settings.plot);
  return outputs;
}

// The checks of a run from files, as the window's before a run.
std::optional<int> RefuseInputs(const BatchSettings& settings, std::ostream& err) {
  std::optional<checks::Refusal> refusal;
  try {
    refusal = checks::CheckInputs({settings.presences, settings.out, settings.areas, settings.coordinates.has_value(),
                                   settings.coordinates.value_or("")});
  } catch (const Error& failure) {
    err << kProgram << kFailed << "\n" << kProgram << failure.what() << "\n";
    return kNotDone;
  }
  if (refusal) {
    err << kProgram << refusal->message << "\n" << kProgram << kRefused << "\n";
    return kNotDone;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> RefuseOutputs(const BatchSettings& settings, const MapSettings* map, std::ostream& err) {
  if (const auto refusal = PictureRefusal(settings)) {
    err << kProgram << *refusal << "\n";
    return kNotDone;
  }
  if (map == nullptr) {
    if (const auto status = RefuseInputs(settings, err)) return status;
  }
  RequireNewOutputs(OutputsOf(settings, map));
  if (settings.store) {
    // Refused before the store is opened, which would switch its journal.
    for (const std::string& output : OutputsOf(settings, map)) {
      if (!IsStoreFile(*settings.store, output)) continue;
      err << kProgram << "The " << (output == settings.out ? "results" : "output") << " file " << output
          << " is a file of the working store " << *settings.store << ": give a different name.\n"
          << kProgram << kRefused << "\n";
      return kNotDone;
    }
  }
  return std::nullopt;
}

}  // namespace tallyfold::batch
