/*
 * Tries the paths from ModuleCandidates in order and returns the first address that dlsym finds
 * for the entry. A file that is there but fails adds its reason to a list, and the search goes on.
 * When no candidate is left, the joined reasons go into the Error.
 */
#include "common/LoadModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/Error.h"

namespace tallyfold {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ModuleCandidates(const std::string& name) {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return {};
  return {program / name, program / TALLYFOLD_MODULES_FROM_BIN / name};
}

}  // namespace

void* LoadModuleEntry(const std::string& name, const char* entry, const std::string& cannot, const std::string& what) {
  std::string reasons;
  const auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
  for (const fs::path& candidate : ModuleCandidates(name)) {
    std::error_code ec;
    // An absent candidate adds no reason, so the list stays empty only when no candidate was a
    // regular file.
    if (!fs::is_regular_file(candidate, ec)) continue;
    // RTLD_LOCAL: the large library's symbols stay the module's own.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();
      add(reason != nullptr ? reason : candidate.string());
      continue;
    }
    // The module stays open here, because closing it could unmap the address returned.
    if (void* address = dlsym(module, entry)) return address;
    add(candidate.string() + " has no entry " + entry);
    dlclose(module);
  }
  throw Error(cannot + ": the " + what + " " + name + " could not be loaded",
              reasons.empty() ? "it is not installed beside the program" : reasons);
}

}  // namespace tallyfold
