/*
 * Checks the life of an output file: Open creates it, WriteLine adds lines ending in CR LF, Close
 * ends the writing and Remove deletes it. Open refuses a name that is taken, and Remove spares
 * whatever the object did not create itself. The tests work in temporary folders and compare the
 * bytes on disk or the full error text. The last one lowers a limit of the whole process and has
 * to restore it.
 */
#include "analysis/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "analysis/StepTestSupport.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

namespace fs = std::filesystem;
using testing::ErrorText;

TEST(OutputFileTest, LinesEndInCrLf) {
  testing::TempDir dir;
  const auto path = dir / "r.csv";
  OutputFile file;
  file.Open(path);
  EXPECT_TRUE(file.IsOpen());
  file.WriteLine("a,b");
  file.WriteLine("");
  file.WriteLine("c ");
  EXPECT_EQ(file.LinesWritten(), 3);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  file.Close();  // closing again does nothing
  // The empty line is a bare CR LF, and the space after c is kept.
  EXPECT_EQ(testing::ReadFile(path), "a,b\r\n\r\nc \r\n");
}

// Whatever is at the path stays as it was; only a free name is created.
TEST(OutputFileTest, OnlyAFreeNameIsCreated) {
  const std::string kExists =
      ": something of that name exists already (a file, a folder or a link), and it is left as it is. Give a "
      "different name.";
  struct Case {
    const char* name;
    const char* out;  // in the test's folder
    std::function<void(const fs::path& dir)> prepare;
    std::string detail;  // after "Cannot create the file <out>"; empty: created
  };
  const Case cases[] = {
      {"a free name", "r.csv", [](const fs::path&) {}, ""},
      {"a file", "r.csv", [](const fs::path& dir) { testing::WriteFile(dir / "r.csv", "kept"); }, kExists},
      {"a link to a file", "r.csv",
       [](const fs::path& dir) {
         testing::WriteFile(dir / "target", "kept");
         fs::create_symlink(dir / "target", dir / "r.csv");
       },
       kExists},
      {"a link that points nowhere", "r.csv",
       [](const fs::path& dir) { fs::create_symlink(dir / "target", dir / "r.csv"); }, kExists},
      {"a folder", "r.csv", [](const fs::path& dir) { fs::create_directory(dir / "r.csv"); }, kExists},
      {"a name in a missing folder", "missing/r.csv", [](const fs::path&) {}, ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that nothing left by the previous one occupies the name.
    testing::TempDir dir;
    const fs::path& folder = dir.Path();
    const fs::path out = folder / c.out;
    c.prepare(folder);
    OutputFile file;
    // ErrorText gives "no error" when nothing was thrown.
    const std::string text = ErrorText([&] { file.Open(out); });
    if (c.detail.empty()) {
      EXPECT_EQ(text, "no error");
      EXPECT_TRUE(file.IsOpen());
      continue;
    }
    EXPECT_EQ(text, "Cannot create the file " + out.string() + c.detail);
    EXPECT_FALSE(file.IsOpen());
    file.Remove();  // it created nothing, so it removes nothing
    for (const fs::path& kept : {out, folder / "target"}) {
      // is_regular_file follows links, so the linked target is read through r.csv as well;
      // folders, dangling links and missing paths are skipped.
      if (fs::is_regular_file(kept)) {
        EXPECT_EQ(testing::ReadFile(kept), "kept");
      }
    }
    // Nothing was created through a link.
    if (fs::is_symlink(out)) {
      // exists follows links too: the target is there only in the case that wrote it beforehand,
      // so a dangling link must still dangle.
      EXPECT_EQ(fs::exists(folder / "target"), c.name != std::string("a link that points nowhere"));
    }
  }
}

TEST(OutputFileTest, RemoveDeletesOnlyTheFileItCreated) {
  testing::TempDir dir;
  const auto path = dir / "r.csv";
  OutputFile file;
  file.Open(path);
  file.WriteLine("header");
  file.Remove();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(path));

  // Replaced by another program after the run created it: that file stays.
  file.Open(path);
  // Closing does not end the object's claim on the file; Remove after Close still has to decide
  // whether the file is its own.
  file.Close();
  testing::WriteFile(dir / "other", "someone else's");
  // The rename puts a different file under the same path, so comparing paths alone could not tell
  // them apart.
  fs::rename(dir / "other", path);
  file.Remove();
  EXPECT_EQ(testing::ReadFile(path), "someone else's");
}

TEST(OutputFileTest, FailuresNameTheFile) {
  testing::TempDir dir;
  OutputFile file;
  // No path has been given yet, so the message has none; after Open and Close, the one below names
  // the file.
  EXPECT_EQ(ErrorText([&] { file.WriteLine("x"); }), "Cannot write a line: no output file is open");

  file.Open(dir / "r.csv");
  file.Close();
  EXPECT_EQ(ErrorText([&] { file.WriteLine("x"); }),
            "Cannot write to the file " + (dir / "r.csv").string() + ": it is not open");

  // A file size limit stands in for a full disk: the buffered lines fail at
  // the latest when the file is closed.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with "File too large"
  // instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Just the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  file.Open(dir / "big.csv");
  const std::string text = ErrorText([&] {
    // 30 bytes a line with its CR LF, about 300000 in all, far beyond the limit of 1000.
    for (int i = 0; i < 10000; ++i) file.WriteLine("0,0.68,0.48,1.41666666666667");
    file.Close();
  });
  // Restored before the checks, so that the limit cannot affect their output or later tests, and
  // before the signal handler, so that SIGXFSZ stays ignored while the limit is low.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(text, "Cannot write to the file " + (dir / "big.csv").string() + ": File too large");
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace tallyfold::analysis
