#pragma once

// A new output file that is never someone else's: it is created only when
// nothing stands at its path (no file, no link), so a user's file is never
// overwritten, emptied or written through a link.

#include <filesystem>
#include <string_view>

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

// Copies the finished file `from` to the new file `to`. On a failure the part
// of `to` written so far is removed (it was created here) and Error is thrown.
void PublishCopy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tallyfold::models
