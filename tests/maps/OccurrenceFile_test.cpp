/*
 * Writes small occurrence tables to a temporary folder, reads them back with the occurrence reader
 * and compares the outcome with a table of cases. A case expects either records, each with the
 * line it came from, or a part of an error text. One loop serves both kinds: the try block checks
 * what was read, the catch block what was thrown. Since the cases share one path, a case is
 * written and read before the next one replaces it.
 */
#include "maps/OccurrenceFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Error.h"
#include "common/TextForms.h"
#include "support/TestStore.h"

namespace tallyfold::maps {
namespace {

struct Case {
  const char* name;
  std::string text;
  OccurrenceOptions options;
  std::vector<std::pair<double, double>> records;  // expected x, y
  std::vector<std::int64_t> lines;                 // expected lines of the records
  std::string error;                               // expected part of the error; empty: none
  std::size_t skipped = 0;
};

TEST(OccurrenceFileTest, ReadsRecordsOrSaysWhatIsWrong) {
  // Texts with NUL bytes are built with an explicit length, because a plain literal would end at
  // the first NUL.
  const std::vector<Case> cases = {
      {"plain, CR LF", "id,lon,lat\r\n1,10.5,-3\r\n2,11,-4.25\r\n", {}, {{10.5, -3}, {11, -4.25}}, {2, 3}, ""},
      {"quoted fields with commas and extra columns",
       "\"name, full\",species,\"x\",\"y\"\n\"a, b\",\"Lynx \"\"pardina\"\"\",\"1.5\",2\n",
       {},
       {{1.5, 2}},
       {2},
       ""},
      {"a quoted field over two lines keeps the line count",
       "note,x,y\n\"two\nlines\",1,2\n3,4,5\n",
       {},
       {{1, 2}, {4, 5}},
       {2, 4},
       ""},
      {"tab-separated, GBIF names",
       "\xEF\xBB\xBFgbifID\tdecimalLatitude\tdecimalLongitude\tlocality\n7\t40.1\t-3.7\t\"near\" river\n",
       {},
       {{-3.7, 40.1}},
       {2},
       ""},
      // The names' order decides, as in the R package, not the header's.
      {"longitude before x, whatever the header's order", "x,longitude,y,latitude\n1,2,3,4\n", {}, {{2, 4}}, {2}, ""},
      {"names given, any case", "A,East,North\n1,5,6\n", {"east", "NORTH", false}, {{5, 6}}, {2}, ""},
      {"blank lines are passed over", "x,y\n\n1,2\n  \n", {}, {{1, 2}}, {3}, ""},
      {"header only", "x,y\n", {}, {}, {}, ""},
      {"empty file", "", {}, {}, {}, "no header line"},
      {"no coordinate column",
       "id,east,north\n1,2,3\n",
       {},
       {},
       {},
       "line 1: the header has no column named longitude"},
      {"no header line", "12.5,40.1\n13,41\n", {}, {}, {}, "line 1: it holds numbers, not column names"},
      {"named column missing", "x,y\n1,2\n", {"lon", "", false}, {}, {}, "no column named 'lon'"},
      {"empty coordinate", "x,y\n1,2\n3,\n", {}, {}, {}, "line 3: the y coordinate (y) is empty"},
      {"not a number", "x,y\n1,2\n3,4\n5;6,7\n", {}, {}, {}, "line 4: the x coordinate (x) '5;6' is not a number"},
      {"too few fields", "id,x,y\n1,2\n", {}, {}, {}, "line 2: the record has 2 fields"},
      {"unclosed quote", "x,y\n\"1,2\n", {}, {}, {}, "a quoted field is not closed"},
      {"two signs", "x,y\n+-1.5,2\n", {}, {}, {}, "line 2: the x coordinate (x) '+-1.5' is not a number"},
      {"a long bad field is quoted in part, a NUL escaped",
       "x,y\n" + std::string("1\0", 2) + std::string(100000, '7') + ",2\n",
       {},
       {},
       {},
       "line 2: the x coordinate (x) '1\\x00" + std::string(58, '7') + "\u2026' is not a number"},
      {"semicolons between fields", "lon;lat\n1,5;2\n", {}, {}, {}, "line 1: " + std::string(kSemicolonHint)},
      {"UTF-16 with its mark", std::string("\xFF\xFEx\0,\0y\0\n\0", 10), {}, {}, {}, "UTF-16 or UTF-32"},
      {"UTF-16 without a mark", std::string("x\0,\0y\0\n\0", 8), {}, {}, {}, "line 1: it holds a NUL byte"},
      {"bad records skipped", "x,y\n1,2\nnan,3\n,4\n5,6\n", {"", "", true}, {{1, 2}, {5, 6}}, {2, 5}, "", 2},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / "records.csv";
    testing::WriteFile(path, c.text);
    try {
      const Occurrences occurrences = ReadOccurrences(path.string(), c.options);
      EXPECT_TRUE(c.error.empty()) << c.name << ": no error";
      // An ASSERT, because the loop below indexes the records read by the expected count.
      ASSERT_EQ(occurrences.records.size(), c.records.size()) << c.name;
      for (std::size_t i = 0; i < c.records.size(); ++i) {
        EXPECT_EQ(occurrences.records[i].x, c.records[i].first) << c.name;
        EXPECT_EQ(occurrences.records[i].y, c.records[i].second) << c.name;
        EXPECT_EQ(occurrences.records[i].line, c.lines[i]) << c.name;
      }
      EXPECT_EQ(occurrences.skipped.size(), c.skipped) << c.name;
    } catch (const Error& error) {
      // An empty expected text is found in any message, so this check alone would pass for a case
      // that should not fail; the next one reports it.
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.name << ": " << error.what();
      EXPECT_FALSE(c.error.empty()) << c.name << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << c.name << ": names the file";
    }
  }
}

}  // namespace
}  // namespace tallyfold::maps
