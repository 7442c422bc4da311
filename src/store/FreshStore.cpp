#include "store/FreshStore.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <iterator>

#include "common/Error.h"
#include "store/Check.h"
#include "store/Schema.h"

namespace tallyfold::store {

namespace {

std::string Text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

bool StoreTable(const std::string& name) {
  return std::any_of(std::begin(kTableNames), std::end(kTableNames),
                     [&](const char* table) { return strcasecmp(table, name.c_str()) == 0; });
}

// A value of the store's header, read by a pragma.
std::string Pragma(sqlite3* db, const char* pragma, const std::string& context) {
  StatementHandle stmt = Prepare(db, std::string("PRAGMA ") + pragma, context);
  Check(sqlite3_step(stmt.get()), db, context, {SQLITE_ROW});
  return Text(stmt.get(), 0);
}

}  // namespace

std::optional<FreshStore> FreshStore::Of(const Connection& like, const std::filesystem::path& file) {
  sqlite3* source = like.Handle();
  const std::string unreadable = "The working store " + like.File().string() + " cannot be read";
  struct Object {
    std::string type, name, table, sql;
  };
  std::vector<Object> objects;
  {
    StatementHandle stmt =
        Prepare(source, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid", unreadable);
    while (Check(sqlite3_step(stmt.get()), source, unreadable, {SQLITE_ROW, SQLITE_DONE}) == SQLITE_ROW) {
      objects.push_back({Text(stmt.get(), 0), Text(stmt.get(), 1), Text(stmt.get(), 2), Text(stmt.get(), 3)});
    }
  }
  for (const Object& object : objects) {
    // An index a table's key makes for itself has no statement of its own.
    const bool own = object.type == "index" && object.sql.empty();
    if (!own && ((object.type != "table" && object.type != "index") || !StoreTable(object.table))) return std::nullopt;
  }
  const std::string pageSize = Pragma(source, "page_size", unreadable);
  const std::string autoVacuum = Pragma(source, "auto_vacuum", unreadable);
  const std::string encoding = Pragma(source, "encoding", unreadable);

  FreshStore fresh;
  fresh.userVersion_ = std::stoll(Pragma(source, "user_version", unreadable));
  fresh.applicationId_ = std::stoll(Pragma(source, "application_id", unreadable));
  fresh.db_ = Connection::OpenUnjournaled(file);
  Connection& db = fresh.db_;
  // Before the first table: they shape the file.
  db.Execute("PRAGMA page_size=" + std::to_string(std::stoi(pageSize)));
  db.Execute("PRAGMA auto_vacuum=" + std::to_string(std::stoi(autoVacuum)));
  db.Execute("PRAGMA encoding='" + encoding + "'");
  // One transaction for the whole store. SQLite's own small cache: the pages
  // of the input tables go to the file while the passes run, not all at the
  // commit. The file is synced once, at the end (Finish).
  db.Execute("PRAGMA synchronous=OFF");
  db.Begin();
  for (const Object& object : objects) {
    if (object.sql.empty()) continue;
    if (object.type == "table") {
      db.Execute(object.sql);
    } else {
      fresh.indexes_.emplace_back(object.table, object.sql);
    }
  }
  return fresh;
}

FreshStore::~FreshStore() {
  if (!db_.IsOpen()) return;
  // What the file holds is thrown away; the pages in the cache are dropped.
  sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  db_.Close();
}

BulkRows FreshStore::Rows(std::string_view table) { return db_.AddRowsInBulk(table); }

void FreshStore::Index(std::string_view table) {
  const auto others = std::stable_partition(indexes_.begin(), indexes_.end(), [&](const auto& index) {
    return strncasecmp(index.first.c_str(), table.data(), table.size()) == 0 && index.first.size() == table.size();
  });
  for (auto index = indexes_.begin(); index != others; ++index) db_.Execute(index->second);
  indexes_.erase(indexes_.begin(), others);
}

void FreshStore::Finish() {
  for (const auto& index : indexes_) db_.Execute(index.second);
  indexes_.clear();
  db_.Execute("PRAGMA user_version=" + std::to_string(userVersion_));
  db_.Execute("PRAGMA application_id=" + std::to_string(applicationId_));
  db_.Commit();
  // The store's log, set here without a journal (set on a store that has
  // taken the old one's place, it costs a journal and four syncs), and with it
  // the whole file synced before it takes the store's place.
  db_.Execute("PRAGMA synchronous=FULL");
  db_.Execute("PRAGMA journal_mode=WAL");
  db_.Close();
}

void FreshStore::Interrupt() {
  if (sqlite3* db = db_.Handle()) sqlite3_interrupt(db);
}

void RequireStoreAlone(const std::filesystem::path& store) {
  const std::string context = "Cannot write the working store " + store.string();
  const DatabaseHandle db = OpenDatabase(store, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, context);
  Check(sqlite3_exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr),
        db.get(), context);
}

}  // namespace tallyfold::store
