#include "checks/InputChecks.h"

#include <filesystem>
#include <system_error>

#include "common/Error.h"

namespace tallyfold::checks {

namespace {

constexpr const char* kPresencesMissing = "Presences File do not exist. Please check.";
constexpr const char* kOutputExists = "Output File exists. Give a different name.";
constexpr const char* kAreaMissing = "Area-Dependent File do not exist. Please check.";
constexpr const char* kCoordinatesExist = "Iteration file exists. Give a different name.";

// A folder does not count. A test that cannot be made is the run's failure.
bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::path(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    throw Error("Cannot test whether the file " + path + " exists", ec.message());
  }
  return std::filesystem::is_regular_file(status);
}

}  // namespace

std::optional<Refusal> CheckInputs(const InputPaths& paths) {
  if (!FileExists(paths.flName)) return Refusal{kPresencesMissing, Box::FlName};
  if (FileExists(paths.outFile)) return Refusal{kOutputExists, Box::OutFile};
  if (!FileExists(paths.thresholdName)) return Refusal{kAreaMissing, Box::ThresholdName};
  if (paths.saveChecked && FileExists(paths.coorfile)) return Refusal{kCoordinatesExist, Box::Coorfile};
  return std::nullopt;
}

}  // namespace tallyfold::checks
