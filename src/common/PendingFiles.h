#pragma once

// The files a program has made and not finished: hidden temporaries before
// they take their names, and outputs of a set not yet whole. A second signal
// ends a batch program at once (batch/StopSignals.h); its handler removes
// them first, so that no half-written file outlives the program. The table is
// read without a lock and without allocating, as a handler must.

#include <optional>
#include <string>

namespace tallyfold {

enum class PendingKind {
  File,
  Folder,  // removed with all it holds
};

// While it lives, `path` is removed by RemovePendingFiles. A path longer
// than the table holds, or one more than its room, is not kept: the file then
// stays after an abrupt end, as it would without the table.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path, PendingKind kind = PendingKind::File) noexcept;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

 private:
  int slot_ = -1;
};

// Creates a new file, mode 0600, open for writing and closed on exec, at
// `pattern` with its last six characters (XXXXXX) made random, as mkstemp
// does, but held by `pending` from before the file exists, so that no moment
// leaves it unknown to the handler. Never through a link. Returns the
// descriptor, or -1 with errno set; `pattern` then names the file.
int CreatePendingFile(std::string& pattern, std::optional<PendingFile>& pending);

// The same for a new folder, mode 0700: true when it was made.
bool CreatePendingFolder(std::string& pattern, std::optional<PendingFile>& pending);

// Unlinks every file that a PendingFile holds, then empties and removes every
// folder (to a few levels down). Safe in a signal handler.
void RemovePendingFiles() noexcept;

}  // namespace tallyfold
