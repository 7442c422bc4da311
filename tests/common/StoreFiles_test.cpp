/*
 * Checks which paths count as belonging to a store, and the file name that is handed to SQLite.
 * The IsStoreFile tests reach the same files through links, dotted paths and relative names, so a
 * plain comparison of text would not pass them.
 */
#include "common/StoreFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

TEST(IsStoreFile, NamesTheStoreItsCompanionsAndTheCompactionCopy) {
  TempDir dir;
  TempDir other;
  const fs::path store = dir / "s.db";
  testing::WriteFile(store, "x");
  fs::create_directory(dir / "sub");
  fs::create_symlink(store, dir / "link-to-store");
  // s.db-wal itself is never made, so this link must be recognised by where it points.
  fs::create_symlink(dir / "s.db-wal", dir / "dangling-to-wal");
  // A hard link shares neither name nor target path with the store; only the identity of the file
  // on disk gives it away.
  fs::create_hard_link(store, dir / "hard");
  struct Case {
    fs::path candidate;
    bool isStore;
  };
  const Case cases[] = {
      {store, true},
      {dir / "s.db-wal", true},
      {dir / "s.db-shm", true},
      {dir / "s.db-journal", true},
      {dir / "s.db.lock", true},
      {dir / "ttt.mdb", true},
      {dir / "ttt.mdb.lock", true},
      {dir / "sub/../s.db", true},
      {dir / "link-to-store", true},
      {dir / "dangling-to-wal", true},
      {dir / "hard", true},
      {dir / "s.db-walnut", false},
      {dir / "results.csv", false},
      {dir / "sub/s.db", false},
      {dir / "sub/ttt.mdb", false},
      {other / "s.db", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStoreFile(store, c.candidate), c.isStore) << c.candidate;
  }
}

TEST(IsStoreFile, ASymlinkedStoreCountsBesideItsTargetToo) {
  TempDir dir;
  TempDir target;
  testing::WriteFile(target / "real.db", "x");
  fs::create_symlink(target / "real.db", dir / "s.db");
  // Companion names count in both folders: beside the link and beside the file it leads to.
  for (const fs::path& candidate :
       {dir / "s.db-wal", target / "real.db", target / "real.db-wal", target / "ttt.mdb", dir / "ttt.mdb"}) {
    EXPECT_TRUE(IsStoreFile(dir / "s.db", candidate)) << candidate;
  }
}

TEST(IsStoreFile, RelativeNamesAreResolvedFromTheWorkingFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  EXPECT_TRUE(IsStoreFile("s.db", dir / "s.db-shm"));
  EXPECT_TRUE(IsStoreFile(dir / "s.db", "./ttt.mdb"));
  EXPECT_FALSE(IsStoreFile("s.db", "t.db"));
  // The working folder belongs to the whole process, so it is put back for later tests. The checks
  // above are EXPECT, not ASSERT, so a failed one still reaches this line.
  fs::current_path(before);
}

TEST(SqliteFileName, NeverStartsWithTheUriScheme) {
  // SQLite can read a name that begins with "file:" as a URI with parameters; the leading "./"
  // keeps it a plain file name.
  EXPECT_EQ(SqliteFileName("file:uri.db?mode=rwc"), "./file:uri.db?mode=rwc");
  EXPECT_EQ(SqliteFileName("/tmp/file:x.db"), "/tmp/file:x.db");
  EXPECT_EQ(SqliteFileName("dir/s.db"), "./dir/s.db");
}

}  // namespace
}  // namespace tallyfold
