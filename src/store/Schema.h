#pragma once

#include <filesystem>

#include "common/StoreFiles.h"

struct sqlite3;

namespace tallyfold::store {

// The tables every store file holds.
inline constexpr const char* kTableNames[] = {"PredictedTable", "ThresholdTable",  "TempTable", "IterationTable",
                                              "YAxisTable",     "CoordinateTable", "RatioTable"};

// Writes a new store file holding the seven empty tables and their indexes.
// The file is built under a temporary name in the same folder and put in
// place in one step that never replaces a file, so that a store file at
// `file` is always complete: a kill leaves at most the temporary file
// ("<name>.partial-…"), never a half-made store.
// Throws Error when anything (a file, a link) already stands at `file` or it
// cannot be written; the temporary file is removed then.
void CreateStoreFile(const std::filesystem::path& file);

// Throws Error naming `file` and what differs unless the open store `db`
// holds the seven tables with their columns (names in any case, order,
// declared types, NOT NULL, defaults, keys) and no view or trigger.
// Reads only.
void CheckSchema(sqlite3* db, const std::filesystem::path& file);

}  // namespace tallyfold::store
