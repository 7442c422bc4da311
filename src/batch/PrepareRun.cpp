/*
 * Builds the command that turns a map and occurrence records into a presences file and an
 * area-dependent file. The constructor ties the fields to the parser, Read checks and converts
 * what was parsed, and Run does the work in that order of dependence: output names first, then the
 * long map read, then the pair of tables, then the counts. A preparation that returns nothing ends
 * the run before either table is written.
 */
#include "batch/PrepareRun.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch/Commands.h"
#include "batch/MapPreparation.h"
#include "common/OutputChecks.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

// A string built at start-up rather than one literal, because the shared map options' text is
// spliced in before the --help line.
const std::string kUsage =
    std::string(
        R"(Usage: tallyfold-prepare --model RASTER --occurrences FILE --presences-out FILE --areas-out FILE [options]

Reads a suitability map (any raster GDAL reads: GeoTIFF, ESRI ASCII grid,
ERDAS .img, netCDF, ...) and occurrence records (a CSV or tab-separated file
with a header line), and writes the presences file and the area-dependent file
that tallyfold and tallyfold-run take. No existing file is overwritten.

  --model RASTER      the suitability map
  --occurrences FILE  the occurrence records
  --presences-out FILE
                      presences file to write: the class under every record
  --areas-out FILE    area-dependent file to write: the cells of every class
)") +
    cli::kMapOptionsUsage + R"(  --help              show this text
  --version           show the program's version

Exit status: 0 when both files are written, 1 when the preparation failed, 2
for a bad command line.
)";

class PrepareCommand final : public cli::Command {
 public:
  explicit PrepareCommand(cli::Parser& parser)
      : model_(parser.Value("--model", map_.model)),
        occurrences_(parser.Value("--occurrences", map_.occurrences)),
        presencesOut_(parser.Value("--presences-out", presencesOut)),
        areasOut_(parser.Value("--areas-out", areasOut)) {
    cli::AddMapOptions(parser, map_);
  }

  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kUsage; }

  void Read() override {
    cli::RequireGiven({model_, occurrences_, presencesOut_, areasOut_});
    // Converted here rather than in Run, so a bad --band, --decimals or --bins is refused as a
    // command line error before any file is touched.
    options_ = ToPrepareOptions(map_);
  }

  int Run(std::ostream& out, std::ostream& err) override {
    // Progress is redrawn only when err is the process's own error stream and that is a terminal;
    // a string stream or a redirected file gets no control characters.
    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    std::vector<std::string> outputs = {presencesOut, areasOut};
    // An empty path means that list was not asked for.
    for (const std::string* optional : {&map_.leftOut, &map_.classesOut}) {
      if (!optional->empty()) outputs.push_back(*optional);
    }
    // Before the long read, and again, race-free, at each file's creation.
    RequireNewOutputs(outputs);
    const auto preparation = PrepareFromMap(map_, options_, err, showProgress);
    if (!preparation) return cli::kNotDone;
    // Reached only with a complete preparation. The optional lists were already written inside
    // PrepareFromMap.
    maps::WriteTablePair({presencesOut, areasOut}, preparation->tables);
    PrintRecordCounts(*preparation, out);
    out << "Classes: " << preparation->tables.areas.size() << "\n";
    return cli::kDone;
  }

 private:
  // The map settings and both paths stand before the option pointers, since the constructor's
  // initializers bind them in declaration order.
  MapSettings map_;
  std::string presencesOut;
  std::string areasOut;
  maps::PrepareOptions options_;
  const CLI::Option* model_;
  const CLI::Option* occurrences_;
  const CLI::Option* presencesOut_;
  const CLI::Option* areasOut_;
};

}  // namespace

std::unique_ptr<cli::Command> MakePrepareCommand(cli::Parser& parser) {
  return std::make_unique<PrepareCommand>(parser);
}

}  // namespace tallyfold::batch
