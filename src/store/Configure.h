#pragma once

namespace tallyfold::store {

// Sets SQLite up for this program before its first use: one thread uses the
// store, so SQLite's locks and allocation counters are left out. Every path
// that opens a store file calls it first; after ConfigureSqliteForThreads it
// changes nothing.
void ConfigureSqlite();

// For a program that keeps several stores open at once, each used by one
// thread: SQLite keeps the locks of its shared caches. Must come before any
// store is opened; throws Error when SQLite was already set up for one thread.
void ConfigureSqliteForThreads();

}  // namespace tallyfold::store
