/*
 * Tests CompactDB on a real store file in a temporary folder: it should either replace the store
 * with a compacted one or fail and leave the store's content alone. The copy is made beside the
 * store as ttt.mdb, so the tests put various things at that name, or disturb the store itself, and
 * then look at the return value, the files and the row count. They also follow how a copy left by
 * a dead run is told apart from one still being written, and how its removal is reported.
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

// Gives each test a store with three rows and a lot of freed space, with no connection left open
// on it.
class CompactDBTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 0; i < 500; ++i) {
      state.dbConnection.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)", {i, i / 7.0});
    }
    // Rows 0, 1 and 2 stay. By default SQLite keeps the pages of deleted rows in the file, which
    // gives the compaction something to drop.
    state.dbConnection.Execute("DELETE FROM RatioTable WHERE IterationNo >= 3");
    // An open connection would make the compaction refuse, as the last test shows.
    state.dbConnection.Close();
  }

  // Opens its own connection for the count and lets it go on return, so that it does not stand in
  // the way of a later Compact().
  long long Rows() {
    auto db = store::Connection::Open(state.StorePath());
    return db.Query("SELECT count(*) FROM RatioTable").Whole(1);
  }

  // Passes the busy signal on to the recording host, so tests can check that it is switched on and
  // off again.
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
  // The store is writable by its owner afterwards, even though it was read-only before.
  EXPECT_NE(fs::status(state.StorePath()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(Rows(), 3);
}

// A copy a live run is writing stops the compaction and both files stay; once
// that run has died (here a child that claims the copy, writes a part of it
// and ends without a word), the next compaction removes it, runs, and says so
// once.
TEST_F(CompactDBTest, ALeftoverCopyStopsItWhileItsRunLivesAndGoesWhenItIsDead) {
  // The pipes fix the order between the processes: the child reports on ready once the copy is
  // claimed and partly written, then waits on done until the parent has finished its checks.
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StoreCopy copy(state.storeFolder, "dbROC.mdb");
    char byte = 1;
    // The separate exit codes 3 and 4 tell which step went wrong when the parent prints the
    // status.
    if (write(copy.Fd(), "SQLite format 3", 15) != 15 || write(ready[1], &byte, 1) != 1) _exit(3);
    if (read(done[0], &byte, 1) != 1) _exit(4);
    _exit(0);  // no destructor: the copy stays as a kill leaves it
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const std::string store = testing::ReadFile(state.StorePath());
  EXPECT_FALSE(Compact());
  EXPECT_EQ(testing::ReadFile(dir / "ttt.mdb"), "SQLite format 3");
  EXPECT_EQ(testing::ReadFile(state.StorePath()), store);
  EXPECT_FALSE(CompactionLeftover(state.storeFolder, "dbROC.mdb")) << "a live run's copy is no leftover";
  EXPECT_FALSE(ReclaimedCompactionLeftover(state.storeFolder, "dbROC.mdb"));
  EXPECT_TRUE(host.messages.empty());
  // The refusal may come before or after the busy pointer is set, but it must not be left on.
  EXPECT_TRUE(host.busyPointers.empty() || host.busyPointers.back() == false);

  ASSERT_EQ(write(done[1], &byte, 1), 1);
  int status = 0;
  // Waiting makes sure the child has ended before the next compaction, and exit code 0 shows that
  // it went through every step.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::exists(dir / "ttt.mdb"));
  EXPECT_TRUE(Compact());
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  EXPECT_EQ(Rows(), 3);
  // The message holds the canonical folder, so a link in the temporary path does not break the
  // comparison.
  EXPECT_EQ(ReclaimedCompactionLeftover(state.storeFolder, "dbROC.mdb"),
            "a copy " + (fs::canonical(dir.Path()) / "ttt.mdb").string() +
                " that an interrupted compaction had left beside the store was removed, and the store is compacted "
                "again");
  EXPECT_FALSE(ReclaimedCompactionLeftover(state.storeFolder, "dbROC.mdb")) << "told once";
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// What no compaction takes away stays, and is told: a folder of that name.
TEST_F(CompactDBTest, AFolderAtTheCopysNameStopsItAndIsTold) {
  fs::create_directory(dir / "ttt.mdb");
  EXPECT_FALSE(Compact());
  EXPECT_TRUE(fs::is_directory(dir / "ttt.mdb"));
  // Unlike a live run's copy, the folder is reported as a leftover, while nothing is reported as
  // reclaimed.
  EXPECT_TRUE(CompactionLeftover(state.storeFolder, "dbROC.mdb"));
  EXPECT_FALSE(ReclaimedCompactionLeftover(state.storeFolder, "dbROC.mdb"));
}

TEST_F(CompactDBTest, NoStoreFileFailsAndCreatesNothing) {
  fs::remove(state.StorePath());
  EXPECT_FALSE(Compact());
  // SQLite by default creates a missing database when it opens one, so a failed call could still
  // leave an empty store behind.
  EXPECT_FALSE(fs::exists(state.StorePath()));
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
}

TEST_F(CompactDBTest, AFullDiskLeavesNoCopyAndTheNextCompactionWorks) {
  {
    auto db = store::Connection::Open(state.StorePath());
    store::Transaction transaction(db);
    for (int i = 0; i < 20000; ++i) {
      // Adding 10 keeps the new numbers apart from the rows 0 to 2 already there.
      db.Execute("INSERT INTO RatioTable (IterationNo, AUCRatio) VALUES (?, ?)", {i + 10, i / 7.0});
    }
  }
  const long long rows = Rows();
  // The limit is 64 * 1024 = 65536 bytes per file. The lambda turns a false return into exit code
  // 1, so this expects an ordinary reported failure.
  EXPECT_EQ(testing::ExitCodeUnderFileSizeLimit(rlim_t{64} * 1024, [this] { return Compact() ? 0 : 1; }), 1)
      << "the compaction did not fail at the limit";
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
  EXPECT_EQ(Rows(), rows);
  EXPECT_TRUE(Compact());
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CompactDBTest, ATargetLinkPointingAnywhereRedirectsNothing) {
  // Writing through the first link would create a new file elsewhere; through the second it would
  // overwrite the store while it is being read.
  for (const fs::path& pointee : {dir / "elsewhere.mdb", state.StorePath()}) {
    fs::create_symlink(pointee, dir / "ttt.mdb");
    const std::string store = testing::ReadFile(state.StorePath());
    EXPECT_FALSE(Compact()) << pointee;
    EXPECT_TRUE(fs::is_symlink(dir / "ttt.mdb"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mdb"));
    EXPECT_EQ(testing::ReadFile(state.StorePath()), store);
    // symlink_status does not follow links, so this would notice a store that had been replaced by
    // the link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state.StorePath())));
    // Removes the link, not what it points to, so the second round can create its own.
    fs::remove(dir / "ttt.mdb");
  }
}

TEST_F(CompactDBTest, ALinkedStoreIsCompactedWhereItLivesAndStaysALink) {
  testing::TempDir elsewhere;
  fs::rename(state.StorePath(), elsewhere / "real.mdb");
  fs::create_symlink(elsewhere / "real.mdb", state.StorePath());
  EXPECT_TRUE(Compact());
  // Replacing the name in the folder would turn the link into a plain file and leave the real
  // store uncompacted.
  EXPECT_TRUE(fs::is_symlink(state.StorePath()));
  EXPECT_FALSE(fs::exists(dir / "ttt.mdb"));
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
  // Had the file been swapped under this connection, the row would go into the old file and be
  // lost; the final count of 3 + 1 = 4 shows it was kept.
  other.Execute("INSERT INTO RatioTable (IterationNo) VALUES (9)");
  other.Close();
  EXPECT_TRUE(Compact());
  EXPECT_EQ(Rows(), 4);
}

}  // namespace
}  // namespace tallyfold
