#include "checks/InputChecks.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/Error.h"

namespace tallyfold::checks {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPresencesMissing = "Presences File do not exist. Please check.";
constexpr const char* kOutputExists = "Output File exists. Give a different name.";
constexpr const char* kAreaMissing = "Area-Dependent File do not exist. Please check.";
constexpr const char* kCoordinatesExist = "Iteration file exists. Give a different name.";

bool Missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// A test that cannot be made is the run's failure.
[[noreturn]] void CannotTest(const std::string& path, const std::error_code& ec) {
  throw Error("Cannot test the path " + PathExcerpt(path), ec.message());
}

// A folder does not count.
bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(fs::path(path), ec);
  if (ec && !Missing(ec)) CannotTest(path, ec);
  return fs::is_regular_file(status);
}

// What stops an output file from being created at `path` as a new file of
// its own, `what` naming it in the message ("Output File", "Iteration file").
// The run opens its output files only after the import; these are found
// before anything is read or written.
std::optional<std::string> OutputObstacle(const std::string& path, const std::string& what) {
  if (path.empty()) return what + " has no name. Give a file name.";
  const fs::path name(path);
  std::error_code ec;
  const auto target = fs::status(name, ec);
  if (ec && !Missing(ec)) CannotTest(path, ec);
  if (fs::is_directory(target)) return what + " " + path + " is a folder. Give a file name.";
  const auto entry = fs::symlink_status(name, ec);
  if (ec && !Missing(ec)) CannotTest(path, ec);
  // A link that leads nowhere: writing through it would create a file elsewhere.
  if (fs::is_symlink(entry) && !fs::exists(target)) return what + " " + path + " exists. Give a different name.";
  const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
  const auto folderStatus = fs::status(folder, ec);
  if (ec && !Missing(ec)) CannotTest(folder.string(), ec);
  if (!fs::is_directory(folderStatus)) {
    return "The folder of " + what + " " + path + " does not exist. Please check.";
  }
  return std::nullopt;
}

// Neither file exists yet, so the names are compared: the same folder (after
// its links) and the same name.
bool SameFile(const std::string& first, const std::string& second) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(fs::absolute(first, ec), ec);
  if (ec) CannotTest(first, ec);
  const fs::path b = fs::weakly_canonical(fs::absolute(second, ec), ec);
  if (ec) CannotTest(second, ec);
  return a == b;
}

}  // namespace

std::optional<std::string> ForeignPathMessage(std::string_view path) {
  if constexpr (fs::path::preferred_separator == '\\') return std::nullopt;
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const bool drive = path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.starts_with("\\\\");
  if (!drive && !share) return std::nullopt;
  return PathExcerpt(path) + " looks like a Windows path; give a path of this system.";
}

std::optional<Refusal> CheckInputs(const InputPaths& paths) {
  const std::pair<const std::string*, Box> named[] = {
      {&paths.flName, Box::FlName}, {&paths.outFile, Box::OutFile}, {&paths.thresholdName, Box::ThresholdName}};
  for (const auto& [path, box] : named) {
    if (paths.tablesGiven && box != Box::OutFile) continue;
    if (auto message = ForeignPathMessage(*path)) return Refusal{*message, box};
  }
  if (paths.saveChecked) {
    if (auto message = ForeignPathMessage(paths.coorfile)) return Refusal{*message, Box::Coorfile};
  }
  if (!paths.tablesGiven && !FileExists(paths.flName)) return Refusal{kPresencesMissing, Box::FlName};
  if (FileExists(paths.outFile)) return Refusal{kOutputExists, Box::OutFile};
  if (!paths.tablesGiven && !FileExists(paths.thresholdName)) return Refusal{kAreaMissing, Box::ThresholdName};
  if (paths.saveChecked && FileExists(paths.coorfile)) return Refusal{kCoordinatesExist, Box::Coorfile};
  if (auto obstacle = OutputObstacle(paths.outFile, "Output File")) return Refusal{*obstacle, Box::OutFile};
  if (paths.saveChecked) {
    if (auto obstacle = OutputObstacle(paths.coorfile, "Iteration file")) {
      return Refusal{*obstacle, Box::Coorfile};
    }
    if (SameFile(paths.outFile, paths.coorfile)) {
      return Refusal{"Iteration file " + paths.coorfile + " is the Output File. Give a different name.", Box::Coorfile};
    }
  }
  return std::nullopt;
}

}  // namespace tallyfold::checks
