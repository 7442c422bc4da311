#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "store/Connection.h"
#include "store/Schema.h"

namespace tallyfold {

// The main window's own variables, alive from window load to unload; the
// batch program and tests hold one the same way.
struct MainWindowState {
  store::Connection dbConnection;
  std::int32_t presenceCount = 0;
  bool fileMissing = false;
  bool inputsValid = false;
  std::int32_t currentIteration = 0;
  bool runFailed = false;

  // Where the store lives: the program's folder for the window.
  std::filesystem::path storeFolder;
  std::string storeFileName = store::kStoreFileName;

  std::filesystem::path StorePath() const { return storeFolder / storeFileName; }
};

}  // namespace tallyfold
