#include "store/Schema.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "common/Error.h"
#include "store/Configure.h"

namespace tallyfold::store {

namespace {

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

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

}  // namespace

void CreateStoreFile(const std::filesystem::path& file) {
  ConfigureSqlite();
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    throw Error("Cannot create the working store " + file.string(), "a file of that name exists");
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    throw Error("Cannot create the working store " + file.string(),
                raw ? sqlite3_errmsg(raw) : "out of memory");
  }
  char* message = nullptr;
  if (sqlite3_exec(db.get(), kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string detail = message ? message : "unknown error";
    sqlite3_free(message);
    db.reset();
    std::filesystem::remove(file, ec);
    throw Error("Cannot create the working store " + file.string(), detail);
  }
}

}  // namespace tallyfold::store
