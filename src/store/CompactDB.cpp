#include "store/CompactDB.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/Error.h"
#include "store/Configure.h"

namespace tallyfold {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTargetName = "ttt.mdb";

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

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

// Writes the compact copy of `source` to the new file `target`.
void VacuumInto(const fs::path& source, const fs::path& target) {
  store::ConfigureSqlite();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    throw Error("Cannot open " + source.string() + " for compaction",
                raw ? sqlite3_errmsg(raw) : "out of memory");
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?", -1, &stmt, nullptr) != SQLITE_OK) {
    throw Error("Cannot compact " + source.string(), sqlite3_errmsg(db.get()));
  }
  sqlite3_bind_text(stmt, 1, target.c_str(), -1, SQLITE_TRANSIENT);
  const int step = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (step != SQLITE_DONE) throw Error("Cannot compact " + source.string(), sqlite3_errmsg(db.get()));
}

}  // namespace

bool CompactDB(const fs::path& folder, const std::string& fileName, const BusyPointerFn& setBusyPointer) {
  const fs::path source = folder / fileName;
  const fs::path target = folder / kTargetName;
  try {
    // "Attributes to normal": the owner may write the file again.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
    // The copy must be a new file; a leftover from an earlier failure stops us
    // here and is left as it is.
    if (fs::exists(target)) throw Error("The compaction target " + target.string() + " exists");
    {
      BusyPointer busy(setBusyPointer);
      VacuumInto(source, target);
    }
    try {
      // The rename replaces the store in one step, so a complete store file
      // stands at its path at every moment.
      fs::rename(target, source);
    } catch (...) {
      std::error_code ignored;
      fs::remove(target, ignored);
      throw;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tallyfold
