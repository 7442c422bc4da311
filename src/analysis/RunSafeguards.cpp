/*
 * Guards a run's output files: refusals before writing, a stop on the host's request, and the
 * clean-up after a failure. The two refusal checks only return a message or no value, leaving the
 * caller to act on it, while a stop request travels as an exception. The single piece of shared
 * state is a process-wide probe that, once set, replaces the file system's free-space figure.
 */
#include "analysis/RunSafeguards.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "store/StoreFiles.h"

namespace tallyfold::analysis {

namespace {

// Lines of the results file before its first results line.
constexpr std::int64_t kResultsHeaderLines = 1;

FreeSpaceProbe& Probe() {
  static FreeSpaceProbe probe;
  return probe;
}

std::optional<std::uintmax_t> FreeBytes(const std::filesystem::path& folder) {
  if (Probe()) return Probe()(folder);
  // The error_code overload keeps an unreadable folder from throwing; it becomes no value, which
  // the space check lets pass.
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  return space.available;
}

// Gigabytes with one decimal (three below a tenth, so that a small figure
// is not 0.0), "." whatever the locale.
std::string Gigabytes(double bytes) {
  char text[32];
  // 52,000,000 bytes give "0.052", 2,500,000,000 give "2.5".
  const int decimals = bytes < 1e8 ? 3 : 1;
  const auto end = std::to_chars(text, text + sizeof text, bytes / 1e9, std::chars_format::fixed, decimals).ptr;
  // to_chars writes no terminating null, so the text is taken up to the returned end.
  return {text, end};
}

}  // namespace

std::optional<std::string> CoordinatesSpaceRefusal(const std::filesystem::path& file, double passes,
                                                   double bytesAPass) {
  std::filesystem::path folder = file.parent_path();
  // A bare file name has no parent path; its folder is the working directory.
  if (folder.empty()) folder = ".";
  const auto free = FreeBytes(folder);
  const double needed = passes * bytesAPass;
  // Only a strict excess refuses: an exact fit passes, and so does a NaN need, since its
  // comparison is false.
  if (!free || !(needed > static_cast<double>(*free))) return std::nullopt;
  return "The coordinates of " + NumberText(static_cast<std::int64_t>(passes)) + " passes would need about " +
         Gigabytes(needed) + " GB; the folder has " + Gigabytes(static_cast<double>(*free)) +
         " GB free. Save fewer passes or none.";
}

void SetFreeSpaceProbe(FreeSpaceProbe probe) { Probe() = std::move(probe); }

std::optional<std::string> StoreFileRefusal(const std::filesystem::path& storePath, const RunSettings& settings) {
  // The results file comes first, so its message wins when both paths name store files.
  std::vector<std::pair<const char*, std::string>> outputs = {{"results", settings.results}};
  if (settings.save) outputs.emplace_back("coordinates", settings.coordinates);
  for (const auto& [role, path] : outputs) {
    if (store::IsStoreFile(storePath, path)) {
      return "The " + std::string(role) + " file " + path + " is a file of the working store " + storePath.string() +
             ": give a different name.";
    }
  }
  return std::nullopt;
}

void StopIfRequested(RunHost& host) {
  if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
}

void RemoveOutputsWithoutResults(RunContext& context) noexcept {
  // The header counts as a line: a count of 0 or 1 removes both files, 2 or more keeps both.
  if (context.resultsFile.LinesWritten() > kResultsHeaderLines) return;
  context.resultsFile.Remove();
  context.coordinatesFile.Remove();
}

}  // namespace tallyfold::analysis
