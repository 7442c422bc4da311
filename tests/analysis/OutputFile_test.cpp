#include "analysis/OutputFile.h"

#include <gtest/gtest.h>

#include "analysis/StepTestSupport.h"
#include "support/TestStore.h"

namespace tallyfold::analysis {
namespace {

using testing::ErrorText;

TEST(OutputFileTest, LinesEndInCrLfAndAnExistingFileIsEmptied) {
  testing::TempDir dir;
  const auto path = dir / "r.csv";
  testing::WriteFile(path, "old content that must go\n");
  OutputFile file;
  file.Open(path);
  EXPECT_TRUE(file.IsOpen());
  file.WriteLine("a,b");
  file.WriteLine("");
  file.WriteLine("c ");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  file.Close();  // closing again does nothing
  EXPECT_EQ(testing::ReadFile(path), "a,b\r\n\r\nc \r\n");
}

TEST(OutputFileTest, FailuresNameTheFile) {
  testing::TempDir dir;
  OutputFile file;
  EXPECT_EQ(ErrorText([&] { file.WriteLine("x"); }), "Cannot write a line: no output file is open");

  const auto missing = dir / "no such folder" / "r.csv";
  EXPECT_EQ(ErrorText([&] { file.Open(missing); }),
            "Cannot open the file " + missing.string() + " for writing: No such file or directory");

  file.Open(dir / "r.csv");
  file.Close();
  EXPECT_EQ(ErrorText([&] { file.WriteLine("x"); }),
            "Cannot write to the file " + (dir / "r.csv").string() + ": it is not open");

  // A full disk: the buffered lines fail at the latest when the file is closed.
  file.Open("/dev/full");
  const std::string text = ErrorText([&] {
    for (int i = 0; i < 10000; ++i) file.WriteLine("0,0.68,0.48,1.41666666666667");
    file.Close();
  });
  EXPECT_EQ(text, "Cannot write to the file /dev/full: No space left on device");
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace tallyfold::analysis
