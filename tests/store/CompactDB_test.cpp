/*
 * Runs CompactDB on a store that has lost most of its rows and checks the file, the rows and the
 * busy pointer afterwards. The fixture fills the store and closes its connection; Compact then
 * works on the closed file, and Rows opens it afresh to see what is really there. The tests share
 * one rule: a compaction either succeeds and leaves no ttt.mdb of its own, or returns false and
 * leaves the store's contents as they were.
 */
#include "store/CompactDB.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FileSizeLimit.h"
#include "support/RecordingHost.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

class CompactDBTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 0; i < 500; ++i) {
      state.dbConnection.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)", {i, i / 7.0});
    }
    // Rows 0, 1 and 2 stay; the 497 deleted ones leave unused space for the compaction to give
    // back.
    state.dbConnection.Execute("DELETE FROM RatioTable WHERE IterationNo >= 3");
    // An open connection would make the compaction refuse, as AStoreOpenElsewhereIsNotReplaced
    // shows.
    state.dbConnection.Close();
  }

  long long Rows() {
    auto db = store::Connection::Open(state.StorePath());
    return db.Query("SELECT count(*) FROM RatioTable").Whole(1);
  }

  bool Compact() {
    return CompactDB(state.storeFolder, "dbROC.mdb", [this](bool busy) { host.SetBusyPointer(busy); });
  }

  testing::RecordingHost host;
};

TEST_F(CompactDBTest, ReplacesTheStoreAndLeavesNoCopy) {
  const auto before = fs::file_size(state.StorePath());
  EXPECT_TRUE(Compact());
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  EXPECT_LE(fs::file_size(state.StorePath()), before);
  EXPECT_EQ(Rows(), 3);
  EXPECT_EQ(host.busyPointers, (std::vector<bool>{true, false}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(CompactDBTest, AReadOnlyStoreIsCompactedLikeAnyOther) {
  fs::permissions(state.StorePath(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(Compact());
  // The store comes out writable by its owner, though it went in read-only.
  EXPECT_NE(fs::status(state.StorePath()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Rows(), 3);
}

TEST_F(CompactDBTest, ALeftoverCopyStopsItAndBothFilesStay) {
  testing::WriteFile(dir / "ttt.mdb", "leftover");
  const std::string store = testing::ReadFile(state.StorePath());
  EXPECT_FALSE(Compact());
  EXPECT_EQ(testing::ReadFile(dir / "ttt.mdb"), "leftover");
  EXPECT_EQ(testing::ReadFile(state.StorePath()), store);
  EXPECT_TRUE(host.messages.empty());
  // The pointer may never have turned busy, but if it did, it must have been turned back.
  EXPECT_TRUE(host.busyPointers.empty() || host.busyPointers.back() == false);
}

TEST_F(CompactDBTest, NoStoreFileFailsAndCreatesNothing) {
  fs::remove(state.StorePath());
  EXPECT_FALSE(Compact());
  EXPECT_FALSE(fs::exists(state.StorePath()));
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
}

TEST_F(CompactDBTest, AFullDiskLeavesNoCopyAndTheNextCompactionWorks) {
  {
    auto db = store::Connection::Open(state.StorePath());
    store::Batch batch(db);
    // The 8-byte ratios alone come to more than 64 KiB, so the compacted copy cannot fit under the
    // limit set below.
    for (int i = 0; i < 20000; ++i) {
      db.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)", {i + 10, i / 7.0});
    }
  }
  const long long rows = Rows();
  EXPECT_EQ(testing::ExitCodeUnderFileSizeLimit(rlim_t{64} * 1024, [this] { return Compact() ? 0 : 1; }), 1)
      << "the compaction did not fail at the limit";
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  EXPECT_EQ(Rows(), rows);
  EXPECT_TRUE(Compact());
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CompactDBTest, ATargetLinkPointingAnywhereRedirectsNothing) {
  // One link leads to a name not yet in use, the other back to the store itself, where writing
  // through it would destroy the data being copied.
  for (const fs::path& pointee : {dir / "elsewhere.mdb", state.StorePath()}) {
    fs::create_symlink(pointee, dir / "ttt.mdb");
    const std::string store = testing::ReadFile(state.StorePath());
    EXPECT_FALSE(Compact()) << pointee;
    EXPECT_TRUE(fs::is_symlink(dir / "ttt.mdb"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mdb"));
    EXPECT_EQ(testing::ReadFile(state.StorePath()), store);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state.StorePath())));
    // The next round needs the name free, since create_symlink fails on a taken one.
    fs::remove(dir / "ttt.mdb");
  }
}

TEST_F(CompactDBTest, ALinkedStoreIsCompactedWhereItLivesAndStaysALink) {
  testing::TempDir elsewhere;
  fs::rename(state.StorePath(), elsewhere / "real.mdb");
  fs::create_symlink(elsewhere / "real.mdb", state.StorePath());
  EXPECT_TRUE(Compact());
  EXPECT_TRUE(fs::is_symlink(state.StorePath()));
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  // The working copy must be gone from both folders, whichever of them it was made in.
  EXPECT_FALSE(fs::exists(elsewhere / "ttt.mdb"));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(CompactDBTest, AStoreOpenElsewhereIsNotReplaced) {
  auto other = store::Connection::Open(state.StorePath());
  EXPECT_EQ(other.Query("SELECT count(*) FROM RatioTable").Whole(1), 3);
  const auto before = fs::file_size(state.StorePath());
  EXPECT_FALSE(Compact());
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  EXPECT_EQ(fs::file_size(state.StorePath()), before);
  // The other connection must still be writing to the file under the store's name; had that been
  // replaced, this row would be lost. The final count of 3 + 1 = 4 proves it was not.
  other.Execute("INSERT INTO RatioTable (IterationNo) VALUES (9)");
  other.Close();
  EXPECT_TRUE(Compact());
  EXPECT_EQ(Rows(), 4);
}

}  // namespace
}  // namespace tallyfold
