#pragma once

namespace tallyfold::store {

// Sets SQLite up for this program before its first use: one thread uses the
// store, so SQLite's locks and allocation counters are left out. Every path
// that opens a store file calls it first.
void ConfigureSqlite();

}  // namespace tallyfold::store
