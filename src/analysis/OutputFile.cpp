#include "analysis/OutputFile.h"

#include <cerrno>
#include <cstring>

#include "common/Error.h"

namespace tallyfold::analysis {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void OutputFile::Open(const std::filesystem::path& path) {
  Close();
  errno = 0;
  // Binary, so that the line ends are CR LF on every platform.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw Error("Cannot open the file " + path.string() + " for writing", Reason(errno));
  }
  file_ = file;
  path_ = path;
}

void OutputFile::WriteLine(std::string_view line) {
  if (file_ == nullptr) {
    throw Error(path_.empty() ? std::string("Cannot write a line: no output file is open")
                              : "Cannot write to the file " + path_.string() + ": it is not open");
  }
  static constexpr char kLineEnd[] = "\r\n";
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite(kLineEnd, 1, 2, file_) != 2) {
    const int error = errno;
    // The file is given up at once, so the run's closing of it on the failure
    // path reports nothing a second time.
    std::fclose(file_);
    file_ = nullptr;
    throw Error("Cannot write to the file " + path_.string(), Reason(error));
  }
}

void OutputFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int flushError = errno;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  if (!flushed || !closed) {
    // The buffered lines could not all reach the disk.
    throw Error("Cannot write to the file " + path_.string(), Reason(!flushed ? flushError : closeError));
  }
}

}  // namespace tallyfold::analysis
