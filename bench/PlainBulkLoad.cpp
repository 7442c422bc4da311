/*
 * Copies the tables and indexes of one SQLite file into a new one and returns how long the writing
 * took. The source's schema statements and rows are held in memory and the source is closed before
 * the clock starts, so reading costs nothing in the result. The writing then replays the CREATE
 * statements and binds the held cells to prepared inserts. A statement that fails in Run or
 * Prepare, or a failed insert, ends the process, so no time is returned for such a copy.
 */
#include "PlainBulkLoad.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tallyfold::bench {

namespace {

void Run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bulk load: %s: %s\n", sql.c_str(), error ? error : "");
    std::exit(1);
  }
}

// The caller must finalize the statement, since sqlite3_close refuses a connection that still has
// one open.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bulk load: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::exit(1);
  }
  return stmt;
}

// A value as SQLite gave it: its type apart, so that ten million rows fit.
union Cell {
  std::int64_t whole;
  double real;
};

// Cells lie row after row in one flat vector, with types running parallel: with 3 columns, column
// 1 of row 2 is at 2 * 3 + 1 = 7 in both.
struct Table {
  std::string name;
  std::string sql;
  int columns = 0;
  std::vector<Cell> cells;
  std::vector<unsigned char> types;
};

}  // namespace

double PlainBulkLoad(const std::filesystem::path& from, const std::filesystem::path& to,
                     const BulkLoadOptions& options) {
  sqlite3* source = nullptr;
  sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
  std::vector<Table> tables;
  std::vector<std::string> indexes;
  int pageSize = options.pageSize;
  {
    // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY have no SQL text; they are left
    // out here and come back with their table's CREATE statement.
    sqlite3_stmt* schema =
        Prepare(source, "SELECT type, name, sql FROM sqlite_schema WHERE sql NOT NULL ORDER BY rowid");
    while (sqlite3_step(schema) == SQLITE_ROW) {
      const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(schema, 0));
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(schema, 1));
      const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(schema, 2));
      if (type == "table") tables.push_back({name, sql, 0, {}, {}});
      if (type == "index") indexes.push_back(sql);
    }
    sqlite3_finalize(schema);
    if (pageSize == 0) {
      sqlite3_stmt* page = Prepare(source, "PRAGMA page_size");
      sqlite3_step(page);
      pageSize = sqlite3_column_int(page, 0);
      sqlite3_finalize(page);
    }
  }
  for (Table& table : tables) {
    // Rowid order lets the later inserts append at the end of the table's tree instead of
    // splitting pages in its middle.
    sqlite3_stmt* rows = Prepare(source, "SELECT * FROM " + table.name + " ORDER BY rowid");
    table.columns = sqlite3_column_count(rows);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int i = 0; i < table.columns; ++i) {
        const int type = sqlite3_column_type(rows, i);
        Cell cell{};
        if (type == SQLITE_FLOAT) {
          cell.real = sqlite3_column_double(rows, i);
        } else {
          // A NULL reads as 0 here; only its entry in types tells it from a real 0.
          cell.whole = sqlite3_column_int64(rows, i);
        }
        table.cells.push_back(cell);
        table.types.push_back(static_cast<unsigned char>(type));
      }
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(source);

  std::error_code ec;
  std::filesystem::remove(to, ec);
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(to.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The page size takes effect only while the new file is still empty, so it must come before the
  // first CREATE TABLE.
  Run(db, "PRAGMA journal_mode=OFF; PRAGMA page_size=" + std::to_string(pageSize));
  // A negative cache_size counts KiB, a positive one pages: 2000 becomes -2000, about 2 MB.
  if (options.cacheKiB > 0) Run(db, "PRAGMA cache_size=-" + std::to_string(options.cacheKiB));
  if (!options.synchronous) Run(db, "PRAGMA synchronous=OFF");
  if (options.sorterThreads > 0) Run(db, "PRAGMA threads=" + std::to_string(options.sorterThreads));
  Run(db, "BEGIN");
  for (const Table& table : tables) Run(db, table.sql);
  if (!options.indexesAfter) {
    for (const std::string& index : indexes) Run(db, index);
  }
  for (const Table& table : tables) {
    std::string marks;
    for (int i = 0; i < table.columns; ++i) marks += i ? ", ?" : "?";
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO " + table.name + " VALUES (" + marks + ")");
    // Six cells in 3 columns give rows 0 and 1, as 2 * 3 is no longer below 6; an empty table
    // inserts nothing.
    for (std::size_t row = 0; row * table.columns < table.cells.size(); ++row) {
      for (int i = 0; i < table.columns; ++i) {
        const std::size_t at = row * table.columns + i;
        const Cell& cell = table.cells[at];
        if (table.types[at] == SQLITE_INTEGER) {
          // Parameters count from 1, columns from 0.
          sqlite3_bind_int64(insert, i + 1, cell.whole);
        } else if (table.types[at] == SQLITE_FLOAT) {
          sqlite3_bind_double(insert, i + 1, cell.real);
        } else {
          sqlite3_bind_null(insert, i + 1);
        }
      }
      if (sqlite3_step(insert) != SQLITE_DONE) {
        std::fprintf(stderr, "bulk load: %s\n", sqlite3_errmsg(db));
        std::exit(1);
      }
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }
  if (options.indexesAfter) {
    for (const std::string& index : indexes) Run(db, index);
  }
  Run(db, "COMMIT");
  sqlite3_close(db);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tallyfold::bench
