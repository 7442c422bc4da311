#pragma once

// A new output file that is never someone else's: it is created only when
// nothing stands at its path (no file, no link), so a user's file is never
// overwritten, emptied or written through a link.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/PendingFiles.h"

namespace tallyfold::models {

class ExclusiveFile {
 public:
  // Throws Error naming the path when something is already there or the file
  // cannot be created.
  explicit ExclusiveFile(const std::filesystem::path& path);
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ~ExclusiveFile();

  const std::filesystem::path& Path() const { return path_; }
  // Throws Error naming the file when the bytes cannot all be written.
  void Write(std::string_view bytes);
  // Throws Error naming the file when the last bytes do not reach it.
  void Close();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A new file written under a hidden temporary name beside its path
// (".NAME.part-XXXXXX") and put at the path, whole, in one step, only where
// nothing stands: under the final name there is the whole file or none, also
// after a kill. Until then the temporary goes again on any exit, and on a
// signal that ends the program at once (common/PendingFiles.h).
class StagedFile {
 public:
  // Throws Error naming the path when no file can be made beside it.
  explicit StagedFile(const std::filesystem::path& path);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Throws Error naming the file when the bytes cannot all be written.
  void Write(std::string_view bytes);
  // Closes the temporary and puts it in place. Throws Error naming the path
  // when something stands there already ("it already exists, and it is left
  // as it is") or the last bytes do not reach the file.
  void Publish();

 private:
  std::filesystem::path path_;
  std::string temporary_;
  std::optional<PendingFile> pending_;
  int fd_ = -1;
};

}  // namespace tallyfold::models
