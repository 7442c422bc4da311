#pragma once

#include <sys/types.h>

#include <cstdint>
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

  // Creates the file. Fails, leaving what is there untouched, when anything
  // exists at the path: a file, a folder, a link even when it points nowhere.
  // The create is the existence test, so a file made by another program since
  // the run's checks is never emptied, and nothing is written through a link.
  void Open(const std::filesystem::path& path);
  bool IsOpen() const { return file_ != nullptr; }
  const std::filesystem::path& Path() const { return path_; }
  // Appends the line and CR LF. Fails when the file is not open.
  void WriteLine(std::string_view line);
  // Appends text that is already `lines` whole lines, each ended by CR LF.
  void WriteLines(std::string_view text, std::int64_t lines);
  // Lines written since Open.
  std::int64_t LinesWritten() const { return lines_; }
  // Closing a file that is not open does nothing.
  void Close();
  // Closes without a report and deletes the file this object created, as
  // long as its path still names that file (one put there by someone else in
  // the meantime stays). Does nothing when nothing was created.
  void Remove() noexcept;

 private:
  void RequireOpen() const;
  [[noreturn]] void GiveUp(int error);

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::int64_t lines_ = 0;
  bool created_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tallyfold::analysis
