#include "store/Schema.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "common/Error.h"
#include "store/Check.h"
#include "store/Configure.h"
#include "store/StatementText.h"

namespace tallyfold::store {

namespace {

namespace fs = std::filesystem;

// Columns written by position stand first and second. OldClassID is a whole
// number in all three tables so that one class compares equal everywhere.
constexpr const char* kSchema = R"sql(
-- PointID runs 1, 2, 3 ... in file order: as the row's own key, a draw's
-- lookup is one search and needs no index.
CREATE TABLE PredictedTable (PointID INTEGER PRIMARY KEY, OldClassID INTEGER, ClassID INTEGER);
CREATE TABLE ThresholdTable (OldClassID INTEGER, NoOfPixel REAL, ClassID INTEGER,
                             ClassArea REAL, PropArea REAL);
CREATE TABLE TempTable (OldClassID INTEGER, NewClassID INTEGER);
CREATE TABLE IterationTable (IterationNo INTEGER, PointID INTEGER, ClassID INTEGER, Area REAL);
CREATE TABLE YAxisTable (IterationNo INTEGER, ClassID INTEGER, YValue REAL);
CREATE TABLE CoordinateTable (IterationNo INTEGER, ClassID INTEGER, XValue REAL, YValue REAL);
CREATE TABLE RatioTable (IterationNo INTEGER, AUCRatio REAL);
-- Only what the run's lookups need: every index also costs on each insert.
-- Covers the per-class sums of the area axis, which would otherwise scan the
-- whole table once per class.
CREATE INDEX ThresholdClassArea ON ThresholdTable (ClassID, ClassArea);
CREATE INDEX TempOld ON TempTable (OldClassID);
CREATE INDEX IterationClass ON IterationTable (IterationNo, ClassID);
CREATE INDEX CoordinateClass ON CoordinateTable (ClassID);
)sql";

// ---- The check ----

struct Column {
  std::string name;
  std::string type;
  bool notNull;
  std::string defaultValue;  // its text; empty for none
  int keyPosition;

  std::string Describe() const {
    std::string text = name + " " + type;
    if (notNull) text += " NOT NULL";
    if (!defaultValue.empty()) text += " DEFAULT " + defaultValue;
    if (keyPosition != 0) text += " PRIMARY KEY";
    return text;
  }
  // Whether this column found in a file serves as the schema's `wanted`. A
  // missing key is accepted: stores made before PointID became the key
  // give the same results, only slower.
  bool Serves(const Column& wanted) const {
    return strcasecmp(name.c_str(), wanted.name.c_str()) == 0 && strcasecmp(type.c_str(), wanted.type.c_str()) == 0 &&
           notNull == wanted.notNull && defaultValue == wanted.defaultValue &&
           (keyPosition == wanted.keyPosition || keyPosition == 0);
  }
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

std::vector<Column> Columns(sqlite3* db, const char* table, const std::string& unreadable) {
  // The table's name comes from kTableNames, never from the file.
  StatementHandle stmt = Prepare(db, std::string("PRAGMA table_info(") + table + ")", unreadable);
  std::vector<Column> columns;
  while (Check(sqlite3_step(stmt.get()), db, unreadable, {SQLITE_ROW, SQLITE_DONE}) == SQLITE_ROW) {
    columns.push_back({Text(stmt.get(), 1), Text(stmt.get(), 2), sqlite3_column_int(stmt.get(), 3) != 0,
                       Text(stmt.get(), 4), sqlite3_column_int(stmt.get(), 5)});
  }
  return columns;
}

// The columns of every table as kSchema makes them, read once from a store
// built in memory, so that the check can never drift from the schema.
const std::vector<std::vector<Column>>& ReferenceColumns() {
  static const std::vector<std::vector<Column>> reference = [] {
    const std::string context = "Cannot build the working store's schema";
    ConfigureSqlite();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    DatabaseHandle db(raw);
    Check(rc, raw, context);
    Check(sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr), raw, context);
    std::vector<std::vector<Column>> tables;
    for (const char* table : kTableNames) tables.push_back(Columns(raw, table, context));
    return tables;
  }();
  return reference;
}

std::string Differences(sqlite3* db, const std::string& unreadable) {
  const auto& reference = ReferenceColumns();
  for (std::size_t t = 0; t < std::size(kTableNames); ++t) {
    const char* table = kTableNames[t];
    const std::vector<Column> found = Columns(db, table, unreadable);
    if (found.empty()) return std::string("it holds no table ") + table;
    const std::vector<Column>& wanted = reference[t];
    for (std::size_t i = 0; i < std::max(found.size(), wanted.size()); ++i) {
      const std::string where = "column " + std::to_string(i + 1) + " of table " + table;
      if (i >= found.size()) return where + " is missing: " + Quote(wanted[i].Describe());
      if (i >= wanted.size()) return where + " is not the store's: " + Quote(found[i].Describe());
      if (!found[i].Serves(wanted[i])) {
        return where + " is " + Quote(found[i].Describe()) + ", not " + Quote(wanted[i].Describe());
      }
    }
  }
  // The store has neither: a view or trigger could change what a statement
  // reads or writes.
  StatementHandle stmt =
      Prepare(db, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY name", unreadable);
  if (Check(sqlite3_step(stmt.get()), db, unreadable, {SQLITE_ROW, SQLITE_DONE}) == SQLITE_ROW) {
    return "it holds the " + Text(stmt.get(), 0) + " " + Quote(Text(stmt.get(), 1)) +
           ", which is no part of the working store";
  }
  return {};
}

// ---- The new file ----

// The start of the temporary names of a store made at `file` by a process
// of this machine: "<file>.partial-<host>.<pid>.<n>". A crashed or killed
// maker leaves its file (and "-journal") under such a name; the pid tells a
// later maker of the same machine whether the maker is gone.
std::string PartialPrefix(const fs::path& file) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return file.filename().string() + ".partial-" + host + ".";
}

// Removes what makers of this store on this machine left when they died.
// A name whose pid is alive, or from another machine, is left alone.
void RemoveDeadPartials(const fs::path& file) {
  const std::string prefix = PartialPrefix(file);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // "<pid>.<n>" or "<pid>.<n>-journal"
    const std::string rest = name.substr(prefix.size());
    char* after = nullptr;
    errno = 0;
    const long pid = std::strtol(rest.c_str(), &after, 10);
    if (errno != 0 || after == rest.c_str() || *after != '.' || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// A new empty file beside `file`, made exclusively, that no other program
// has a name for yet.
fs::path CreatePartialFile(const fs::path& file) {
  RemoveDeadPartials(file);
  const std::string start =
      (file.has_parent_path() ? (file.parent_path() / PartialPrefix(file)).string() : PartialPrefix(file)) +
      std::to_string(getpid()) + ".";
  for (unsigned long attempt = 0; attempt < 100; ++attempt) {
    // Threads of one process may make stores at one name at once.
    static std::atomic<unsigned long> made{0};
    fs::path partial = start + std::to_string(made++);
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return partial;
    }
    if (errno != EEXIST) {
      throw Error("Cannot create the working store " + file.string(),
                  partial.string() + ": " + std::generic_category().message(errno));
    }
  }
  throw Error("Cannot create the working store " + file.string(), "no free temporary name beside it");
}

// Gives `from` the name `to` unless something stands there already.
void RenameNoReplace(const fs::path& from, const fs::path& to, const std::string& context) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  // File systems without the flag take a hard link, which fails as well
  // when the name is taken.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return;
    }
  }
  if (errno == EEXIST) throw Error(context, "a file of that name exists");
  throw Error(context, std::generic_category().message(errno));
}

void RemovePartial(const fs::path& partial) {
  std::error_code ignored;
  fs::remove(partial, ignored);
  fs::remove(fs::path(partial.string() + "-journal"), ignored);
}

}  // namespace

void CreateStoreFile(const fs::path& file) {
  const std::string context = "Cannot create the working store " + file.string();
  std::error_code ec;
  // A link that points nowhere counts too: writing through it would put the
  // store wherever it points.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) {
    throw Error(context, "a file of that name exists");
  }
  const fs::path partial = CreatePartialFile(file);
  try {
    {
      DatabaseHandle db = OpenDatabase(partial, SQLITE_OPEN_READWRITE, context);
      const std::string build = std::string("BEGIN;") + kSchema + "COMMIT;";
      Check(sqlite3_exec(db.get(), build.c_str(), nullptr, nullptr, nullptr), db.get(), context);
    }
    RenameNoReplace(partial, file, context);
  } catch (...) {
    RemovePartial(partial);
    throw;
  }
}

void CheckSchema(sqlite3* db, const fs::path& file) {
  const std::string difference = Differences(db, "The working store " + file.string() + " cannot be read");
  if (!difference.empty()) throw Error("The working store " + file.string() + " cannot be used", difference);
}

}  // namespace tallyfold::store
