#pragma once

namespace tallyfold::store {

// Sets SQLite up for this program before its first use: each connection is
// used by one thread at a time, but connections may work on several threads
// at once (the window's engine fills the new store beside its passes), so
// SQLite keeps the locks of its shared state; its allocation counters are
// left out. Where SQLite was built without threads it is set up for one.
// Every path that opens a store file calls it first.
void ConfigureSqlite();

// For a program that keeps several stores open at once on several threads:
// as ConfigureSqlite, but throws Error when SQLite was set up for one thread
// (built without threads, or set up by another library first).
void ConfigureSqliteForThreads();

}  // namespace tallyfold::store
