#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/RunFlags.h"
#include "store/Connection.h"
#include "store/Schema.h"

namespace tallyfold {

// The main window's own variables, alive from window load to unload; the
// batch program and tests hold one the same way. The run's flags and counts
// are a RunFlags of their own, which the import fills without knowing this.
struct MainWindowState : RunFlags {
  store::Connection dbConnection;

  // Where the store lives: the program's folder for the window.
  std::filesystem::path storeFolder;
  std::string storeFileName = store::kStoreFileName;

  std::filesystem::path StorePath() const { return storeFolder / storeFileName; }
};

}  // namespace tallyfold
