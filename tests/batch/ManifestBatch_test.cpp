/*
 * Runs the batch commands in-process through batch::RunBatch and batch::RunMergeBatch, handing
 * them argument lists and string streams, and checks the exit code, the messages and the files
 * they write. Across the tests, 2 means a refused command line, 1 a run that was refused later or
 * had a failing model, and 0 success. Tests that need input write small manifests, tables and
 * grids into a testing::TempDir and read the results back as text. The runs they make fix the
 * seed, so results of two runs can be compared byte for byte. One test calls batch::PrepareFromMap
 * directly, to control its stop callback.
 */
#include "batch/ManifestBatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchRun.h"
#include "batch/MapPreparation.h"
#include "common/Error.h"
#include "models/SummaryTable.h"
#include "support/TestRasters.h"
#include "support/TestStore.h"

namespace tallyfold {
namespace {

// None of the files named here is created, so each refusal has to come from the arguments alone.
// Every refused case must leave the output stream empty, with the message on the error stream.
TEST(ManifestBatch, ABadCommandLineExitsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of what goes to the error stream
  };
  const std::vector<std::string> base = {"--manifest", "m.csv", "--out-dir", "out"};
  // Puts the valid base arguments in front of the extra ones, so a case differs from an accepted
  // command line just by its last options. The vector is taken by value because it is changed and
  // returned.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  // Expected texts are prefixes: one that ends in a newline pins the whole line, while a shorter
  // one leaves the rest of the message free. The engine case builds its string with an explicit
  // length of 3, since a plain literal would end at the zero byte; the message must show that byte
  // as the four characters \x00.
  const std::vector<Case> cases = {
      {{"--manifest", "m.csv"},
       "tallyfold-run: option --out-dir is missing\nTry 'tallyfold-run --help' for more information.\n"},
      {with({"--out", "r.csv"}), "tallyfold-run: option --out cannot be used with --manifest"},
      {with({"--store", "s.db"}), "tallyfold-run: option --store cannot be used with --manifest"},
      {with({"--coordinates", "c.csv"}), "tallyfold-run: option --coordinates takes no file with --manifest"},
      {with({"--jobs", "0"}), "tallyfold-run: --jobs needs a whole number of at least 1, not '0'"},
      {with({"--shard", "2/2"}), "tallyfold-run: --shard needs i/n with whole numbers 0 <= i < n"},
      {with({"--shard", "1"}), "tallyfold-run: --shard needs i/n"},
      {with({"--summary"}), "tallyfold-run: option --summary needs a value"},
      {with({"--shard", "-1/2"}), "tallyfold-run: --shard needs i/n"},
      {with({"--threshold", "0.9,1.5"}),
       "tallyfold-run: --threshold 0.9,1.5: value 2 '1.5': Please enter valid number between 0 - 1\n"},
      {with({"--threshold", "0.9,,0.95"}),
       "tallyfold-run: --threshold 0.9,,0.95: value 2 is empty: Please enter valid number between 0 - 1\n"},
      {with({"--engine", std::string("x\0y", 3)}),
       "tallyfold-run: --engine takes memory, exact or store, not 'x\\x00y'\n"},
      {with({"--plot-size", "800x600"}), "tallyfold-run: option --plot-size cannot be used with --manifest"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output, as all of them share the same three expectations.
    SCOPED_TRACE(c.error);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(batch::RunBatch(c.args, out, err), 2);
    EXPECT_TRUE(err.str().starts_with(c.error)) << err.str();
    EXPECT_EQ(out.str(), "");
  }

  std::ostringstream out;
  std::ostringstream err;
  // A shard spec from a resubmitted part of a Slurm array names what Slurm gave.
  setenv("SLURM_ARRAY_TASK_ID", "2", 1);
  setenv("SLURM_ARRAY_TASK_COUNT", "2", 1);
  EXPECT_EQ(batch::RunBatch(with({"--shard", "2/2"}), out, err), 2);
  // The variables belong to the whole process, so they are removed before anything else runs. The
  // check above is an EXPECT, which does not leave the test when it fails, so these calls are
  // still reached.
  unsetenv("SLURM_ARRAY_TASK_ID");
  unsetenv("SLURM_ARRAY_TASK_COUNT");
  EXPECT_NE(err.str().find("(SLURM_ARRAY_TASK_ID is 2, SLURM_ARRAY_TASK_COUNT is 2;"), std::string::npos) << err.str();
  // The stream is reused and the merge check below looks at its start, so the Slurm message has to
  // go first. The help text in between is expected on the output stream, with exit code 0.
  err.str("");
  EXPECT_EQ(batch::RunBatch({"--manifest", "m.csv", "--help"}, out, err), 0);
  EXPECT_TRUE(out.str().starts_with("Usage: tallyfold-run --manifest FILE")) << out.str();
  EXPECT_EQ(batch::RunMergeBatch({"--manifest", "m.csv", "--out", "x.csv"}, out, err), 2);
  EXPECT_TRUE(err.str().starts_with("tallyfold-merge-summaries: no summary table to join")) << err.str();
}

// The seed in the summary is an ordinary --seed: one model run alone with it
// writes the same results.
TEST(ManifestBatch, AModelsSeedRepeatsItAlone) {
  testing::TempDir dir;
  // Four classes with 4, 2, 1 and 1 pixels, and six points whose values are the class numbers they
  // fall in. The manifest names the two tables without a folder, although they lie in the
  // temporary one.
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
  testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,1\r\n");
  testing::WriteFile(dir / "models.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(batch::RunBatch({"--manifest", (dir / "models.csv").string(), "--out-dir", (dir / "out").string(),
                             "--iterations", "15", "--seed", "8", "--plot"},
                            out, err),
            0)
      << err.str();
  // The second getline overwrites the header, which leaves the line of the single model m.
  std::istringstream summary(testing::ReadFile(dir / "out" / "summary.csv"));
  std::string line;
  std::getline(summary, line);
  std::getline(summary, line);
  std::vector<std::string> fields;
  // Each pass appends an empty string and reads the next field into it, so the body has nothing to
  // do. The last, failing read leaves one extra empty string: "a,b" gives "a", "b" and "". The
  // size is therefore one more than the number of fields read.
  for (std::istringstream in(line); std::getline(in, fields.emplace_back(), ',');) {
  }
  // An ASSERT rather than an EXPECT, because the line is indexed by models::kSeedField next and a
  // short line must end the test first.
  ASSERT_GE(fields.size(), 14u) << line;
  // The single run takes its tables and output file by option instead of from a manifest. It gets
  // the seed from the summary, not the 8 given to the batch, with the same 15 iterations.
  ASSERT_EQ(
      batch::RunBatch({"--presences", (dir / "points.csv").string(), "--areas", (dir / "areas.csv").string(), "--out",
                       (dir / "alone.csv").string(), "--iterations", "15", "--seed", fields[models::kSeedField]},
                      out, err),
      0)
      << err.str();
  // Compares the files as whole texts, so a difference in a digit, the row order or a line ending
  // fails too.
  EXPECT_EQ(testing::ReadFile(dir / "alone.csv"), testing::ReadFile(dir / "out" / "m.results.csv"));
  EXPECT_TRUE(testing::ReadFile(dir / "out" / "m.svg").starts_with("<?xml")) << "--plot draws each model";
}

// A map row gives the same line as its two class tables: an ASCII grid of
// classes 1 to 4 on 4, 2, 1 and 1 cells, one cell without a value, and
// records on the cells of the tables' eight points, one record off the map.
TEST(ManifestBatch, AMapRowGivesTheLineOfItsTables) {
  testing::TempDir dir;
  testing::WriteFile(dir / "map.asc",
                     "ncols 5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                     "1 1 2 3 -9999\n1 1 2 4 -9999\n");
  // The first grid row is the northern one, with y from 1 to 2. Record 1 at (3.5, 0.5) thus reads
  // the fourth cell of the second row, class 4. Records 2 to 4 share the one cell of class 3 and
  // count three times, 5 and 6 fall in class 2, 7 and 8 in class 1, matching points.csv value by
  // value. Record 9 at (7, 7) is the one off the map.
  testing::WriteFile(dir / "occ.csv",
                     "id,longitude,latitude\n1,3.5,0.5\n2,3.5,1.5\n3,3.2,1.9\n4,3.9,1.1\n"
                     "5,2.5,0.5\n6,2.5,1.5\n7,0.5,0.5\n8,1.5,1.5\n9,7,7\n");
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
  testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,2\r\n7,1\r\n8,1\r\n");
  testing::WriteFile(dir / "tables.csv", "name,presences,areas\nm,points.csv,areas.csv\n");
  testing::WriteFile(dir / "maps.csv", "name,model,occurrences\nm,map.asc,occ.csv\n");
  std::vector<std::string> summaries;
  // Both manifests name their model m and get the same seed, threshold and iterations, so the way
  // the input is given is the one thing that differs.
  for (const char* manifest : {"tables", "maps"}) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(batch::RunBatch({"--manifest", (dir / (std::string(manifest) + ".csv")).string(), "--out-dir",
                               (dir / manifest).string(), "--iterations", "10", "--threshold", "0.375", "--seed", "3"},
                              out, err),
              0)
        << err.str();
    if (std::string(manifest) == "maps") {
      EXPECT_NE(err.str().find("model m: 1 of 9 occurrence records fall outside the map"), std::string::npos)
          << err.str();
    }
    // Index 0 holds the tables' summary and index 1 the map's. The comparison below cuts the final
    // newline from the first and appends band=1, which works because the settings are the last
    // field of the last line and are empty for a table row.
    summaries.push_back(testing::ReadFile(dir / manifest / "summary.csv"));
  }
  // The same line but for the map's settings, which only a map row has.
  EXPECT_EQ(summaries[0].substr(0, summaries[0].size() - 1) + "band=1\n", summaries[1]);
  EXPECT_EQ(testing::ReadFile(dir / "tables" / "m.results.csv"), testing::ReadFile(dir / "maps" / "m.results.csv"));
}

// A map row's omission threshold is the map's value, its class beside it:
// as the single run gives them on the example map.
TEST(ManifestBatch, AMapRowsOmissionThresholdIsInTheMapsValues) {
  testing::TempDir dir;
  const std::string examples = TALLYFOLD_EXAMPLES_DIR;
  // The same occurrence file serves as test and calibration records, so the threshold and the
  // omission rate come from one set of points.
  testing::WriteFile(dir / "maps.csv", "name,model,occurrences,calibration_occurrences\nm," + examples +
                                           "/suitability.asc," + examples + "/occurrences.csv," + examples +
                                           "/occurrences.csv\n");
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(batch::RunBatch({"--manifest", (dir / "maps.csv").string(), "--out-dir", (dir / "out").string(),
                             "--iterations", "0", "--threshold", "0.9", "--seed", "3"},
                            out, err),
            0)
      << err.str();
  std::istringstream summary(testing::ReadFile(dir / "out" / "summary.csv"));
  std::string header;
  std::string line;
  std::getline(summary, header);
  std::getline(summary, line);
  // Pins the order of the three columns, which tells what the three neighbouring numbers in the
  // next check are: the value 0.17, its class 17, and the rate, which equals 5/59.
  EXPECT_NE(header.find(",omission_threshold_value,omission_threshold_class,omission_rate,"), std::string::npos);
  EXPECT_NE(line.find(",0.17,17,0.0847457627118644,"), std::string::npos) << line;
}

// The selection table of map rows: the AICc comes from the raw values
// whatever the row's classes (a binned row with its raw map gives the raw
// row's), a row without parameters says why it has none, and the table is a
// new file.
TEST(ManifestBatch, TheSelectionTableTakesTheAiccFromTheRawMap) {
  testing::TempDir dir;
  testing::WriteFile(dir / "map.asc",
                     "ncols 5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                     "0.1 0.1 0.2 0.3 -9999\n0.1 0.1 0.2 0.4 -9999\n");
  testing::WriteFile(dir / "occ.csv",
                     "id,longitude,latitude\n1,3.5,0.5\n2,3.5,1.5\n3,3.2,1.9\n4,3.9,1.1\n"
                     "5,2.5,0.5\n6,2.5,1.5\n7,0.5,0.5\n8,1.5,1.5\n");
  // The three rows share the map and the records. The first has 2 parameters and raw values, the
  // second adds 2 bins and names the raw map, and the third leaves the parameters field empty.
  testing::WriteFile(dir / "maps.csv",
                     "name,model,occurrences,calibration_occurrences,parameters,bins,raw_model\n"
                     "raw,map.asc,occ.csv,occ.csv,2,,\nbinned,map.asc,occ.csv,occ.csv,2,2,map.asc\n"
                     "unknown,map.asc,occ.csv,occ.csv,,,\n");
  // Later steps edit copies of this list by position: index 3 is the output folder, index 9 the
  // selection file, and the last two entries are --omission-threshold with its values. Adding or
  // moving an option means adjusting those places.
  const std::vector<std::string> args = {"--manifest",
                                         (dir / "maps.csv").string(),
                                         "--out-dir",
                                         (dir / "out").string(),
                                         "--iterations",
                                         "10",
                                         "--seed",
                                         "3",
                                         "--selection",
                                         (dir / "selection.csv").string(),
                                         "--omission-threshold",
                                         "0.25,0.1"};
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(batch::RunBatch(args, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Selection: " + (dir / "selection.csv").string()), std::string::npos) << out.str();
  std::istringstream table(testing::ReadFile(dir / "selection.csv"));
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(table, line);) {
    auto& fields = lines.emplace_back();
    // The extra empty string left by the final read does no harm, since fields are looked up by
    // column position.
    for (std::istringstream in(line); std::getline(in, fields.emplace_back(), ',');) {
    }
  }
  // The header and one line for each of the three models.
  ASSERT_EQ(lines.size(), 4u);
  // An unknown name gives the size of the header line, which is past its end. The ASSERT_LT that
  // follows turns that into a clear failure instead of an access out of range.
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(lines[0].begin(), lines[0].end(), name) - lines[0].begin());
  };
  ASSERT_LT(column("omission_rate_0.1"), lines[0].size());
  // The summary's figures, column by column.
  std::istringstream summaryText(testing::ReadFile(dir / "out" / "summary.csv"));
  std::vector<std::vector<std::string>> summary;
  for (std::string line; std::getline(summaryText, line);) {
    auto& fields = summary.emplace_back();
    for (std::istringstream in(line); std::getline(in, fields.emplace_back(), ',');) {
    }
  }
  const auto summaryColumn = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(summary[0].begin(), summary[0].end(), name) - summary[0].begin());
  };
  // Each pair is a column here and its source in the summary; the names differ for p_value, which
  // is taken from share_at_most_1. Fields are compared as text, so both files must print a figure
  // with the same digits, and line n of one must describe the same model as line n of the other.
  for (const auto& [mine, theirs] :
       {std::pair{"pass0_ratio", "pass0_ratio"}, std::pair{"mean_ratio", "mean_ratio"},
        std::pair{"ratio_q2.5", "ratio_q2.5"}, std::pair{"ratio_q97.5", "ratio_q97.5"},
        std::pair{"p_value", "share_at_most_1"}, std::pair{"full_auc", "full_auc"}, std::pair{"points", "points"}}) {
    ASSERT_LT(summaryColumn(theirs), summary[0].size()) << theirs;
    for (std::size_t row = 1; row < 4; ++row) {
      EXPECT_EQ(lines[row][column(mine)], summary[row][summaryColumn(theirs)]) << mine << " of line " << row;
    }
  }
  // LL = log(.4/1.5) + 3 log(.3/1.5) + 2 log(.2/1.5) + 2 log(.1/1.5) for the
  // values as Float32 cells; AICc = 4 - 2 LL + 12/5.
  const double aicc = std::stod(lines[1][column("aicc")]);
  EXPECT_NEAR(aicc, 37.59195204114714, 1e-5);
  EXPECT_EQ(lines[2][column("aicc")], lines[1][column("aicc")]);
  EXPECT_EQ(lines[1][column("aicc_records")], "8");
  EXPECT_EQ(lines[3][column("aicc")], "");
  EXPECT_EQ(lines[3][column("note")], "no AICc: the number of parameters is not given");
  // E = 0.25 leaves out the two records on 0.1 of the eight calibration
  // records (here the test records too): the two are below the threshold.
  EXPECT_EQ(lines[1][column("omission_rate_0.25")], "0.25");
  // A share of 0.1 of eight records is 0.8, less than one whole record, so none may be left out
  // and the rate is 0.
  EXPECT_EQ(lines[1][column("omission_rate_0.1")], "0");

  // A resumed run that keeps every model gives the same table.
  std::vector<std::string> resumed = args;
  // The output folder stays the same so that there are runs to keep, but the selection file must
  // be a new one because the first already exists.
  resumed[9] = (dir / "resumed.csv").string();
  resumed.emplace_back("--resume");
  EXPECT_EQ(batch::RunBatch(resumed, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Runs kept from the earlier run: 3"), std::string::npos) << out.str();
  EXPECT_EQ(testing::ReadFile(dir / "resumed.csv"), testing::ReadFile(dir / "selection.csv"));

  // Inside an output folder not made yet.
  std::vector<std::string> inside = args;
  // The selection file's own folder does not exist when the command starts, so the run has to
  // create it before writing the table there.
  inside[3] = (dir / "inside").string();
  inside[9] = (dir / "inside" / "selection.csv").string();
  EXPECT_EQ(batch::RunBatch(inside, out, err), 0) << err.str();
  EXPECT_EQ(testing::ReadFile(dir / "inside" / "selection.csv"), testing::ReadFile(dir / "selection.csv"));

  err.str("");
  std::vector<std::string> again = args;
  again[3] = (dir / "again").string();
  // Index 9 still names the existing selection.csv, which is what gets this run refused. Dropping
  // the last two arguments also lets the bad command lines below, built from this list, give
  // --omission-threshold just once.
  again.resize(again.size() - 2);  // without --omission-threshold
  EXPECT_EQ(batch::RunBatch(again, out, err), 1);
  EXPECT_NE(err.str().find("selection.csv"), std::string::npos) << err.str();
  // The refusal must come before the output folder is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "again")) << "a refused run makes nothing";

  struct Case {
    std::vector<std::string> more;
    const char* error;
  };
  // The existing selection file is still named in these arguments, yet 2 is expected rather than
  // 1: faults in the command line are reported ahead of the file that is in the way.
  for (const Case& c : {Case{{"--tolerance", "x"}, "--tolerance needs a number from 0 to 1 or none, not 'x'"},
                        Case{{"--omission-threshold", "2"}, "--omission-threshold 2: The omission threshold '2'"},
                        Case{{"--selection-order", "or"}, "--selection-order takes OR_AICc, AICc or OR, not 'or'"},
                        Case{{"--shard", "0/2"}, "--selection chooses among the whole manifest: leave out --shard"}}) {
    std::vector<std::string> bad = again;
    bad.insert(bad.end(), c.more.begin(), c.more.end());
    err.str("");
    EXPECT_EQ(batch::RunBatch(bad, out, err), 2);
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
  }
  err.str("");
  EXPECT_EQ(batch::RunBatch({"--manifest", "m.csv", "--out-dir", "o", "--significance", "0.1"}, out, err), 2);
  EXPECT_NE(err.str().find("--significance needs --selection"), std::string::npos) << err.str();
}

// Map settings row by row: records in longitude and latitude on a map in UTM
// metres, and records in a map's own metres under other column names, in one
// manifest; a row's bad setting is refused with its line before anything runs.
TEST(ManifestBatch, EachMapRowMayHaveItsOwnMapSettings) {
  testing::TempDir dir;
  // 3 x 3 cells of 1 km in UTM zone 33 north, classes 1 to 9.
  testing::WriteGeoTiff(
      dir / "utm.tif",
      {3, 3, GDT_Byte, {1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt, {500000, 1000, 0, 5000000, 0, -1000}, 32633});
  testing::WriteGeoTiff(dir / "local.tif", {3, 1, GDT_Byte, {1, 2, 3}, std::nullopt, {0, 10, 0, 10, 0, -10}, 0});
  // Cell centres in the map's metres. With the origin at (500000, 5000000) and 1000 m cells,
  // (501500, 4998500) is column 1, row 1 counted from 0, class 5, and (502500, 4997500) is column
  // 2, row 2, class 9.
  std::vector<double> x = {501500, 502500};
  std::vector<double> y = {4998500, 4997500};
  // The vectors are converted in place, so from here x holds longitudes and y latitudes. They are
  // written with 12 decimals, which keeps the points well inside their cells when converted back.
  ASSERT_TRUE(testing::TransformPoints(32633, 4326, x, y));
  char records[200];
  std::snprintf(records, sizeof records, "lon,lat\n%.12f,%.12f\n%.12f,%.12f\n", x[0], y[0], x[1], y[1]);
  testing::WriteFile(dir / "lonlat.csv", records);
  testing::WriteFile(dir / "metres.csv", "id,east,north\n1,5,5\n2,25,5\n3,15,5\n");
  const std::string header = "name,model,occurrences,occurrences_crs,x_column,y_column,band,decimals,bins\n";
  testing::WriteFile(dir / "models.csv", header +
                                             "utm,utm.tif,lonlat.csv,EPSG:4326,,,,,\n"
                                             "local,local.tif,metres.csv,,east,north,1,,2\n");
  std::ostringstream out;
  std::ostringstream err;
  // Clears both streams first, so a message found after a call comes from that call and not from
  // an earlier one.
  const auto run = [&](const std::string& manifest, const std::string& outDir) {
    out.str("");
    err.str("");
    return batch::RunBatch({"--manifest", (dir / manifest).string(), "--out-dir", (dir / outDir).string(),
                            "--iterations", "5", "--threshold", "0.5", "--seed", "1"},
                           out, err);
  };
  ASSERT_EQ(run("models.csv", "out"), 0) << err.str();
  std::istringstream summary(testing::ReadFile(dir / "out" / "summary.csv"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(summary, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  // Threshold 0.5, then the two records and the nine classes of the 3 x 3 map.
  EXPECT_TRUE(lines[1].starts_with("utm,0.5,2,9,")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(",done,50,5,1,0.5,band=1 crs=EPSG:4326")) << lines[1];
  // Two bins of the three values: the records fall in bins 1, 2 and 2.
  EXPECT_TRUE(lines[2].starts_with("local,0.5,3,2,")) << lines[2];
  // The last field lists the settings in effect for the row: the other column names and the bins
  // appear, while the empty CRS and decimals fields leave no entry.
  EXPECT_TRUE(lines[2].ends_with(",done,50,5,1,0.5,band=1 x=east y=north bins=2")) << lines[2];

  struct Case {
    std::string row;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"m,utm.tif,lonlat.csv,,,,0,,\n", "bad.csv line 2: the band field needs a whole number from 1 to "},
      {"m,utm.tif,lonlat.csv,,,,,16,\n",
       "bad.csv line 2: the decimals field needs a whole number from 0 to 15, not "
       "'16'"},
      {"m,utm.tif,lonlat.csv,,,,,2,3\n", "bad.csv line 2: the decimals and bins fields cannot both be given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing::WriteFile(dir / "bad.csv", header + c.row);
    // A bad manifest row gives 1, unlike a bad option, and no output folder may be left behind.
    EXPECT_EQ(run("bad.csv", "bad"), 1);
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir / "bad"));
  }
}

// A stop asked for while a map is read ends the read after the block in
// progress, not at its end.
TEST(ManifestBatch, AStopEndsAMapReadBetweenItsBlocks) {
  testing::TempDir dir;
  // Two windows' worth of cells.
  const int width = 2100;
  const int height = 2100;
  // The cell count is multiplied as std::size_t. The braces compile because width is a const int
  // with a constant value; with a value known only at run time they would be a narrowing error.
  testing::WriteGeoTiff(dir / "map.tif", {width,
                                          height,
                                          GDT_Byte,
                                          std::vector<double>(std::size_t{width} * height, 1),
                                          std::nullopt,
                                          {0, 1, 0, 2100, 0, -1},
                                          0});
  testing::WriteFile(dir / "occ.csv", "x,y\n0.5,0.5\n");
  batch::MapSettings settings;
  settings.model = (dir / "map.tif").string();
  settings.occurrences = (dir / "occ.csv").string();
  int asked = 0;
  std::ostringstream err;
  // The callback asks for a stop the first time it is called. A count of exactly 1 afterwards
  // shows that it was consulted during the read and not again once it had answered yes.
  EXPECT_THROW(
      batch::PrepareFromMap(settings, batch::ToPrepareOptions(settings), err, false, [&] { return ++asked > 0; }),
      StopRequest);
  EXPECT_EQ(asked, 1) << "stopped after the first block";
  // The same call with a callback that declines must succeed, which shows that the stop, and not
  // the input, ended the first one.
  EXPECT_TRUE(batch::PrepareFromMap(settings, batch::ToPrepareOptions(settings), err, false, [] { return false; }));
}

// The picture of all models: one row per summary line, named, in manifest
// order or by pass 0's ratio, failed runs last.
TEST(ManifestBatch, TheSummaryPictureHasARowPerLine) {
  testing::TempDir dir;
  testing::WriteFile(dir / "areas.csv", "Class,Pixels\r\n1,4\r\n2,2\r\n3,1\r\n4,1\r\n");
  testing::WriteFile(dir / "points.csv", "Id,Value\r\n1,4\r\n2,3\r\n3,3\r\n4,3\r\n5,2\r\n6,2\r\n7,1\r\n8,1\r\n");
  testing::WriteFile(dir / "low.csv", "Id,Value\r\n1,1\r\n2,1\r\n3,2\r\n");
  // A table with a header and no points makes the model broken fail, so the runs below return 1
  // while the other two models still produce results.
  testing::WriteFile(dir / "none.csv", "Id,Value\r\n");
  testing::WriteFile(dir / "models.csv",
                     "name,presences,areas\nbroken,none.csv,areas.csv\nlow,low.csv,areas.csv\nhigh,points.csv,"
                     "areas.csv\n");
  std::ostringstream out;
  std::ostringstream err;
  // Collects the row labels in the order they occur in the SVG text. From each " at 0." it goes
  // back to the nearest '>' and forward to the next '<', so ">low at 0.375<" yields "low at
  // 0.375". It relies on thresholds below 1 and on that text appearing in labels alone.
  const auto labels = [](const std::string& svg) {
    std::vector<std::string> found;
    for (std::size_t at = svg.find(" at 0."); at != std::string::npos; at = svg.find(" at 0.", at + 1)) {
      const std::size_t start = svg.rfind('>', at) + 1;
      found.push_back(svg.substr(start, svg.find('<', at) - start));
    }
    return found;
  };
  // Each order gets its own folder and picture, since a picture that exists is not replaced.
  for (const char* order : {"manifest", "ratio"}) {
    SCOPED_TRACE(order);
    const std::string picture = (dir / (std::string(order) + ".svg")).string();
    EXPECT_EQ(batch::RunBatch({"--manifest", (dir / "models.csv").string(), "--out-dir", (dir / order).string(),
                               "--iterations", "10", "--threshold", "0.375,0.5", "--seed", "2", "--summary-plot",
                               picture, "--summary-plot-order", order},
                              out, err),
              1)
        << "a model failed";
    const std::string svg = testing::ReadFile(picture);
    EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 100);
    EXPECT_TRUE(svg.ends_with("</svg>\n")) << "written whole";
    const std::vector<std::string> manifestOrder = {"broken at 0.375", "broken at 0.5", "low at 0.375",
                                                    "low at 0.5",      "high at 0.375", "high at 0.5"};
    // Rows are sorted one by one, not model by model: low at 0.5 comes ahead of low at 0.375. The
    // failed rows keep their manifest order at the end.
    const std::vector<std::string> ratioOrder = {"high at 0.375", "high at 0.5",     "low at 0.5",
                                                 "low at 0.375",  "broken at 0.375", "broken at 0.5"};
    EXPECT_EQ(labels(svg), std::string(order) == "manifest" ? manifestOrder : ratioOrder);

    // The merger draws the same picture from the shards' summaries.
    for (const char* shard : {"0/2", "1/2"}) {
      // Both shards write into one folder, as summary-0-of-2.csv and summary-1-of-2.csv. The exit
      // code depends on whether the shard holds the broken model, so it is not checked here.
      batch::RunBatch(
          {"--manifest", (dir / "models.csv").string(), "--out-dir", (dir / (std::string(order) + "-shards")).string(),
           "--iterations", "10", "--threshold", "0.375,0.5", "--seed", "2", "--shard", shard},
          out, err);
    }
    const std::filesystem::path shards = dir / (std::string(order) + "-shards");
    const std::string merged = (dir / (std::string(order) + "-merged.svg")).string();
    // The merge returns 1 as the full run did, because the failed model is carried over from the
    // shard summaries.
    EXPECT_EQ(
        batch::RunMergeBatch({"--manifest", (dir / "models.csv").string(), "--out", (shards / "summary.csv").string(),
                              "--summary-plot", merged, "--summary-plot-order", order,
                              (shards / "summary-0-of-2.csv").string(), (shards / "summary-1-of-2.csv").string()},
                             out, err),
        1)
        << err.str();
    // Equality with the full run's picture shows that the summaries hold everything the drawing
    // needs.
    EXPECT_EQ(testing::ReadFile(merged), svg);
  }
  // An existing picture is never written over, and the table is not made.
  err.str("");
  // Uses the shard summaries left by the first pass of the loop. The table's name is new and
  // manifest.svg exists, so the picture alone causes the refusal.
  const std::filesystem::path shards = dir / "manifest-shards";
  EXPECT_EQ(batch::RunMergeBatch({"--manifest", (dir / "models.csv").string(), "--out", (dir / "again.csv").string(),
                                  "--summary-plot", (dir / "manifest.svg").string(),
                                  (shards / "summary-0-of-2.csv").string(), (shards / "summary-1-of-2.csv").string()},
                                 out, err),
            1);
  EXPECT_FALSE(std::filesystem::exists(dir / "again.csv")) << err.str();
  // Neither m.csv nor s.csv exists, so the .pdf name has to be refused from the arguments, with 2.
  // The batch command gets the same check below, along with an order given without a picture.
  EXPECT_EQ(
      batch::RunMergeBatch({"--manifest", "m.csv", "--out", "x.csv", "--summary-plot", "p.pdf", "s.csv"}, out, err), 2);
  EXPECT_EQ(batch::RunBatch({"--manifest", "m.csv", "--out-dir", "o", "--summary-plot-order", "ratio"}, out, err), 2);
  EXPECT_EQ(batch::RunBatch({"--manifest", "m.csv", "--out-dir", "o", "--summary-plot", "p.pdf"}, out, err), 2);
}

}  // namespace
}  // namespace tallyfold
