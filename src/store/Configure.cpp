#include "store/Configure.h"

#include <sqlite3.h>

namespace tallyfold::store {

void ConfigureSqlite() {
  // Configuration is only possible before SQLite's first use; a later call
  // (another library got there first) leaves SQLite's defaults, which are
  // slower but as correct, so its result is not an error.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    return sqlite3_initialize() == SQLITE_OK;
  }();
  (void)configured;
}

}  // namespace tallyfold::store
