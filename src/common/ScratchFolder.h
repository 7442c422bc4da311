#pragma once

// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes, so that parallel runs never share
// one.

#include <filesystem>
#include <string>

namespace tallyfold {

class ScratchFolder {
 public:
  // `prefix` starts the folder's name ("tallyfold-run" gives
  // tallyfold-run-XXXXXX). When it cannot be made, throws Error with
  // "<failure> in <temporary folder>" and the system's reason.
  ScratchFolder(const std::string& prefix, const std::string& failure);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace tallyfold
