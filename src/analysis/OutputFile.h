#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tallyfold::analysis {

// A results or coordinates file: ASCII lines ended by CR LF. Every write and
// the close are checked and fail with an Error naming the file; a write that
// fails gives the file up, so IsOpen() turns false and Close() does nothing.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file, or empties an existing one.
  void Open(const std::filesystem::path& path);
  bool IsOpen() const { return file_ != nullptr; }
  const std::filesystem::path& Path() const { return path_; }
  // Appends the line and CR LF. Fails when the file is not open.
  void WriteLine(std::string_view line);
  // Closing a file that is not open does nothing.
  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace tallyfold::analysis
