#pragma once

// The files that belong to one store file: the store, SQLite's companions
// beside it, the compaction's copy and the run's and the copy's locks. Outputs must never name
// one of them; writing into any of them corrupts the store or the run.

#include <filesystem>
#include <string>

namespace tallyfold {

// The store file's name in the program's folder.
inline constexpr const char* kStoreFileName = "dbROC.mdb";

// The compaction's copy, written in the store's folder.
inline constexpr const char* kCompactionTargetName = "ttt.mdb";

// The path `path` is reached at once every link on the way is followed, also
// for a name that does not exist yet and for a link that points nowhere
// (writing through it would create its target).
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

// The file a run locks for its whole length: the store's name and ".lock".
std::filesystem::path LockFilePath(const std::filesystem::path& storePath);

// True when `candidate` names the store at `storePath` (through a link, a
// hard link or another spelling of the path), its "-wal", "-shm" or
// "-journal" file, its lock file, or the compaction's ttt.mdb beside it and
// that copy's lock file.
// Neither file needs to exist. A symlinked store counts beside its link and
// beside its target, where SQLite keeps its companions.
bool IsStoreFile(const std::filesystem::path& storePath, const std::filesystem::path& candidate);

// The name to hand SQLite for a file: a relative path gets "./" ahead of it,
// so that a name starting "file:" is never read as a URI.
std::string SqliteFileName(const std::filesystem::path& file);

}  // namespace tallyfold
