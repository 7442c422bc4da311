#include "maps/TableFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/Error.h"

namespace tallyfold::maps {

namespace {

// A file this program creates, written through a buffer. Until Close()
// succeeds the file is removed again on any exit.
class NewFile {
 public:
  explicit NewFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int error = errno;
      if (error == EEXIST) throw Error("Cannot write " + path, "it exists already, and is left as it is");
      throw Error("Cannot create " + path, std::strerror(error));
    }
    buffer_ = std::make_unique<char[]>(kBuffer);
  }
  ~NewFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Write(std::string_view text) {
    if (text.size() > kBuffer - used_) Drain();
    if (text.size() > kBuffer) {
      WriteAll(text);
      return;
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Numbers are formed in the buffer itself: the areas of a map of many
  // distinct values run to tens of millions of lines.
  void Whole(std::int64_t value) {
    if (kBuffer - used_ < 32) Drain();
    used_ = static_cast<std::size_t>(std::to_chars(buffer_.get() + used_, buffer_.get() + kBuffer, value).ptr -
                                     buffer_.get());
  }
  void Real(double value, bool asFloat) {
    if (kBuffer - used_ < 32) Drain();
    char* at = buffer_.get() + used_;
    char* end = buffer_.get() + kBuffer;
    used_ = static_cast<std::size_t>(
        (asFloat ? std::to_chars(at, end, static_cast<float>(value)).ptr : std::to_chars(at, end, value).ptr) -
        buffer_.get());
  }
  void EndLine() { Write("\r\n"); }

  void Close() {
    Drain();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      throw Error("Cannot write " + path_, std::strerror(error));
    }
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  void Drain() {
    WriteAll(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }
  void WriteAll(std::string_view rest) {
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw Error("Cannot write " + path_, std::strerror(written < 0 ? errno : EIO));
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// A field of a comma-separated line, quoted when it holds a comma, a quote or
// a line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

void RequireNewFiles(const std::vector<std::string>& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat info {};
    if (::lstat(paths[i].c_str(), &info) == 0) {
      throw Error("Cannot write " + paths[i], "it exists already, and is left as it is");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (paths[j] == paths[i]) throw Error("Cannot write " + paths[i], "it is named for two outputs");
    }
  }
}

void WritePresences(const std::string& path, const InputTables& tables) {
  NewFile file(path);
  file.Write("Id,Value\r\n");
  for (const PresenceRow& row : tables.presences) {
    file.Whole(row.pointId);
    file.Write(",");
    file.Whole(row.oldClassId);
    file.EndLine();
  }
  file.Close();
}

void WriteAreas(const std::string& path, const InputTables& tables) {
  NewFile file(path);
  file.Write("Class,Pixels\r\n");
  for (const AreaRow& row : tables.areas) {
    file.Whole(row.oldClassId);
    file.Write(",");
    file.Whole(static_cast<std::int64_t>(row.noOfPixel));
    file.EndLine();
  }
  file.Close();
}

void WriteClassValues(const std::string& path, const Preparation& preparation) {
  NewFile file(path);
  file.Write(preparation.singleValues ? "Class,Value\r\n" : "Class,From,To\r\n");
  for (const ClassValues& row : preparation.classValues) {
    file.Whole(row.classId);
    file.Write(",");
    file.Real(row.from, preparation.float32);
    if (!preparation.singleValues) {
      file.Write(",");
      file.Real(row.to, preparation.float32);
    }
    file.EndLine();
  }
  file.Close();
}

void WriteLeftOut(const std::string& path, const Preparation& preparation) {
  NewFile file(path);
  file.Write("Line,X,Y,Reason\r\n");
  for (const LeftOutRecord& record : preparation.leftOut) {
    file.Whole(record.line);
    file.Write("," + CsvField(record.xText) + "," + CsvField(record.yText) + "," + CsvField(record.reason));
    file.EndLine();
  }
  file.Close();
}

}  // namespace tallyfold::maps
