#pragma once

// The plain way to bulk-load a store with SQLite, as the yardstick for the
// window's end-of-run store write: the rows of a store read into memory, then
// written into a new file on one connection, journal off, one prepared insert
// per table, one transaction, the indexes made after the rows.

#include <filesystem>

namespace tallyfold::bench {

struct BulkLoadOptions {
  int pageSize = 0;          // 0: the store's own
  int cacheKiB = 0;          // 0: SQLite's default
  bool indexesAfter = true;  // false: made before the rows
  bool synchronous = true;   // false: PRAGMA synchronous=OFF
  int sorterThreads = 0;     // PRAGMA threads
};

// Seconds to write every row of the store `from` into the new file `to`
// (replaced when it stands there), from the open to the close.
double PlainBulkLoad(const std::filesystem::path& from, const std::filesystem::path& to,
                     const BulkLoadOptions& options = {});

}  // namespace tallyfold::bench
