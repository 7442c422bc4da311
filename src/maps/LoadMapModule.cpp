// maps::PrepareInputs for the programs: loads the map module on first use.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "common/Error.h"
#include "maps/MapModule.h"

namespace tallyfold::maps {

namespace {

namespace fs = std::filesystem;

// Beside the program, where an installed program keeps it, and where this
// build put it (for the tests, whose programs stand in a folder of their own).
std::vector<fs::path> ModuleCandidates() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path();
  std::vector<fs::path> candidates;
  if (!ec) {
    candidates.push_back(program / TALLYFOLD_MAP_MODULE_NAME);
    candidates.push_back(program / TALLYFOLD_MAP_MODULE_FROM_BIN / TALLYFOLD_MAP_MODULE_NAME);
  }
  candidates.emplace_back(TALLYFOLD_MAP_MODULE_BUILT);
  return candidates;
}

PrepareEntry LoadEntry() {
  std::string reasons;
  for (const fs::path& candidate : ModuleCandidates()) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // RTLD_LOCAL: GDAL's symbols stay the module's own.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();
      reasons += std::string(reasons.empty() ? "" : "; ") + (reason != nullptr ? reason : candidate.string());
      continue;
    }
    if (void* entry = dlsym(module, kPrepareEntryName)) return reinterpret_cast<PrepareEntry>(entry);
    reasons += (reasons.empty() ? "" : "; ") + candidate.string() + " has no entry " + kPrepareEntryName;
    dlclose(module);
  }
  throw Error("Maps cannot be read: the map module " + std::string(TALLYFOLD_MAP_MODULE_NAME) + " could not be loaded",
              reasons.empty() ? "it is not installed beside the program" : reasons);
}

}  // namespace

Preparation PrepareInputs(const PrepareOptions& options, const MapProgress& progress) {
  // The module stays loaded for the rest of the program.
  static std::once_flag once;
  static PrepareEntry entry = nullptr;
  static std::exception_ptr loadFailure;
  std::call_once(once, [] {
    try {
      entry = LoadEntry();
    } catch (...) {
      loadFailure = std::current_exception();
    }
  });
  if (loadFailure) std::rethrow_exception(loadFailure);
  Preparation result;
  std::exception_ptr failure;
  entry(&options, &progress, &result, &failure);
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace tallyfold::maps
