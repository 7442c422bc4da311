// Cost of one small statement against the working store under the journal
// and sync modes we considered, in autocommit and grouped into transactions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/Connection.h"
#include "store/Schema.h"

namespace {

using tallyfold::store::Connection;
using tallyfold::store::Transaction;

// A fresh store in its own temporary folder, removed with everything in it when the benchmark
// function returns.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallyfold-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    folder = mkdtemp(pattern.data());
    tallyfold::store::CreateStoreFile(folder / "dbROC.mdb");
  }
  ~Scratch() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

void SetMode(Connection& db, const char* pragmas) { sqlite3_exec(db.Handle(), pragmas, nullptr, nullptr, nullptr); }

// One statement: an insert into IterationTable, as a bootstrap draw adds.
void Statements(benchmark::State& state, const char* pragmas, int perTransaction) {
  // Declared before the connection and so destroyed after it: the folder goes once db is gone.
  Scratch scratch;
  auto db = Connection::Open(scratch.folder / "dbROC.mdb");
  SetMode(db, pragmas);
  // Runs on across iterations, so each insert carries a new PointID.
  long long n = 0;
  for (auto _ : state) {
    if (perTransaction > 1) {
      Transaction transaction(db);
      for (int i = 0; i < perTransaction; ++i) {
        db.Execute("INSERT INTO IterationTable (IterationNo, PointID, ClassID) VALUES (?, ?, ?)",
                   {1, static_cast<std::int64_t>(++n), 7});
      }
      // Inside the timed loop, so the commit's cost is shared among the inserts of its group.
      transaction.Commit();
    } else {
      db.Execute("INSERT INTO IterationTable (IterationNo, PointID, ClassID) VALUES (?, ?, ?)",
                 {1, static_cast<std::int64_t>(++n), 7});
    }
  }
  // Counts statements, not loop turns: 10 turns of 3000 are 30000 items, which makes the grouped
  // and autocommit rates comparable.
  state.SetItemsProcessed(state.iterations() * perTransaction);
}

// In WAL mode NORMAL leaves syncing to the checkpoints, while FULL also syncs the log at every
// commit.
constexpr const char* kWalNormal = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
constexpr const char* kWalFull = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
constexpr const char* kDeleteFull = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;";

BENCHMARK_CAPTURE(Statements, wal_normal_autocommit, kWalNormal, 1);
BENCHMARK_CAPTURE(Statements, wal_full_autocommit, kWalFull, 1);
// Fixed at 200 commits instead of a count the library works out from the running time.
BENCHMARK_CAPTURE(Statements, delete_full_autocommit, kDeleteFull, 1)->Iterations(200);
BENCHMARK_CAPTURE(Statements, wal_normal_pass_of_3000, kWalNormal, 3000);
BENCHMARK_CAPTURE(Statements, delete_full_pass_of_3000, kDeleteFull, 3000);

}  // namespace

BENCHMARK_MAIN();
