/*
 * Checks which folder the store goes in and how a store is first put there. The folder functions
 * take the environment's values as arguments, so these tests never change the real environment.
 * The ProvideStore tests share a fixture that only names paths in a temporary folder; each test
 * first creates the template, store or obstacle its case needs, then checks what is left on disk.
 */
#include "store/StoreLocation.h"

#include <gtest/gtest.h>

#include "common/Error.h"
#include "store/Connection.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

namespace fs = std::filesystem;
using store::FindWindowStore;
using store::ProvideStore;
using store::UserDataFolder;

TEST(StoreLocationTest, UserDataFolderFollowsTheXdgRules) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    const char* folder;
  };
  // An absolute xdgDataHome wins even without a home. Null, empty and relative values fall back to
  // home, so "relative/data" with "/home/me" gives "/home/me/.local/share".
  const Case cases[] = {
      {"/data/me", "/home/me", "/data/me"},
      {nullptr, "/home/me", "/home/me/.local/share"},
      {"", "/home/me", "/home/me/.local/share"},
      {"relative/data", "/home/me", "/home/me/.local/share"},  // a relative one is ignored
      {"/data/me", nullptr, "/data/me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(UserDataFolder(c.xdgDataHome, c.home), fs::path(c.folder));
  }
  // With no usable value on either side there is nothing to fall back on; an empty home counts as
  // unset.
  EXPECT_THROW(UserDataFolder(nullptr, nullptr), Error);
  EXPECT_THROW(UserDataFolder("relative", ""), Error);
}

TEST(StoreLocationTest, BuildTreeKeepsTheStoreBesideTheProgram) {
  testing::TempDir program;
  const auto installed = FindWindowStore(program.Path(), "/data/me", "/home/me");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.folder, fs::path("/data/me/tallyfold"));

  // The marker is empty, so its presence alone turns the same arguments from the user's data
  // folder to the program's own.
  testing::WriteFile(program / store::kBuildTreeMarker, "");
  const auto built = FindWindowStore(program.Path(), "/data/me", "/home/me");
  EXPECT_FALSE(built.installed);
  EXPECT_EQ(built.folder, program.Path());
}

class ProvideStoreTest : public ::testing::Test {
 protected:
  // Neither "data" nor "tallyfold" exists at the start, so ProvideStore has to make both levels.
  fs::path Store() const { return dir / "data" / "tallyfold" / "dbROC.mdb"; }
  fs::path Template() const { return dir / "share" / "dbROC.mdb"; }
  // Only the file that ProvideStore was to make, nothing half-made beside it.
  std::vector<fs::path> FolderFiles() const {
    std::vector<fs::path> files;
    // Iterating throws when the folder is missing, so callers also require that it was made.
    for (const auto& entry : fs::directory_iterator(Store().parent_path())) files.push_back(entry.path());
    return files;
  }

  testing::TempDir dir;
};

TEST_F(ProvideStoreTest, CopiesTheTemplateIntoAFolderOfTheUsersOwn) {
  fs::create_directories(Template().parent_path());
  store::CreateStoreFile(Template());
  ProvideStore(Store(), Template());
  EXPECT_EQ(testing::ReadFile(Store()), testing::ReadFile(Template()));
  EXPECT_EQ(FolderFiles(), std::vector<fs::path>{Store()});
  // Group and others get no access at all: the mode must be exactly 0700.
  EXPECT_EQ(fs::status(Store().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  auto connection = store::Connection::Open(Store());
  EXPECT_TRUE(connection.IsOpen());
}

TEST_F(ProvideStoreTest, WithoutTemplateWritesANewStore) {
  ProvideStore(Store(), Template());
  EXPECT_EQ(FolderFiles(), std::vector<fs::path>{Store()});
  auto connection = store::Connection::Open(Store());
  // The count needs RatioTable to exist, so 0 shows a store with its tables but no rows.
  EXPECT_EQ(connection.Query("SELECT count(*) FROM RatioTable").Whole(1), 0);
}

TEST_F(ProvideStoreTest, LeavesWhateverStandsAtTheStoreAlone) {
  fs::create_directories(Template().parent_path());
  store::CreateStoreFile(Template());
  fs::create_directories(Store().parent_path());

  // These bytes are no valid store, yet they must survive although a template is ready to copy.
  testing::WriteFile(Store(), "the user's own bytes");
  ProvideStore(Store(), Template());
  EXPECT_EQ(testing::ReadFile(Store()), "the user's own bytes");

  // A dangling link is not written through.
  fs::remove(Store());
  const fs::path target = dir / "elsewhere.mdb";
  fs::create_symlink(target, Store());
  ProvideStore(Store(), Template());
  EXPECT_FALSE(fs::exists(target));
  // is_symlink looks at the link itself, whereas exists follows it to the missing target.
  EXPECT_TRUE(fs::is_symlink(Store()));
}

TEST_F(ProvideStoreTest, AFailedCopyLeavesNothingBehind) {
  // A folder in place of the template cannot be read, whoever runs the test.
  fs::create_directories(Template());
  EXPECT_THROW(ProvideStore(Store(), Template()), Error);
  EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(ProvideStoreTest, AFolderThatCannotBeMadeIsAnError) {
  // A plain file named "data" keeps the folders below it from being created.
  testing::WriteFile(dir / "data", "a file where the folder would go");
  EXPECT_THROW(ProvideStore(Store(), Template()), Error);
  EXPECT_EQ(testing::ReadFile(dir / "data"), "a file where the folder would go");
}

}  // namespace
}  // namespace tallyfold
