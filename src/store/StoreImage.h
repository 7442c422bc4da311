#pragma once

// A working store written whole into a new file, page by page in SQLite's
// file format, in the form a compaction leaves: the store's own schema, each
// table's rows in the order given, each index built from them, no free page.
// When a run refills every table at once, this takes the place of inserting
// the rows through SQLite, committing and compacting: a row costs a few dozen
// bytes laid out instead of a statement step and three copies of every page,
// and the tables are laid out on threads of their own.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "store/BulkRows.h"

struct sqlite3;

namespace tallyfold::store {

class StoreImage {
 public:
  // The image of the store open on `db`, every table still empty. None when
  // the store holds what an image does not reproduce: anything but rowid
  // tables of whole-number and real columns and their plain indexes, bytes
  // reserved in each page, auto-vacuum, a text encoding other than UTF-8, or
  // a schema that does not fit the first page.
  static std::optional<StoreImage> Of(sqlite3* db);

  StoreImage(StoreImage&&) noexcept;
  StoreImage& operator=(StoreImage&&) noexcept;
  ~StoreImage();

  // The rows of `table`, in the order the table is to hold them, converted
  // as BulkRows converts them. Distinct tables may be filled on distinct
  // threads at once. A table given no rows stays empty. Throws Error for a
  // table the store does not have.
  RowSink& Rows(std::string_view table);

  // A part of the rows of `table` whose first row is row `firstRow` (from 0)
  // of the table, to be filled on a thread of its own; parts may be made and
  // filled at once. The parts' rows must follow each other without a gap.
  // The table is laid out when Rows(table).Finish() is called after every
  // part is filled, or by Representable(). Throws Error as Rows.
  RowSink& Part(std::string_view table, std::size_t firstRow);

  // False when rows were given that SQLite itself would refuse or number
  // otherwise (two rows of one row key, a row key without a value) or that
  // need more than a page: such a store is written through SQLite instead.
  bool Representable();

  // Whether the store open on `db` still has the schema the image was made
  // for.
  bool SameSchema(sqlite3* db) const;

  // Writes the pages of `tables` (their indexes with them), whose rows are
  // all given, into the file open for writing on `fd`, ahead of the rest:
  // while the other tables are still being filled. False, writing nothing,
  // when their rows cannot be laid out. Throws Error naming `path`.
  bool WriteAhead(int fd, const std::filesystem::path& path, std::initializer_list<std::string_view> tables);

  // Writes the rest of the image into the file open for writing on `fd`
  // (empty, or holding what WriteAhead wrote) and syncs its data. REQUIRES:
  // Representable(). Throws Error naming `path`.
  void WriteTo(int fd, const std::filesystem::path& path);

 private:
  struct Impl;
  explicit StoreImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyfold::store
