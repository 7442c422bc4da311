/*
 * Checks a store file laid out directly as pages against the same rows written through SQLite.
 * StoreImage::Of reads the schema of an open store, sinks from Rows or Part take the rows, and
 * once they are finished Representable tells whether the result may be written. WriteStoreImage
 * then puts it in place of the store, which must be closed by then. The helpers generate
 * repeatable rows, compare two stores query by query and edit both alike. The later tests cover
 * stores that get no image and writes that fail, after which the old store must still be whole.
 */
#include "store/StoreImage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "store/CompactDB.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "support/FileSizeLimit.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;
using store::CellValue;
using store::RowSink;

// The 32-bit limits are held as 64-bit numbers so that one step beyond them, such as kInt32Max +
// 1, does not overflow.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is copied before SQLite's buffer is freed, because the exception needs it
  // afterwards.
  const std::string text = message ? message : "";
  sqlite3_free(message);
  if (rc != SQLITE_OK) throw Error(sql, text);
}

// Every row of `sql`, each field tagged with its storage class ("i", "r", "n",
// "t"); reals keep every bit.
std::vector<std::string> Select(sqlite3* db, const std::string& sql, const std::vector<std::int64_t>& params = {}) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    // A statement that cannot be prepared records a failure and gives no rows, so callers carry on
    // without a special case.
    return {};
  }
  // SQLite numbers parameters from one, the vector from zero.
  for (std::size_t i = 0; i < params.size(); ++i) sqlite3_bind_int64(stmt, static_cast<int>(i) + 1, params[i]);
  std::vector<std::string> rows;
  int rc = 0;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      // The preset "n" is what a null field keeps. A row of 5, null and 0.5 becomes
      // "i5,n,r0x1p-1,".
      char text[48] = "n";
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          std::snprintf(text, sizeof text, "i%lld", static_cast<long long>(sqlite3_column_int64(stmt, i)));
          break;
        case SQLITE_FLOAT:
          std::snprintf(text, sizeof text, "r%a", sqlite3_column_double(stmt, i));
          break;
        case SQLITE_NULL:
          break;
        default:
          row += "t" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))) + ",";
          // Text can be longer than the buffer, so it goes straight into the row. The continue
          // moves on to the next column and skips the common append below the switch.
          continue;
      }
      row += std::string(text) + ",";
    }
    rows.push_back(row);
  }
  // The loop also ends on an error, which would otherwise pass for a short result.
  if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rows;
}

// Returns the tagged form with its trailing comma, so an integrity check that finds nothing wrong
// reads "tok,".
std::string One(sqlite3* db, const std::string& sql) {
  const auto rows = Select(db, sql);
  return rows.empty() ? "(none)" : rows[0];
}

// A row as a message shows it.
std::string RowText(sqlite3_stmt* stmt) {
  std::string row;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
    char text[48] = "null";
    if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(sqlite3_column_int64(stmt, i)));
    } else if (sqlite3_column_type(stmt, i) == SQLITE_FLOAT) {
      std::snprintf(text, sizeof text, "%a", sqlite3_column_double(stmt, i));
    } else if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
      // A long text is cut to the buffer here, which is acceptable because the result only serves
      // messages and is not compared.
      std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
    }
    row += std::string(i > 0 ? ", " : "") + text;
  }
  return row;
}

// Whether two rows hold the same values of the same storage classes, reals
// bit for bit.
bool SameRow(sqlite3_stmt* a, sqlite3_stmt* b) {
  if (sqlite3_column_count(a) != sqlite3_column_count(b)) return false;
  for (int i = 0; i < sqlite3_column_count(a); ++i) {
    const int type = sqlite3_column_type(a, i);
    // The storage class is compared before the value, so the whole number 3 and the real 3.0 count
    // as different.
    if (type != sqlite3_column_type(b, i)) return false;
    if (type == SQLITE_INTEGER && sqlite3_column_int64(a, i) != sqlite3_column_int64(b, i)) return false;
    if (type == SQLITE_FLOAT) {
      // Comparing the bits tells 0.0 from -0.0, which the equality operator would treat as the
      // same.
      const auto x = std::bit_cast<std::uint64_t>(sqlite3_column_double(a, i));
      if (x != std::bit_cast<std::uint64_t>(sqlite3_column_double(b, i))) return false;
    }
    if (type == SQLITE_TEXT && std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(a, i)),
                                           reinterpret_cast<const char*>(sqlite3_column_text(b, i))) != 0) {
      return false;
    }
  }
  return true;
}

// Runs `sql` on both stores and reports the first row where the image and
// the store written through SQLite part.
void ExpectSameQuery(sqlite3* image, sqlite3* sqlite, const std::string& sql,
                     const std::vector<std::int64_t>& params = {}) {
  sqlite3_stmt* a = nullptr;
  sqlite3_stmt* b = nullptr;
  // If the first statement fails the second is not prepared and stays null. Finalizing a null
  // statement does nothing, so every path can share the clean-up at the end.
  if (sqlite3_prepare_v2(image, sql.c_str(), -1, &a, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(sqlite, sql.c_str(), -1, &b, nullptr) == SQLITE_OK) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_int64(a, static_cast<int>(i) + 1, params[i]);
      sqlite3_bind_int64(b, static_cast<int>(i) + 1, params[i]);
    }
    for (std::size_t row = 0;; ++row) {
      const int stepA = sqlite3_step(a);
      const int stepB = sqlite3_step(b);
      // Different results mean that one store ran out of rows or failed before the other. The
      // message shows the extra row, and the comparison stops because later rows would no longer
      // line up.
      if (stepA != stepB) {
        ADD_FAILURE() << sql << ": row " << row << (stepA == SQLITE_ROW ? " is in the image only: " + RowText(a) : "")
                      << (stepB == SQLITE_ROW ? " is through SQLite only: " + RowText(b) : "") << " ("
                      << sqlite3_errmsg(image) << ")";
        break;
      }
      if (stepA != SQLITE_ROW) {
        // Both stopped alike, but that could also be the same error on both sides, so the end of
        // the rows is checked explicitly.
        EXPECT_EQ(stepA, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(image);
        break;
      }
      if (!SameRow(a, b)) {
        ADD_FAILURE() << sql << ": row " << row << " is " << RowText(a) << " in the image, " << RowText(b)
                      << " through SQLite";
        break;
      }
    }
  } else {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(image) << " / " << sqlite3_errmsg(sqlite);
  }
  sqlite3_finalize(a);
  sqlite3_finalize(b);
}

// ---- The rows a case gives ----

struct TableShape {
  std::string name;
  std::vector<bool> whole;  // per column: declared INTEGER
  // Stays -1 in a table without such a key, so no column number matches it and all columns get
  // ordinary values.
  int rowKey = -1;          // the INTEGER PRIMARY KEY column
};

std::vector<TableShape> Shapes(sqlite3* db) {
  std::vector<TableShape> shapes;
  for (const char* table : store::kTableNames) {
    // The reference holds only until the next table is added, since the vector may then move its
    // elements.
    TableShape& shape = shapes.emplace_back();
    shape.name = table;
    for (const std::string& column :
         Select(db, std::string("SELECT type, pk FROM pragma_table_info('") + table + "')")) {
      // The position is taken before the column is pushed, so the current size is this column's
      // own index, 0 for the first. The prefix matches a type of INTEGER together with a key
      // position of 1.
      if (column.starts_with("tINTEGER,i1,")) shape.rowKey = static_cast<int>(shape.whole.size());
      shape.whole.push_back(column.starts_with("tINTEGER,"));
    }
  }
  return shapes;
}

// Whole numbers at each boundary of their stored width, reals a whole-number
// column turns into 32-bit numbers, and no value.
const std::vector<CellValue>& WholePool() {
  // SQLite stores a whole number in 1, 2, 3, 4, 6 or 8 bytes, and the pairs sit on either side of
  // each step: 127 fits one byte and 128 needs two, 32768 needs three, and 1 << 47 needs eight.
  // Among the reals, 2.5 becomes 2 and 3.5 becomes 4, as halves go to even.
  static const std::vector<CellValue> pool = {std::int64_t{0},
                                              1,
                                              -1,
                                              127,
                                              128,
                                              -128,
                                              -129,
                                              32767,
                                              32768,
                                              -32768,
                                              -32769,
                                              (1 << 23) - 1,
                                              1 << 23,
                                              -(1 << 23),
                                              -(1 << 23) - 1,
                                              kInt32Max,
                                              kInt32Min,
                                              kInt32Max + 1,
                                              kInt32Min - 1,
                                              (std::int64_t{1} << 47) - 1,
                                              std::int64_t{1} << 47,
                                              -(std::int64_t{1} << 47),
                                              -(std::int64_t{1} << 47) - 1,
                                              kMin,
                                              kMax,
                                              nullptr,
                                              2.5,
                                              -2.5,
                                              3.5,
                                              2147483647.0,
                                              -2147483648.0,
                                              1e9 + 0.4};
  return pool;
}

// Reals at the edges of their range, integral reals (SQLite stores them as
// whole numbers), whole numbers a real column turns into reals, no value.
const std::vector<CellValue>& RealPool() {
  // 9223372036854775808.0 is one more than the largest 64-bit whole number, while its negative is
  // exactly the smallest, so only one of the two could be kept as a whole number. kMax has no
  // exact double and turns into that same upper value in a real column.
  static const std::vector<CellValue> pool = {0.0,
                                              -0.0,
                                              1.5,
                                              -1.5,
                                              1e308,
                                              -1e308,
                                              std::numeric_limits<double>::denorm_min(),
                                              -1e-310,
                                              DBL_MIN,
                                              3.0,
                                              -3.0,
                                              9007199254740992.0,
                                              9223372036854775808.0,
                                              -9223372036854775808.0,
                                              0.1,
                                              nullptr,
                                              kMax,
                                              kMin,
                                              std::int64_t{1},
                                              std::int64_t{0},
                                              std::int64_t{-129}};
  return pool;
}

// One run of the comparison test. The values are given by position where the suite is
// instantiated, so a new field belongs at the end with a default.
struct Case {
  const char* name;
  int pageSize;
  std::size_t rows;     // in every table
  double orderedShare;  // the leading share of the rows given in index order
  int minDepth;         // levels every table and index is to have; 0: not checked
  int parts = 1;        // the image's rows given in this many parts side by side
};

// GoogleTest finds this by its argument type and prints the case's name in place of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Keeps the rows given, to be handed on in parts.
class KeptRows : public RowSink {
 public:
  std::vector<std::vector<CellValue>> rows;
  // The values are copied into a vector, because the array behind an initializer list ends with
  // the call.
  void Add(std::initializer_list<CellValue> values) override { rows.emplace_back(values); }
  void Finish() override {}
};

// Distinct row keys: the extremes first, then 1, 2, 3, ...; in order for the
// leading share, shuffled after.
std::vector<CellValue> RowKeys(const Case& c, std::mt19937_64& random) {
  const std::vector<std::int64_t> extremes = {kMin,      -(std::int64_t{1} << 47) - 1, kInt32Min, -129, -1, 0,
                                              kInt32Max, std::int64_t{1} << 47,        kMax};
  std::vector<std::int64_t> keys;
  for (std::size_t i = 0; i < c.rows; ++i) {
    // There are nine extremes, so row 9 gets key 1, row 10 gets key 2, and so on. None of these
    // repeats an extreme at the row counts used, which matters because a repeated key could not be
    // stored. A single row gets kMin.
    keys.push_back(i < extremes.size() ? extremes[i] : static_cast<std::int64_t>(i - extremes.size() + 1));
  }
  std::sort(keys.begin(), keys.end());
  // Sorting comes first, so the ordered share holds the lowest keys and the shuffled rest the
  // higher ones. A share of 0.9 of 5000 rows leaves the last 500 out of order.
  const auto ordered = static_cast<std::ptrdiff_t>(c.orderedShare * static_cast<double>(keys.size()));
  std::shuffle(keys.begin() + ordered, keys.end(), random);
  std::vector<CellValue> values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Now and then given as a real, which the column turns into the key.
    const bool small = keys[i] >= kInt32Min && keys[i] <= kInt32Max;
    // A double holds any 32-bit number exactly, so the key is unchanged by the detour. kMax would
    // be rounded to a value outside the 64-bit range, which is why the large keys stay whole
    // numbers.
    values.emplace_back(i % 5 == 0 && small ? CellValue(static_cast<double>(keys[i])) : CellValue(keys[i]));
  }
  return values;
}

void AddRow(RowSink& sink, const std::vector<CellValue>& v) {
  // The length of an initializer list is fixed when the call is written, so each number of columns
  // needs its own call. A table with more than five columns needs another case here.
  switch (v.size()) {
    case 2:
      sink.Add({v[0], v[1]});
      break;
    case 3:
      sink.Add({v[0], v[1], v[2]});
      break;
    case 4:
      sink.Add({v[0], v[1], v[2], v[3]});
      break;
    case 5:
      sink.Add({v[0], v[1], v[2], v[3], v[4]});
      break;
    default:
      FAIL() << v.size() << " columns";
  }
}

// The rows of `table` for `c`, the same on every call. The leading share
// rises in every column, so every index's entries come in order; the rest
// first take every value of the pools in every column, then mix pool values
// (duplicates, no values) with numbers of any size.
void GiveRows(const Case& c, const TableShape& table, RowSink& sink) {
  // The seed depends only on the table's name and the row count, so both stores get the same rows
  // no matter which thread asks, or in what order.
  std::mt19937_64 random(std::hash<std::string>{}(table.name) ^ c.rows);
  const std::vector<CellValue> keys = RowKeys(c, random);
  // Must be computed as in RowKeys: the rising values and the sorted keys have to end at the same
  // row.
  const auto ordered = static_cast<std::size_t>(c.orderedShare * static_cast<double>(c.rows));
  std::vector<CellValue> row(table.whole.size(), nullptr);
  sink.Reserve(c.rows);
  for (std::size_t i = 0; i < c.rows; ++i) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      const bool whole = table.whole[column];
      const auto& pool = whole ? WholePool() : RealPool();
      // Wraps round to a huge number while i is below ordered. That does no harm, as j is read
      // only after the ordered rows have been dealt with.
      const std::size_t j = i - ordered;
      // Centres the numbers on zero, so that 5000 rows run from -2500 to 2499 and cover both
      // signs.
      const auto rising = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(c.rows / 2);
      if (static_cast<int>(column) == table.rowKey) {
        row[column] = keys[i];
      } else if (i < ordered) {
        // Whole division keeps the order but makes neighbours equal: in the first column, -2499
        // and -2498 both give -1249. The index thus meets duplicates even in its ordered stretch.
        // The divisor grows by one with each column, so the columns differ.
        row[column] = whole ? CellValue(rising / static_cast<std::int64_t>(column + 2))
                            : CellValue(static_cast<double>(rising) / static_cast<double>(column + 2));
      } else if (j < pool.size()) {
        // The shift by column gives the columns of one row different pool entries, while each
        // column still passes through the whole pool in as many rows as the pool has values.
        row[column] = pool[(j + column) % pool.size()];
      } else if (random() % 2 == 0) {
        row[column] = pool[random() % pool.size()];
      } else {
        // Lies between -1000000 and 1000000. Dividing by 7 gives the real columns mostly
        // fractions.
        const auto any = static_cast<std::int64_t>(random() % 2000001) - 1000000;
        row[column] = whole ? CellValue(any) : CellValue(static_cast<double>(any) / 7.0);
      }
    }
    AddRow(sink, row);
  }
}

// ---- Comparing two stores ----

struct IndexShape {
  std::string name, table;
  std::vector<std::string> columns;
};

std::vector<IndexShape> Indexes(sqlite3* db) {
  std::vector<IndexShape> indexes;
  for (const std::string& row : Select(db, "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'index'")) {
    // The row reads "tTempOld,tTempTable,", with the comma at 8. The name is the 7 characters from
    // position 1. The table starts at 10 and is 20 - 8 - 3 = 9 characters long, which drops the
    // tag and the last comma.
    const std::size_t comma = row.find(',');
    IndexShape& index = indexes.emplace_back();
    index.name = row.substr(1, comma - 1);
    index.table = row.substr(comma + 2, row.size() - comma - 3);
    for (const std::string& column : Select(db, "SELECT name FROM pragma_index_info('" + index.name + "')")) {
      // Cuts off the leading tag and the trailing comma.
      index.columns.push_back(column.substr(1, column.size() - 2));
    }
  }
  return indexes;
}

void ExpectSameStores(sqlite3* image, sqlite3* sqlite) {
  for (const char* table : store::kTableNames) {
    // The rowid is selected as well, because SELECT * leaves it out when no column is the key, and
    // the image must number its rows as SQLite does.
    std::string sql = "SELECT rowid, *";
    for (const std::string& column :
         Select(sqlite, std::string("SELECT name FROM pragma_table_info('") + table + "')")) {
      // The type SQL reports is compared besides the value, in case a field is stored in one class
      // and read as another.
      sql += ", typeof(" + column.substr(1, column.size() - 2) + ")";
    }
    sql += std::string(" FROM ") + table + " ORDER BY rowid";
    ExpectSameQuery(image, sqlite, sql);
  }
  // Narrow ranges, so that each is a search down the tree.
  const std::vector<std::vector<std::int64_t>> ranges = {{kMin, kMin},
                                                         {-129, -128},
                                                         {-1, 1},
                                                         {0, 0},
                                                         {127, 128},
                                                         {32767, 32768},
                                                         {kInt32Max, kInt32Max + 1},
                                                         {(std::int64_t{1} << 47) - 1, std::int64_t{1} << 47},
                                                         {kMax, kMax},
                                                         {-1000, 1000},
                                                         {12345, 23456}};
  // PointID is the row key, so this searches the table's own tree and not an index.
  const std::string rowKeys = "SELECT rowid, * FROM PredictedTable WHERE PointID BETWEEN ? AND ?";
  for (const auto& range : ranges) ExpectSameQuery(image, sqlite, rowKeys, range);
  // The list comes from the store SQLite wrote. An index missing in the image then shows as a
  // statement that cannot be prepared.
  for (const IndexShape& index : Indexes(sqlite)) {
    std::string columns;
    for (const std::string& column : index.columns) columns += column + ", ";
    // INDEXED BY makes the statement fail rather than fall back on another plan. The indexed
    // columns and the rowid are all held in the index entries, so the query compares the index
    // itself and not the table behind it.
    const std::string from = "SELECT " + columns + "rowid FROM " + index.table + " INDEXED BY " + index.name;
    const std::string& first = index.columns.front();
    const std::string& last = index.columns.back();
    // Drops the final comma and space that the loop left behind the last column.
    const std::string scan = from + " ORDER BY " + columns.substr(0, columns.size() - 2);
    ExpectSameQuery(image, sqlite, scan);
    std::string where = from;
    where += " WHERE ";
    where += first;
    // A null matches no BETWEEN, so the null entries, which sort ahead of all numbers, need a
    // search of their own.
    ExpectSameQuery(image, sqlite, where + " IS NULL");
    const std::string between = where + " BETWEEN ? AND ?";
    std::string within = where;
    within += " = ? AND ";
    within += last;
    within += " BETWEEN ? AND ?";
    for (const auto& range : ranges) {
      ExpectSameQuery(image, sqlite, between, range);
      // Fixes the first column to the low end of the range and searches within it on the last.
      // This needs an index of two or more columns, as with one column both conditions would fall
      // on the same one.
      if (index.columns.size() > 1) ExpectSameQuery(image, sqlite, within, {range[0], range[0], range[1]});
    }
  }
}

// The levels of the tree whose root is page `root`, along its right edge.
int Depth(const std::string& file, std::size_t pageSize, std::uint32_t root) {
  int depth = 1;
  // The bound of 16 levels ends the walk even if damaged pages point back at each other.
  for (; depth < 16; ++depth) {
    // Pages are numbered from one, so page 3 of 4096 bytes starts at 8192. Page 1 begins with the
    // 100-byte file header, and its tree header follows that.
    const std::size_t at = (root - 1) * pageSize + (root == 1 ? 100 : 0);
    // A page number beyond the file gives -1, which fails the caller's minimum.
    if (at + 12 > file.size()) return -1;
    const auto type = static_cast<std::uint8_t>(file[at]);
    // These are SQLite's marks for the interior pages of an index and of a table. At any other
    // value the walk stops and takes the page as a leaf.
    if (type != 0x02 && type != 0x05) break;
    root = 0;
    // The number of the rightmost child is stored with its highest byte first, so 00 00 01 02
    // means page 258.
    for (int i = 0; i < 4; ++i) root = (root << 8) | static_cast<std::uint8_t>(file[at + 8 + i]);
  }
  return depth;
}

// The same edits, made by SQLite on both stores: deletes here and there and
// of a run of rows, which merge pages, and inserts and updates, which split
// them.
void Edit(store::Connection& db) {
  db.Begin();
  for (const char* table : store::kTableNames) {
    // Takes out a run of up to 601 neighbouring rows and, apart from it, rows spaced 97 apart.
    db.Execute(std::string("DELETE FROM ") + table + " WHERE rowid % 97 = 0 OR rowid BETWEEN 1000 AND 1600");
  }
  // Reads from the table it writes to. SQLite sets the selected rows aside first, so the new rows
  // are not selected again.
  db.Execute("INSERT INTO ThresholdTable SELECT * FROM ThresholdTable WHERE rowid % 50 = 1");
  db.Execute("INSERT INTO TempTable SELECT * FROM TempTable WHERE rowid % 50 = 2");
  db.Execute("UPDATE CoordinateTable SET ClassID = ClassID / 2 WHERE rowid % 40 = 0");
  // The remainder takes the sign of the rowid, so the negative keys are never touched. Key 8 is
  // changed, for instance.
  db.Execute("UPDATE PredictedTable SET ClassID = -17 WHERE rowid % 7 = 1");
  db.Execute("INSERT INTO IterationTable VALUES (0, 0, NULL, 0.5), (NULL, 1, 2, NULL)");
  db.Commit();
}

class StoreImageTest : public ::testing::TestWithParam<Case> {
 protected:
  // A new store of the case's page size, open.
  static store::Connection MakeStore(const fs::path& folder, int pageSize) {
    store::CreateStoreFile(folder / store::kStoreFileName);
    auto db = store::Connection::Open(folder / store::kStoreFileName);
    // The journal mode has to leave write-ahead first, or the new page size would not take effect.
    // VACUUM then rewrites the file in pages of that size.
    Exec(db.Handle(), "PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM;");
    return db;
  }

  testing::TempDir imageFolder;
  testing::TempDir sqliteFolder;
  // What the callback was told, in order: true when the pointer is shown, false when it is
  // cleared.
  std::vector<bool> busy;
};

// The same rows go into one store through SQLite and into another as an image. Both are compared,
// edited alike and compared again.
TEST_P(StoreImageTest, ReadsBackAsTheSameRowsWrittenThroughSqliteAndStaysAWorkingStore) {
  const Case& c = GetParam();
  auto sqlite = MakeStore(sqliteFolder.Path(), c.pageSize);
  const std::vector<TableShape> shapes = Shapes(sqlite.Handle());
  {
    const store::Batch batch(sqlite);
    for (const TableShape& table : shapes) {
      auto rows = sqlite.AddRowsInBulk(table.name);
      GiveRows(c, table, rows);
      rows.Finish();
    }
  }
  {
    auto db = MakeStore(imageFolder.Path(), c.pageSize);
    auto image = store::StoreImage::Of(db.Handle());
    ASSERT_TRUE(image);
    {
      // Each table on a thread of its own, as a run fills them.
      std::vector<std::jthread> fillers;
      // Room for all threads is reserved before the first one starts. They are joined at the end
      // of this block, so no sink is in use when the image is asked whether it can be represented.
      fillers.reserve(shapes.size());
      for (const TableShape& table : shapes) {
        // The captured case, shapes and image are all declared outside the block that joins the
        // threads, so the references stay good for as long as a thread runs.
        fillers.emplace_back([&c, &table, &image] {
          if (c.parts == 1) {
            RowSink& sink = image->Rows(table.name);
            GiveRows(c, table, sink);
            sink.Finish();
            return;
          }
          KeptRows kept;
          // The rows are generated once in order and then cut up, because each depends on the
          // random numbers drawn before it and a part could not start in the middle.
          GiveRows(c, table, kept);
          {
            // Made and filled in no particular order.
            std::vector<std::jthread> parts;
            for (int part = c.parts - 1; part >= 0; --part) {
              parts.emplace_back([&, part] {
                // A part ends where the next begins, so no row is lost or given twice: three parts
                // of 5000 rows cover 0 to 1666, 1666 to 3333 and 3333 to 5000.
                const std::size_t begin = kept.rows.size() * static_cast<std::size_t>(part) / c.parts;
                const std::size_t end = kept.rows.size() * static_cast<std::size_t>(part + 1) / c.parts;
                // A part is told the position of its first row, which lets the parts arrive in any
                // order and still take their proper places.
                RowSink& sink = image->Part(table.name, begin);
                for (std::size_t i = begin; i < end; ++i) AddRow(sink, kept.rows[i]);
              });
            }
          }
          // The table is finished once, after all its parts have been joined. The parts are not
          // finished one by one.
          image->Rows(table.name).Finish();
        });
      }
    }
    ASSERT_TRUE(image->Representable());
    // The store must be closed before the image replaces it: a connection left open would make the
    // write throw.
    db.Close();
    WriteStoreImage(imageFolder.Path(), store::kStoreFileName, *image, [this](bool on) { busy.push_back(on); });
  }
  // One true followed by one false, so the pointer is shown once and cleared once on success.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // No copy may remain under this working name once the image is in place.
  EXPECT_FALSE(fs::exists(imageFolder / "ttt.mdb"));
  const fs::path imagePath = imageFolder / store::kStoreFileName;
  const std::string bytes = testing::ReadFile(imagePath);
  EXPECT_EQ(bytes.size() % static_cast<std::size_t>(c.pageSize), 0U);

  auto image = store::Connection::Open(imagePath);
  // SQLite's own check walks every tree and also compares the indexes with their tables, which
  // catches entries that are missing or out of order.
  EXPECT_EQ(One(image.Handle(), "PRAGMA integrity_check"), "tok,");
  EXPECT_EQ(One(image.Handle(), "PRAGMA journal_mode"), "twal,");
  EXPECT_EQ(One(image.Handle(), "PRAGMA page_size"), "i" + std::to_string(c.pageSize) + ",");
  // No page of the file is left unused.
  EXPECT_EQ(One(image.Handle(), "PRAGMA freelist_count"), "i0,");
  if (c.minDepth > 0) {
    for (const std::string& row : Select(image.Handle(), "SELECT rootpage, name FROM sqlite_schema")) {
      // The row reads like "i5,tTempOld,", and the conversion stops at the comma, which leaves the
      // root page number.
      const auto root = static_cast<std::uint32_t>(std::stoul(row.substr(1)));
      EXPECT_GE(Depth(bytes, static_cast<std::size_t>(c.pageSize), root), c.minDepth) << row;
    }
  }
  ExpectSameStores(image.Handle(), sqlite.Handle());
  // Up to here the image was only read. Deletes and inserts make SQLite merge and split the pages
  // it was given, so faulty free space or cell positions would show in the checks that follow.
  Edit(image);
  Edit(sqlite);
  EXPECT_EQ(One(image.Handle(), "PRAGMA integrity_check"), "tok,");
  ExpectSameStores(image.Handle(), sqlite.Handle());
}

// The cases cover no rows, one row, page sizes from 2048 to 65536, fully, partly and not ordered
// rows, trees of three levels, and rows given in parts. The last argument puts the case's name
// into the test's name, where only letters and digits are allowed and no name may occur twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreImageTest,
    ::testing::Values(Case{"Empty", 4096, 0, 0, 0}, Case{"EmptyInPagesOf64K", 65536, 0, 0, 0},
                      Case{"OneRow", 2048, 1, 0, 0}, Case{"EveryBoundaryShuffled", 4096, 400, 0, 0},
                      Case{"EveryBoundaryInPagesOf64K", 65536, 400, 0, 0}, Case{"InIndexOrder", 4096, 5000, 1, 0},
                      Case{"MostlyInIndexOrder", 2048, 5000, 0.9, 0}, Case{"ThreeLevelsOf2K", 2048, 60000, 0.5, 3},
                      Case{"ThreeLevelsOf4K", 4096, 150000, 0.7, 3}, Case{"ManyInPagesOf64K", 65536, 50000, 0.3, 2},
                      Case{"InParts", 4096, 20000, 0.6, 0, 5}, Case{"InOrderInParts", 2048, 5000, 1, 0, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every count of rows up to a few pages' worth, so that each way the last
// pages of a tree can fall (a last leaf of one entry, of one row) is met.
TEST(StoreImageLayoutTest, EveryCountOfRowsIsReadBackWhole) {
  const testing::TempDir folder;
  const fs::path empty = folder / store::kStoreFileName;
  store::CreateStoreFile(empty);
  auto db = store::Connection::Open(empty);
  Exec(db.Handle(), "PRAGMA journal_mode=DELETE; PRAGMA page_size=2048; VACUUM;");
  for (int rows = 1; rows <= 200; ++rows) {
    // Each count starts from a new image of the same empty store, so one layout cannot influence
    // the next.
    auto image = store::StoreImage::Of(db.Handle());
    ASSERT_TRUE(image);
    RowSink& sink = image->Rows("TempTable");
    // Both numbers need the full eight bytes, which makes the rows large and lets 200 of them
    // spread over several small pages.
    for (int i = 0; i < rows; ++i) sink.Add({kMax, kMin});
    sink.Finish();
    ASSERT_TRUE(image->Representable());
    const fs::path path = folder / ("rows" + std::to_string(rows) + ".mdb");
    // WriteTo fills a descriptor that the caller opens and closes. O_EXCL ensures that the file is
    // new and holds nothing older.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    image->WriteTo(fd, path);
    close(fd);
    sqlite3* written = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &written, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(One(written, "PRAGMA integrity_check"), "tok,") << rows;
    const std::string count = "i" + std::to_string(rows) + ",";
    // The condition on the rowid keeps this count on the table's own tree, as SQLite may otherwise
    // count through an index. The next query counts the index, so a row missing from either one
    // shows.
    EXPECT_EQ(One(written, "SELECT count(*) FROM TempTable WHERE rowid > 0"), count);
    EXPECT_EQ(One(written, "SELECT count(*) FROM TempTable INDEXED BY TempOld WHERE OldClassID > 0"), count);
    sqlite3_close(written);
    fs::remove(path);
  }
}

// ---- When no image is made ----

class StoreImageRefusalTest : public testing::StoreTest {};

TEST_F(StoreImageRefusalTest, AStoreHoldingWhatAnImageCannotReproduceHasNone) {
  sqlite3* db = state.dbConnection.Handle();
  // Each entry is applied by itself to a separate copy, so a refusal can only come from that one
  // change.
  const std::vector<std::string> changes = {
      "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM;",  // the schema does not fit the first page
      "PRAGMA journal_mode=DELETE; PRAGMA page_size=1024; VACUUM;",
      "PRAGMA journal_mode=DELETE; PRAGMA auto_vacuum=FULL; VACUUM;",
      "CREATE TABLE Notes (Note TEXT)",
      "CREATE TABLE Untyped (Value)",
      "CREATE TABLE Required (Value INTEGER NOT NULL)",
      "CREATE TABLE Backwards (Key INTEGER PRIMARY KEY DESC, Value REAL)",  // not the row key
      "CREATE TABLE RealKey (Key REAL PRIMARY KEY)",
      "CREATE TABLE PairKey (A INTEGER, B INTEGER, PRIMARY KEY (A, B))",
      "CREATE TABLE Once (Value INTEGER UNIQUE)",
      "CREATE TABLE Clustered (Key INTEGER PRIMARY KEY, Value REAL) WITHOUT ROWID",
      "CREATE TABLE Counted (Key INTEGER PRIMARY KEY AUTOINCREMENT, Value REAL)",
      "CREATE INDEX Descending ON RatioTable (IterationNo DESC)",
      "CREATE UNIQUE INDEX OnlyOnce ON RatioTable (IterationNo)",
      "CREATE INDEX Partial ON RatioTable (IterationNo) WHERE IterationNo > 0",
      "CREATE INDEX Expression ON RatioTable (IterationNo + 1)",
      "CREATE INDEX Folded ON RatioTable (IterationNo COLLATE NOCASE)",
      "CREATE VIEW Ratios AS SELECT * FROM RatioTable",
      "CREATE TRIGGER Echo AFTER INSERT ON RatioTable BEGIN SELECT 1; END",
      "INSERT INTO RatioTable VALUES (1, 0.5); ANALYZE",
  };
  // Whether a copy of the store changed by `change` has an image.
  const auto imageAfter = [db](const std::string& change) {
    const testing::TempDir folder;
    const fs::path copy = folder / "copy.mdb";
    // VACUUM INTO writes a complete copy of the open store without disturbing it, and the changes
    // are made to that copy.
    Exec(db, "VACUUM INTO '" + copy.string() + "'");
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(copy.c_str(), &other), SQLITE_OK);
    Exec(other, change);
    const bool made = store::StoreImage::Of(other).has_value();
    sqlite3_close(other);
    return made;
  };
  // The control: a copy with merely another page size does get an image. The refusals below are
  // therefore not caused by the copying.
  ASSERT_TRUE(imageAfter("PRAGMA journal_mode=DELETE; PRAGMA page_size=2048; VACUUM;"));
  for (const std::string& change : changes) EXPECT_FALSE(imageAfter(change)) << change;
  // Bytes reserved at the end of every page.
  int reserve = 8;
  // The request takes effect only when the file is rewritten, hence the VACUUM that follows.
  ASSERT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
  Exec(db, "PRAGMA journal_mode=DELETE; VACUUM;");
  // A negative value only asks. The call puts the current number into the variable, which the
  // assertion needs to be sure the reserve was really applied.
  reserve = -1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  ASSERT_EQ(reserve, 8);
  EXPECT_FALSE(store::StoreImage::Of(db));
}

TEST_F(StoreImageRefusalTest, RowKeysSqliteWouldRefuseOrNumberItselfAreNotLaidOut) {
  struct Rows {
    std::vector<CellValue> keys;
    bool representable;
  };
  // 9 and 9.0 are the same key once converted, so the second case repeats a key that is neither
  // adjacent nor of the same type. A null key is one SQLite would number itself. The last case
  // shows that keys may come unsorted and as reals as long as they differ.
  const std::vector<Rows> cases = {
      {{std::int64_t{5}, std::int64_t{5}}, false},
      {{std::int64_t{9}, std::int64_t{1}, std::int64_t{4}, 9.0}, false},
      {{std::int64_t{1}, nullptr}, false},
      {{kMax, 3.0, kMin, std::int64_t{4}, -2.0}, true},
  };
  for (const Rows& rows : cases) {
    auto image = store::StoreImage::Of(state.dbConnection.Handle());
    ASSERT_TRUE(image);
    RowSink& sink = image->Rows("PredictedTable");
    for (const CellValue& key : rows.keys) sink.Add({key, 1, 2});
    // A repeated key does not make Add throw. The verdict is asked for after Finish, when all keys
    // are known.
    sink.Finish();
    EXPECT_EQ(image->Representable(), rows.representable) << rows.keys.size() << " keys";
  }
}

// ---- When writing it fails ----

class WriteStoreImageTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Three rows on disk against 20000 in the image: the count later tells at once whether the old
    // store or the new one is in place.
    for (int i = 0; i < 3; ++i) state.dbConnection.Execute("INSERT INTO RatioTable VALUES (?, ?)", {i, i / 7.0});
    image = MakeImage(20000);
    // Closed only after the image has been made, since that needs the open handle, while the write
    // needs a store nobody is using.
    state.dbConnection.Close();
  }

  // An image whose RatioTable holds `rows` rows.
  std::optional<store::StoreImage> MakeImage(int rows) {
    auto made = store::StoreImage::Of(state.dbConnection.Handle());
    RowSink& sink = made->Rows("RatioTable");
    for (int i = 0; i < rows; ++i) sink.Add({i, i / 3.0});
    sink.Finish();
    return made;
  }

  // May be called repeatedly on the same image. The tests rely on that when they write again after
  // a failure.
  void Write() {
    WriteStoreImage(state.storeFolder, store::kStoreFileName, *image, [this](bool on) { busy.push_back(on); });
  }

  long long Ratios() {
    // The connection closes on return, so a later Write does not find the store in use by the test
    // itself.
    auto db = store::Connection::Open(state.StorePath());
    EXPECT_EQ(One(db.Handle(), "PRAGMA integrity_check"), "tok,");
    return db.Query("SELECT count(*) FROM RatioTable").Whole(1);
  }

  // The pointer shown is cleared again.
  void ExpectPointerCleared() {
    EXPECT_EQ(std::count(busy.begin(), busy.end(), true), std::count(busy.begin(), busy.end(), false));
    // An empty list passes too, since a write may be refused before the pointer is shown. Clearing
    // the list lets the next case start from nothing.
    EXPECT_TRUE(busy.empty() || !busy.back());
    busy.clear();
  }

  std::optional<store::StoreImage> image;
  std::vector<bool> busy;
};

TEST_F(WriteStoreImageTest, AFileOrLinkAtTheTargetNameStopsItAndBothStay) {
  const fs::path target = dir / "ttt.mdb";
  // A file stops it while a live run claims it (a dead run's is removed).
  std::optional<store::StoreLock> live;
  // A plain file held by a live claim, a link to nothing and a link to the store itself. Writing
  // through the last would overwrite the very store being replaced.
  const std::vector<std::function<void()>> leftovers = {
      [&] {
        testing::WriteFile(target, "leftover");
        live = store::StoreLock::ClaimCopy(fs::canonical(dir.Path()));
      },
      [&] { fs::create_symlink(dir / "elsewhere.mdb", target); },
      [&] { fs::create_symlink(state.StorePath(), target); },
  };
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    leftovers[i]();
    const std::string store = testing::ReadFile(state.StorePath());
    const bool link = fs::is_symlink(target);
    // For a link its target path is compared rather than the contents, because following a link to
    // nothing would fail.
    const std::string left = link ? fs::read_symlink(target).string() : testing::ReadFile(target);
    EXPECT_THROW(Write(), Error) << i;
    EXPECT_EQ(fs::is_symlink(target), link) << i;
    EXPECT_EQ(link ? fs::read_symlink(target).string() : testing::ReadFile(target), left) << i;
    // The link to nothing must not have been written through, which would have created its target.
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mdb")) << i;
    EXPECT_EQ(testing::ReadFile(state.StorePath()), store) << i;
    ExpectPointerCleared();
    // Removes a link itself and not what it points to, so the store survives the third case.
    fs::remove(target);
    // Gives up the claim, so that the following cases are stopped by the link alone.
    live.reset();
  }
  // The same image goes through once the obstacles are gone, so a refused write does not use it
  // up.
  Write();
  EXPECT_EQ(Ratios(), 20000);
}

TEST_F(WriteStoreImageTest, AStoreInUseElsewhereKeepsItsRows) {
  struct User {
    const char* sql;
    bool anotherProgram;
  };
  // An empty statement means a connection that is merely open. After BEGIN the SELECT holds a read
  // transaction, and BEGIN IMMEDIATE holds the write lock. In exclusive locking mode SQLite keeps
  // its lock even after COMMIT.
  const std::vector<User> users = {
      {"", false},
      {"BEGIN; SELECT count(*) FROM RatioTable;", false},
      {"", true},
      {"BEGIN; SELECT count(*) FROM RatioTable;", true},
      {"BEGIN IMMEDIATE;", true},
      {"PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", true},
  };
  for (const User& user : users) {
    SCOPED_TRACE(std::string(user.sql) + (user.anotherProgram ? " in another program" : ""));
    if (!user.anotherProgram) {
      // Stays open until the end of this branch, so it is in use while Write is tried and gone
      // when the rows are counted.
      auto other = store::Connection::Open(state.StorePath());
      Exec(other.Handle(), user.sql);
      EXPECT_THROW(Write(), Error);
    } else {
      // One pipe lets the child report that it holds the store, the other lets the parent tell it
      // to go. Without them the write could run before the lock is taken.
      int ready[2];
      int release[2];
      ASSERT_EQ(pipe(ready), 0);
      ASSERT_EQ(pipe(release), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        char byte = 0;
        store::Connection other;
        try {
          other = store::Connection::Open(state.StorePath());
          Exec(other.Handle(), user.sql);
          byte = 1;
        } catch (...) {
        }
        // Reports 1 if the store was opened and 0 if not, then blocks until released. Ending with
        // _exit keeps the child from running the rest of the test program.
        if (write(ready[1], &byte, 1) != 1 || byte == 0 || read(release[0], &byte, 1) != 1) _exit(1);
        _exit(0);
      }
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      ASSERT_EQ(byte, 1) << "the other program could not open the store";
      EXPECT_THROW(Write(), Error);
      EXPECT_EQ(write(release[1], &byte, 1), 1);
      int status = 0;
      // The child's locks are gone once it has ended, so waiting here comes before the store is
      // opened again.
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // All four ends are closed in the parent, so the loop does not use up descriptors.
      for (const int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    }
    EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
    ExpectPointerCleared();
    EXPECT_EQ(Ratios(), 3);
  }
  Write();
  EXPECT_EQ(Ratios(), 20000);
}

TEST_F(WriteStoreImageTest, AStoreWhoseSchemaChangedSinceIsLeftAsItIs) {
  {
    auto db = store::Connection::Open(state.StorePath());
    // The image was made in SetUp, before this index existed. Putting it in place would lose the
    // index, so the write has to notice the difference and refuse.
    db.Execute("CREATE INDEX Ratios ON RatioTable (AUCRatio)");
  }
  EXPECT_THROW(Write(), Error);
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  ExpectPointerCleared();
  EXPECT_EQ(Ratios(), 3);
}

TEST_F(WriteStoreImageTest, AFullDiskLeavesTheOldStoreAndNoCopy) {
  const std::string store = testing::ReadFile(state.StorePath());
  // The old store must be below the limit, so that it is the new copy which runs into it.
  ASSERT_LT(store.size(), 64U * 1024);
  // Of the 20000 values i / 3.0, 13333 are fractions of eight bytes each, which comes to 106664
  // bytes and is beyond the limit of 65536. The result tells the outcomes apart: 0 for a write
  // that succeeded, 1 for an Error with the pointer shown and cleared, 4 for an Error with any
  // other sequence, 2 for another exception.
  const int code = testing::ExitCodeUnderFileSizeLimit(rlim_t{64} * 1024, [this] {
    try {
      Write();
    } catch (const Error&) {
      return busy == std::vector<bool>{true, false} ? 1 : 4;
    } catch (...) {
      return 2;
    }
    return 0;
  });
  EXPECT_EQ(code, 1) << "the write did not fail at the limit, or failed otherwise";
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  // The failed write must leave the old file identical byte for byte, not merely readable.
  EXPECT_EQ(testing::ReadFile(state.StorePath()), store);
  EXPECT_EQ(Ratios(), 3);
  // Without the limit the same image is written in full, so the failure came from the limit and
  // left nothing that blocks a second try.
  Write();
  EXPECT_EQ(Ratios(), 20000);
}

}  // namespace
}  // namespace tallyfold
