#include "analysis/RunSafeguards.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/RunHost.h"
#include "store/StoreFiles.h"

namespace tallyfold::analysis {

namespace {

// Lines of the results file before its first results line.
constexpr std::int64_t kResultsHeaderLines = 1;

}  // namespace

std::optional<std::string> StoreFileRefusal(const std::filesystem::path& storePath, const RunSettings& settings) {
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
  if (context.resultsFile.LinesWritten() > kResultsHeaderLines) return;
  context.resultsFile.Remove();
  context.coordinatesFile.Remove();
}

}  // namespace tallyfold::analysis
