#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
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
  // Lines and bytes written since Open (handed to the file, on the disk or
  // not yet).
  std::int64_t LinesWritten() const { return lines_; }
  std::int64_t BytesWritten() const { return bytes_; }
  // Everything written so far onto the disk; fails as a write does.
  void Flush();
  // The size on the disk of the file this object created, as long as its
  // path still names that file; no value otherwise.
  std::optional<std::int64_t> SizeOnDisk() const noexcept;
  // Cuts the file this object created back to `bytes`, as long as its path
  // still names that file and it holds more. After Close; false when it
  // could not be cut.
  bool CutBack(std::int64_t bytes) noexcept;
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
  std::int64_t bytes_ = 0;
  bool created_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace tallyfold::analysis
