// A window run whose store is larger than 1 GiB, where SQLite's file holds
// its lock-byte page: the store must still be whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/RunDriver.h"
#include "analysis/StoredMemoryEngine.h"
#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

namespace fs = std::filesystem;

class LargeStoreTest : public testing::StoreTest {};

// Writes two CSV inputs, runs the stored engine on them as a window run would, then lets SQLite
// check every page of the file.
TEST_F(LargeStoreTest, AWindowStorePastOneGibibytePassesSqlitesIntegrityCheck) {
  constexpr int kClasses = 7'400'000;
  {
    std::ofstream areas(dir / "areas.csv", std::ios::binary);
    areas << "Class,Pixels\r\n";
    // The product reaches about 5.9 * 10^10 and needs 64 bits. The pixel counts fall between 1000
    // and 4999. The block around the streams closes both files before the run reads them.
    for (int c = 0; c < kClasses; ++c) areas << c << ',' << 1000 + (std::int64_t{c} * 7919) % 4000 << "\r\n";
    std::ofstream points(dir / "points.csv", std::ios::binary);
    points << "Id,Value\r\n";
    for (int p = 1; p <= 500; ++p) points << p << ',' << (p * 104729) % kClasses << "\r\n";
  }
  testing::RecordingHost host;
  host.seed = 3;
  host.boxes = {{Box::FlName, (dir / "points.csv").string()},
                {Box::ThresholdName, (dir / "areas.csv").string()},
                {Box::TestPercent, "50"},
                {Box::Iterations, "2"},
                {Box::AUC, "0.9"},
                {Box::OutFile, (dir / "results.txt").string()}};
  {
    StoredMemoryEngine engine(state.dbConnection);
    ASSERT_EQ(RunWithEngine(engine, state, host), RunEnd::Done) << ::testing::PrintToString(host.messages);
  }
  fs::remove(dir / "areas.csv");
  // Guards the test's own purpose: a smaller store would not reach the lock-byte page at 2^30, and
  // the check below would prove nothing.
  ASSERT_GT(fs::file_size(state.StorePath()), std::uintmax_t{1} << 30);

  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(state.dbConnection.Handle(), "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
  std::string report;
  while (sqlite3_step(stmt) == SQLITE_ROW) report += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  EXPECT_EQ(report, "ok");
  EXPECT_EQ(Count("SELECT count(*) FROM ThresholdTable"), kClasses);
  // One row more than the classes, for the curve's origin.
  EXPECT_EQ(Count("SELECT count(*) FROM CoordinateTable"), kClasses + 1);
}

}  // namespace
}  // namespace tallyfold::analysis
