/*
 * Checks that a store can be locked by one holder at a time, within a process and between
 * processes. Taking a lock is constructing a StoreLock, and a refusal arrives as an Error. The
 * lock ends with the object's scope or with the process that holds it.
 */
#include "store/StoreLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold::store {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

void ExpectInUse(const fs::path& store) {
  try {
    StoreLock second(store);
    ADD_FAILURE() << "a second lock on " << store << " was granted";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "The working store " + store.string() + " is in use by another run");
  }
}

TEST(StoreLock, ASecondLockIsRefusedAtOnceUntilTheFirstEnds) {
  TempDir dir;
  fs::create_symlink(dir / "s.db", dir / "link.db");
  {
    // A refused attempt must not disturb this lock, since the second attempt, through the link,
    // has to fail too.
    StoreLock first(dir / "s.db");
    ExpectInUse(dir / "s.db");
    ExpectInUse(dir / "link.db");  // one store, whatever the name
    StoreLock other(dir / "t.db");
  }
  StoreLock again(dir / "s.db");
}

TEST(StoreLock, HeldByAnotherProcessUntilItEnds) {
  TempDir dir;
  int ready[2];
  int done[2];
  // One pipe tells the parent that the lock is held, the other tells the child to end, so no step
  // depends on timing.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StoreLock lock(dir / "s.db");
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(3);
    if (read(done[0], &byte, 1) != 1) _exit(4);
    // _exit also skips the child's copy of dir, whose destructor would delete the folder the
    // parent still uses.
    _exit(0);  // ends holding the lock: the system drops it
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ExpectInUse(dir / "s.db");
  ASSERT_EQ(write(done[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  StoreLock after(dir / "s.db");
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(StoreLock, NeverOpensItsFileThroughALink) {
  TempDir dir;
  // The lock file is the store's name plus ".lock"; following this dangling link would create
  // "elsewhere".
  fs::create_symlink(dir / "elsewhere", dir / "s.db.lock");
  EXPECT_THROW(StoreLock(dir / "s.db"), Error);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace tallyfold::store
