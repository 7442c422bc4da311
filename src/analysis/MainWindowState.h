#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/RunFlags.h"
#include "common/StoreFiles.h"

namespace tallyfold {

// The run's variables, alive from window load to unload; the batch program,
// the package and tests hold one the same way. The run's flags and counts are
// a RunFlags of their own, which the import fills without knowing this. The
// store's connection is not here: a run with the store holds a StoreState.
struct MainWindowState : RunFlags {
  // Where the store lives: the program's folder for the window.
  std::filesystem::path storeFolder;
  std::string storeFileName = kStoreFileName;

  std::filesystem::path StorePath() const { return storeFolder / storeFileName; }
};

}  // namespace tallyfold
