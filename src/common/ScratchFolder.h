#pragma once

// A fresh folder of its own under the system's temporary folder (or a folder
// given), removed with everything in it when the object goes, so that
// parallel runs never share one; and by a signal that ends a batch program
// at once (common/PendingFiles.h).

#include <filesystem>
#include <optional>
#include <string>

#include "common/PendingFiles.h"

namespace tallyfold {

class ScratchFolder {
 public:
  // `prefix` starts the folder's name ("tallyfold-run" gives
  // tallyfold-run-XXXXXX). When it cannot be made, throws Error with
  // "<failure> in <folder>" and the system's reason. An empty `parent` is
  // the system's temporary folder.
  ScratchFolder(const std::string& prefix, const std::string& failure, const std::filesystem::path& parent = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<PendingFile> pending_;
};

}  // namespace tallyfold
