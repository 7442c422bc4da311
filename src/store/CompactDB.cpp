#include "store/CompactDB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "common/Error.h"
#include "common/StoreFiles.h"
#include "common/SyncFolder.h"
#include "store/Check.h"

namespace tallyfold {

namespace {

namespace fs = std::filesystem;

// Restores the default pointer however the compaction ends.
class BusyPointer {
 public:
  explicit BusyPointer(const BusyPointerFn& set) : set_(set) { set_(true); }
  ~BusyPointer() { set_(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  const BusyPointerFn& set_;
};

// The store opened for a copy of it to be made. No link on the way, so that
// the copy cannot be written through one that appears at the target's name
// after it was claimed. Held until closed: fails at once while any other
// connection has the store open, whose file the rename would replace.
store::DatabaseHandle OpenAlone(const fs::path& source, const std::string& context) {
  store::DatabaseHandle db = store::OpenDatabase(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                                 "Cannot open " + source.string() + " for compaction");
  store::Check(
      sqlite3_exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr),
      db.get(), context);
  return db;
}

// Writes the compact copy of `source` into the empty file `target`.
void VacuumInto(const fs::path& source, const fs::path& target) {
  const std::string context = "Cannot compact " + source.string();
  store::DatabaseHandle db = OpenAlone(source, context);
  store::StatementHandle stmt = store::Prepare(db.get(), "VACUUM INTO ?", context);
  const std::string name = SqliteFileName(target);
  store::Check(sqlite3_bind_text(stmt.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT), db.get(), context);
  store::Check(sqlite3_step(stmt.get()), db.get(), context, {SQLITE_DONE});
}

// Whether a compaction may take `copy` away when no live run claims it: a
// file of this user's, never a link or a folder.
bool Removable(const fs::path& copy) {
  struct stat info {};
  return lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// The copies removed, by store, until a front asks (ReclaimedCompactionLeftover).
std::mutex reclaimedMutex;
std::map<fs::path, fs::path> reclaimed;

}  // namespace

StoreCopy::StoreCopy(const fs::path& folder, const std::string& fileName)
    : store_(fs::canonical(folder / fileName)), path_(store_.parent_path() / kCompactionTargetName) {
  // "Attributes to normal": the owner may write the file again.
  fs::permissions(store_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  claim_ = store::StoreLock::ClaimCopy(store_.parent_path());
  if (!claim_) throw Error("Cannot create the compaction target " + path_.string(), "another run is writing it");
  // Holding the claim, a copy standing there has no live maker. SQLite's
  // journal of a copy it was writing goes too: it would be read into the
  // next copy as if it were that copy's own.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    const fs::path file = path_.string() + companion;
    if (Removable(file)) unlink(file.c_str());
  }
  if (Removable(path_) && unlink(path_.c_str()) == 0) {
    const std::lock_guard lock(reclaimedMutex);
    reclaimed[store_] = path_;
  }
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw Error("Cannot create the compaction target " + path_.string(), std::generic_category().message(errno));
  }
}

StoreCopy::~StoreCopy() {
  if (fd_ >= 0) close(fd_);
  // Left behind, a partial copy (the disk was full) would stop every later
  // compaction.
  if (!placed_) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
}

void StoreCopy::Replace() {
  // A log the store's last connection left would be read into the new file
  // as if it were its own.
  std::error_code ec;
  if (fs::file_size(store_.string() + "-wal", ec) > 0 && !ec) {
    throw Error("Cannot replace " + store_.string(), "its write-ahead log is still in use");
  }
  // One step: a complete store file stands at its path at every moment.
  fs::rename(path_, store_);
  placed_ = true;
  SyncFolder(store_.parent_path());
}

bool CompactDB(const fs::path& folder, const std::string& fileName, const BusyPointerFn& setBusyPointer) {
  try {
    StoreCopy copy(folder, fileName);
    {
      const BusyPointer busy(setBusyPointer);
      VacuumInto(copy.Store(), copy.Path());
    }
    copy.Replace();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> CompactionLeftover(const fs::path& folder, const std::string& fileName) {
  std::error_code ec;
  const fs::path source = fs::canonical(folder / fileName, ec);
  if (ec) return std::nullopt;
  const fs::path copy = source.parent_path() / kCompactionTargetName;
  if (fs::symlink_status(copy, ec).type() == fs::file_type::not_found || Removable(copy)) return std::nullopt;
  return "a copy " + copy.string() +
         " from an interrupted compaction was left beside the store; the store is not compacted until it is removed";
}

std::optional<std::string> ReclaimedCompactionLeftover(const fs::path& folder, const std::string& fileName) {
  std::error_code ec;
  const fs::path source = fs::canonical(folder / fileName, ec);
  if (ec) return std::nullopt;
  const std::lock_guard lock(reclaimedMutex);
  const auto found = reclaimed.find(source);
  if (found == reclaimed.end()) return std::nullopt;
  const std::string copy = found->second.string();
  reclaimed.erase(found);
  return "a copy " + copy + " that an interrupted compaction had left beside the store was removed, and the store " +
         "is compacted again";
}

}  // namespace tallyfold
