#pragma once

// A new working store written whole by SQLite into an empty file claimed
// beside the store (StoreCopy), which then takes the store's place: the
// store's own tables and indexes, page size and header values, every table's
// rows inserted in one transaction without a journal, each index built once
// its table's rows are in. That is what a compaction leaves of a store
// refilled whole, without the rows written into the store first and copied
// after; a file left unfinished is thrown away, so it needs no journal.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/Connection.h"

namespace tallyfold::store {

class FreshStore {
 public:
  // A store with the schema of the open store `like`, its tables empty and
  // its indexes not yet made, in the empty file `file`. None when `like`
  // holds anything besides the store's tables and indexes on them (SQLite's
  // own tables, say), which a compaction copies instead. Throws Error naming
  // `file` when it cannot be written.
  static std::optional<FreshStore> Of(const Connection& like, const std::filesystem::path& file);

  FreshStore(FreshStore&&) noexcept = default;
  FreshStore& operator=(FreshStore&&) noexcept = default;
  FreshStore(const FreshStore&) = delete;
  FreshStore& operator=(const FreshStore&) = delete;
  // Unfinished, the rows are dropped: the file is incomplete.
  ~FreshStore();

  // Adds rows to `table`, as Connection::AddRowsInBulk.
  BulkRows Rows(std::string_view table);
  // Makes the indexes of `table` from the rows it holds.
  void Index(std::string_view table);
  // Makes every index not made yet, sets the header values, commits with the
  // file's data synced and closes. Throws Error with the store's message.
  void Finish();
  // From any thread: the statement in progress fails with SQLite's
  // "interrupted".
  void Interrupt();

 private:
  FreshStore() = default;

  Connection db_;
  // In the schema's order: the table and the statement of each index.
  std::vector<std::pair<std::string, std::string>> indexes_;
  std::int64_t userVersion_ = 0;
  std::int64_t applicationId_ = 0;
};

// Throws Error naming `store` while another connection has the closed store
// file open, which a copy renamed over it would leave on the old file.
void RequireStoreAlone(const std::filesystem::path& store);

}  // namespace tallyfold::store
