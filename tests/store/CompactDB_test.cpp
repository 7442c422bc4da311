#include "store/CompactDB.h"

#include <gtest/gtest.h>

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
      state.dbConnection.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)",
                                 {i, i / 7.0});
    }
    state.dbConnection.Execute("DELETE FROM RatioTable WHERE IterationNo >= 3");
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
  EXPECT_TRUE(host.busyPointers.empty() || host.busyPointers.back() == false);
}

TEST_F(CompactDBTest, NoStoreFileFailsAndCreatesNothing) {
  fs::remove(state.StorePath());
  EXPECT_FALSE(Compact());
  EXPECT_FALSE(fs::exists(state.StorePath()));
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
}

}  // namespace
}  // namespace tallyfold
