/*
 * Checks the hints given for inputs that import without an error but are likely the wrong files.
 * ReadInputNotes counts the presence values, those that are no class of the area file, and the
 * texts that are no number; InputWarnings turns counts other than zero into sentences.
 */
#include "import/InputNotes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestStore.h"

namespace tallyfold::importer {
namespace {

using testing::WriteFile;

// Mix-ups that run to "Done!!" with numbers that look right: the notes tell.
TEST(InputNotesTest, CountsValuesThatAreNoClassAndTextsThatAreNoNumber) {
  struct Case {
    const char* tag;
    std::string presences;
    std::string areas;
    InputNotes expected;
  };
  const std::string areas = "Class,Pixels\r\n1,4\r\n2,3\r\n3,2\r\n";
  // A value is compared as it would be imported: 2.4 rounds to class 2 and is no mismatch. "abc"
  // reads as 0, which is no class here, so it counts in both notes. An empty line gives a presence
  // value of 0 as well.
  const Case cases[] = {
      {"a right pair", "Id,Value\r\n1,1\r\n2,3\n3,2.4\r4,2", areas, {4, 0, 0}},
      {"classes of another model", "Id,Value\r\n1,1\r\n2,7\r\n3,9\r\n", areas, {3, 2, 0}},
      {"a value abc", "Id,Value\r\n1,abc\r\n2,2\r\n", areas, {2, 1, 1}},
      {"units after numbers, no comma, an empty line", "Id,Value\r\n1,2 m\r\n3\r\n\r\n", areas, {3, 1, 4}},
      {"an area of text", "Id,Value\r\n1,1\r\n", "Class,Pixels\r\n1,many\r\n", {1, 0, 1}},
      {"a trailing apostrophe note", "Id,Value\r\n1,1'first\r\n", areas, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    testing::TempDir dir;
    WriteFile(dir / "p.csv", c.presences);
    WriteFile(dir / "a.csv", c.areas);
    const InputNotes notes = ReadInputNotes((dir / "p.csv").string(), (dir / "a.csv").string());
    EXPECT_EQ(notes.presenceValues, c.expected.presenceValues);
    EXPECT_EQ(notes.notClasses, c.expected.notClasses);
    EXPECT_EQ(notes.notNumbers, c.expected.notNumbers);
  }
}

TEST(InputNotesTest, WarningsOnlyForNotesThatAreNotZero) {
  EXPECT_TRUE(InputWarnings({63, 0, 0}).empty());
  // A count of one takes the singular wording.
  EXPECT_EQ(InputWarnings({63, 12, 1}),
            (std::vector<std::string>{
                "12 of 63 presence values are not classes of the area file: are the two files from the same model?",
                "1 input value was read from text that is not a number (no number reads as 0): are these the right "
                "files?"}));
}

}  // namespace
}  // namespace tallyfold::importer
