/*
 * Tests output paths one by one without writing anything. StatusOf answers for the path itself and
 * then for its folder; Resolved gives the form that is compared with those of the earlier paths. A
 * fault found is returned as a message, while a test that fails is thrown as an Error.
 */
#include "common/OutputChecks.h"

#include <filesystem>
#include <system_error>

#include "common/Error.h"

namespace tallyfold {

namespace {

namespace fs = std::filesystem;

// Without followLinks a link is reported as itself, so a dangling one still counts as existing.
fs::file_status StatusOf(const fs::path& path, bool followLinks) {
  std::error_code ec;
  const fs::file_status status = followLinks ? fs::status(path, ec) : fs::symlink_status(path, ec);
  // A missing file, or a missing folder on the way, is an answer.
  if (ec && status.type() != fs::file_type::not_found) {
    throw Error("Cannot test the path " + PathExcerpt(path.string()), ec.message());
  }
  return status;
}

fs::path Resolved(const std::string& path) {
  std::error_code ec;
  // weakly_canonical accepts a last name that does not exist, the normal case for a new output.
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) throw Error("Cannot test the path " + PathExcerpt(path), ec.message());
  return resolved;
}

}  // namespace

std::optional<std::string> OutputsRefusal(const std::vector<std::string>& paths) {
  std::vector<fs::path> resolved;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (path.empty()) return "An output file has no name: give a file name";
    const std::string cannot = "Cannot write " + PathExcerpt(path) + ": ";
    if (fs::exists(StatusOf(path, false))) return cannot + "it exists already, and is left as it is";
    const fs::path name(path);
    // A bare name such as "a.csv" has an empty parent path, which would test as missing.
    const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    const fs::file_status folderStatus = StatusOf(folder, true);
    if (!fs::exists(folderStatus)) return cannot + "its folder " + PathExcerpt(folder.string()) + " does not exist";
    if (!fs::is_directory(folderStatus)) return cannot + PathExcerpt(folder.string()) + " is not a folder";
    // Each path that gets this far is pushed once, so resolved[i] belongs to paths[i].
    resolved.push_back(Resolved(path));
    for (std::size_t j = 0; j < i; ++j) {
      if (resolved[j] != resolved[i]) continue;
      if (paths[j] == path) return cannot + "it is named for two outputs";
      return cannot + "it is the file " + PathExcerpt(paths[j]) + ", named for another output";
    }
  }
  return std::nullopt;
}

void RequireNewOutputs(const std::vector<std::string>& paths) {
  if (const auto refusal = OutputsRefusal(paths)) throw Error(*refusal);
}

}  // namespace tallyfold
