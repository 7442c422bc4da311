// maps::PrepareInputs for the programs: loads the map module on first use.

#include <exception>
#include <mutex>

#include "common/LoadModule.h"
#include "maps/MapModule.h"

namespace tallyfold::maps {

Preparation PrepareInputs(const PrepareOptions& options, const MapProgress& progress) {
  // The module stays loaded for the rest of the program.
  static std::once_flag once;
  static PrepareEntry entry = nullptr;
  static std::exception_ptr loadFailure;
  std::call_once(once, [] {
    try {
      entry = reinterpret_cast<PrepareEntry>(
          LoadModuleEntry(TALLYFOLD_MAP_MODULE_NAME, kPrepareEntryName, "Maps cannot be read", "map module"));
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
