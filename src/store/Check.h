#pragma once

// The one path from an SQLite result code to an Error, and owners for the
// handles the store opens for a single job. Internal to the store.

#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tallyfold::store {

// Throws Error: `context` first, then the connection's message ("out of
// memory" when an open returned no connection at all).
[[noreturn]] void ThrowStoreError(sqlite3* db, const std::string& context);

// Returns `rc` when it is one of `ok`; otherwise throws as ThrowStoreError.
// `context` is a text or a function that builds one, so that a statement's
// description costs nothing until a call fails.
template <typename Context>
int Check(int rc, sqlite3* db, const Context& context, std::initializer_list<int> ok = {SQLITE_OK}) {
  for (int code : ok) {
    if (rc == code) return rc;
  }
  if constexpr (std::is_invocable_v<const Context&>) {
    ThrowStoreError(db, context());
  } else {
    ThrowStoreError(db, std::string(context));
  }
}

struct DatabaseCloser {
  void operator()(sqlite3* db) const noexcept;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept;
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens `file` as a plain file name (never a URI), after ConfigureSqlite.
// Throws Error with `context` when it cannot.
DatabaseHandle OpenDatabase(const std::filesystem::path& file, int flags, const std::string& context);

// Prepares a statement used once. Throws Error with `context` when it cannot.
StatementHandle Prepare(sqlite3* db, std::string_view sql, const std::string& context);

}  // namespace tallyfold::store
