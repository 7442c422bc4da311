#include "maps/TableFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/Error.h"
#include "common/PendingFiles.h"

namespace tallyfold::maps {

namespace {

namespace fs = std::filesystem;

// A file this program creates, written through a buffer. It is written under
// a hidden temporary name beside its place and put there only when complete,
// without replacing anything that appeared there meanwhile: a run stopped
// half-way leaves no half-written table under the name a user gave. Until
// Close() succeeds the temporary file is removed again on any exit, a signal's
// too.
class NewFile {
 public:
  NewFile(const std::string& path, const StopAsked& stop) : path_(path), stop_(stop) {
    RequireNewFiles({path});
    const fs::path place(path);
    temporary_ = (place.parent_path() / ("." + place.filename().string() + ".part-XXXXXX")).string();
    fd_ = CreatePendingFile(temporary_, pending_);  // O_CREAT | O_EXCL, mode 0600
    if (fd_ < 0) {
      const int error = errno;
      temporary_.clear();
      throw Error("Cannot create a file beside " + path, std::strerror(error));
    }
    // The mode an ordinary new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    buffer_ = std::make_unique<char[]>(kBuffer);
  }
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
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
    if (::close(fd) != 0) throw Error("Cannot write " + path_, std::strerror(errno));
    Publish();
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  // Puts the complete file in its place unless something is there already,
  // by the first means the file system offers.
  void Publish() {
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
      pending_.reset();
      temporary_.clear();
      return;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      if (::link(temporary_.c_str(), path_.c_str()) == 0) return;  // the temporary name goes in the destructor
      error = errno;
      if (error == EPERM || error == ENOTSUP) {
        CopyToPlace();
        return;
      }
    }
    if (error == EEXIST) throw Error("Cannot write " + path_, "it exists already, and is left as it is");
    throw Error("Cannot write " + path_, std::strerror(error));
  }

  // For a file system without renaming or links that refuse to replace: a
  // copy into a file created where nothing is.
  void CopyToPlace() {
    const int from = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) throw Error("Cannot write " + path_, std::strerror(errno));
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int error = errno;
      ::close(from);
      if (error == EEXIST) throw Error("Cannot write " + path_, "it exists already, and is left as it is");
      throw Error("Cannot create " + path_, std::strerror(error));
    }
    const PendingFile copying(path_);
    try {
      for (;;) {
        const ssize_t got = ::read(from, buffer_.get(), kBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error("Cannot write " + path_, std::strerror(errno));
        if (got == 0) break;
        WriteAll(std::string_view(buffer_.get(), static_cast<std::size_t>(got)));
      }
      if (::close(std::exchange(fd_, -1)) != 0) throw Error("Cannot write " + path_, std::strerror(errno));
    } catch (...) {
      ::close(from);
      if (fd_ >= 0) ::close(std::exchange(fd_, -1));
      ::unlink(path_.c_str());  // the copy this function made, never a user's file
      throw;
    }
    ::close(from);
  }

  void Drain() {
    if (stop_ && stop_()) throw StopRequest("The file " + path_ + " was not written to its end: the run stops");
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
  const StopAsked& stop_;
  std::string temporary_;
  // Declared after the name it holds, so that it goes first.
  std::optional<PendingFile> pending_;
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

TablePair FreeTablePair(const std::string& folder, const std::string& stem) {
  const auto taken = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
  };
  for (int number = 1;; ++number) {
    const std::string name = number == 1 ? stem : stem + "-" + std::to_string(number);
    const fs::path presences = fs::path(folder) / (name + ".presences.csv");
    const fs::path areas = fs::path(folder) / (name + ".areas.csv");
    if (!taken(presences) && !taken(areas)) return {presences.string(), areas.string()};
  }
}

void WriteTablePair(const TablePair& pair, const InputTables& tables, const StopAsked& stop) {
  WritePresences(pair.presences, tables, stop);
  const PendingFile half(pair.presences);
  try {
    WriteAreas(pair.areas, tables, stop);
  } catch (...) {
    // Only the pair is of use.
    ::unlink(pair.presences.c_str());
    throw;
  }
}

void WritePresences(const std::string& path, const InputTables& tables, const StopAsked& stop) {
  NewFile file(path, stop);
  file.Write("Id,Value\r\n");
  for (const PresenceRow& row : tables.presences) {
    file.Whole(row.pointId);
    file.Write(",");
    file.Whole(row.oldClassId);
    file.EndLine();
  }
  file.Close();
}

void WriteAreas(const std::string& path, const InputTables& tables, const StopAsked& stop) {
  NewFile file(path, stop);
  file.Write("Class,Pixels\r\n");
  // A map of many distinct values has tens of millions of classes: their
  // lines are formed a block at a time on a few threads, written in order.
  constexpr std::size_t kRows = std::size_t{1} << 18;
  constexpr std::size_t kLongestLine = 11 + 1 + 20 + 2;
  const std::vector<AreaRow>& areas = tables.areas;
  const auto format = [&areas](std::size_t from, std::size_t to) {
    std::string text((to - from) * kLongestLine, '\0');
    char* at = text.data();
    char* const end = at + text.size();
    for (std::size_t i = from; i < to; ++i) {
      at = std::to_chars(at, end, areas[i].oldClassId).ptr;
      *at++ = ',';
      at = std::to_chars(at, end, static_cast<std::int64_t>(areas[i].noOfPixel)).ptr;
      *at++ = '\r';
      *at++ = '\n';
    }
    text.resize(static_cast<std::size_t>(at - text.data()));
    return text;
  };
  std::deque<std::future<std::string>> blocks;
  const std::size_t inFlight = std::max(4u, std::thread::hardware_concurrency());
  for (std::size_t from = 0; from < areas.size(); from += kRows) {
    const std::size_t to = std::min(areas.size(), from + kRows);
    if (areas.size() <= kRows) {
      blocks.push_back(std::async(std::launch::deferred, format, from, to));
    } else {
      try {
        blocks.push_back(std::async(std::launch::async, format, from, to));
      } catch (const std::system_error&) {
        // No thread to be had: this one forms the block when it is written.
        blocks.push_back(std::async(std::launch::deferred, format, from, to));
      }
    }
    if (blocks.size() >= inFlight) {
      file.Write(blocks.front().get());
      blocks.pop_front();
    }
  }
  for (; !blocks.empty(); blocks.pop_front()) file.Write(blocks.front().get());
  file.Close();
}

void WriteClassValues(const std::string& path, const Preparation& preparation, const StopAsked& stop) {
  NewFile file(path, stop);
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

void WriteLeftOut(const std::string& path, const Preparation& preparation, const std::string& records,
                  const StopAsked& stop) {
  RecordFields own;
  if (!records.empty()) {
    std::vector<std::int64_t> lines;
    lines.reserve(preparation.leftOut.size());
    for (const LeftOutRecord& record : preparation.leftOut) lines.push_back(record.line);
    own = ReadRecordFields(records, lines);
  }
  NewFile file(path, stop);
  file.Write("Line,X,Y,Reason");
  for (const std::string& column : own.header) file.Write("," + CsvField(column));
  file.Write("\r\n");
  auto fields = own.records.begin();
  for (const LeftOutRecord& record : preparation.leftOut) {
    file.Whole(record.line);
    file.Write("," + CsvField(record.xText) + "," + CsvField(record.yText) + "," + CsvField(record.reason));
    while (fields != own.records.end() && fields->first < record.line) ++fields;
    if (fields != own.records.end() && fields->first == record.line) {
      for (const std::string& field : fields->second) file.Write("," + CsvField(field));
    }
    file.EndLine();
  }
  file.Close();
}

}  // namespace tallyfold::maps
