/*
 * Syncs a folder that exists, then one that was never made, where the Error must carry the path
 * and the system's reason; FAIL catches a call that returns normally.
 */
#include "common/SyncFolder.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Error.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

TEST(SyncFolder, SyncsAFolderAndNamesOneItCannotOpen) {
  testing::TempDir dir;
  EXPECT_NO_THROW(SyncFolder(dir.Path()));
  try {
    SyncFolder(dir / "missing");
    FAIL() << "a missing folder was synced";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot sync the folder " + (dir / "missing").string() + ": No such file or directory");
  }
}

}  // namespace
}  // namespace tallyfold
