/*
 * Turns a suitability map and occurrence records into the presences and areas tables, as one
 * command that is registered, checked and run in that order. The map options, shared with other
 * programs, are gathered in one settings object and converted once the required options are known
 * to be there. The run refuses existing outputs, prepares the tables in memory, with optional
 * lists written on the way, and writes the two tables last. A stop signal is polled between steps
 * and leads to one handler that removes the lists.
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
#include "batch/StopSignals.h"
#include "common/Error.h"
#include "common/OutputChecks.h"
#include "common/PendingFiles.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

// A string built at start-up, not a plain literal, because the text of the map options is spliced
// into the middle. Usage returns a view of it, so it must live as long as the program.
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
for a bad command line, 128 + N when stopped by signal N (SIGINT, SIGTERM or
SIGHUP: nothing it made is left).
)";

class PrepareCommand final : public cli::Command {
 public:
  explicit PrepareCommand(cli::Parser& parser)
      : model_(parser.Value("--model", map_.model)),
        occurrences_(parser.Value("--occurrences", map_.occurrences)),
        presencesOut_(parser.Value("--presences-out", presencesOutPath_)),
        areasOut_(parser.Value("--areas-out", areasOutPath_)) {
    cli::AddMapOptions(parser, map_);
  }

  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kUsage; }

  void Read() override {
    cli::RequireGiven({model_, occurrences_, presencesOut_, areasOut_});
    options_ = ToPrepareOptions(map_);
  }

  int Run(std::ostream& out, std::ostream& err) override {
    // Progress is shown only when the reports go to the real standard error and that is a
    // terminal; a caller's own stream or a redirected log gets none.
    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    std::vector<std::string> outputs = {presencesOutPath_, areasOutPath_};
    // An empty path means that the list was not asked for, so it is not tested.
    for (const std::string* optional : {&map_.leftOut, &map_.classesOut}) {
      if (!optional->empty()) outputs.push_back(*optional);
    }
    // Before the long read, and again, race-free, at each file's creation.
    RequireNewOutputs(outputs);
    // A signal from here on ends the preparation between two blocks of the
    // map or of a file, and takes every file it made.
    const StopSignals stopSignals("tallyfold-prepare");
    const auto stop = [] { return StopSignals::Received() != 0; };
    // The lists are written before the tables: until the tables are in
    // place, they are a part of a preparation that may yet stop.
    std::vector<std::string> lists;
    std::vector<std::unique_ptr<PendingFile>> pending;
    // Each list is recorded twice: the pending entry is held until the tables are in place, and
    // the plain name lets the stop handler remove the file.
    const auto written = [&](const std::string& list) {
      lists.push_back(list);
      pending.push_back(std::make_unique<PendingFile>(list));
    };
    try {
      const auto preparation = PrepareFromMap(map_, options_, err, showProgress, stop, written);
      if (!preparation) return cli::kNotDone;
      // Catches a signal that came as the preparation was ending, before either table is begun.
      if (stop()) throw StopRequest("The preparation stops");
      maps::WriteTablePair({presencesOutPath_, areasOutPath_}, preparation->tables, stop);
      pending.clear();  // the preparation is whole
      PrintRecordCounts(*preparation, out);
      out << "Classes: " << preparation->tables.areas.size() << "\n";
      return cli::kDone;
    } catch (const StopRequest&) {
      const int signal = StopSignals::Received();
      // A stop without a signal has no number to report, so it goes on to the caller instead of
      // ending as a bare 128.
      if (signal == 0) throw;
      // The result is ignored: a list that is already gone needs no removal.
      for (const std::string& list : lists) ::unlink(list.c_str());
      err << "tallyfold-prepare: stopped by " << StopSignals::Name(signal) << "\n";
      return cli::kSignalBase + signal;
    }
  }

 private:
  // The settings and paths stay above the option handles, since the constructor passes them to the
  // parser while it initialises the handles.
  MapSettings map_;
  std::string presencesOutPath_;
  std::string areasOutPath_;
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
