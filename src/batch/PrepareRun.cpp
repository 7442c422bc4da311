#include "batch/PrepareRun.h"

#include <unistd.h>

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "batch/CommandLine.h"
#include "batch/MapPreparation.h"
#include "common/OutputChecks.h"
#include "common/Version.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

constexpr int kDone = 0;
constexpr int kNotDone = 1;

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
    kMapOptionsUsage + R"(  --help              show this text
  --version           show the program's version

Exit status: 0 when both files are written, 1 when the preparation failed, 2
for a bad command line.
)";

struct PrepareSettings {
  MapSettings map;
  std::string presencesOut;
  std::string areasOut;
};

PrepareSettings ParseArguments(const std::vector<std::string>& args) {
  std::vector<std::string> valueOptions = kMapValueOptions;
  valueOptions.insert(valueOptions.end(), {"--presences-out", "--areas-out"});
  RequireValues(args, valueOptions);
  PrepareSettings settings;
  CLI::App app;
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", kVersion);
  app.allow_extras();
  auto* model = app.add_option("--model", settings.map.model);
  auto* occurrences = app.add_option("--occurrences", settings.map.occurrences);
  auto* presencesOut = app.add_option("--presences-out", settings.presencesOut);
  auto* areasOut = app.add_option("--areas-out", settings.areasOut);
  AddMapOptions(app, settings.map);
  ParseLastFirst(app, args, {.optionPrefix = "-"});
  for (const CLI::Option* required : {model, occurrences, presencesOut, areasOut}) {
    if (required->count() == 0) throw BadCommandLine{"option " + required->get_name() + " is missing"};
  }
  return settings;
}

}  // namespace

int RunPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  PrepareSettings settings;
  maps::PrepareOptions options;
  if (const auto status = ReadCommandLine("tallyfold-prepare", kUsage, out, err, [&] {
        settings = ParseArguments(args);
        options = ToPrepareOptions(settings.map);
      })) {
    return *status;
  }
  const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
  try {
    std::vector<std::string> outputs = {settings.presencesOut, settings.areasOut};
    for (const std::string* optional : {&settings.map.leftOut, &settings.map.classesOut}) {
      if (!optional->empty()) outputs.push_back(*optional);
    }
    // Before the long read, and again, race-free, at each file's creation.
    RequireNewOutputs(outputs);
    const auto preparation = PrepareFromMap(settings.map, options, err, showProgress);
    if (!preparation) return kNotDone;
    maps::WritePresences(settings.presencesOut, preparation->tables);
    try {
      maps::WriteAreas(settings.areasOut, preparation->tables);
    } catch (...) {
      // Only the pair is of use: the presences file just made goes again.
      ::unlink(settings.presencesOut.c_str());
      throw;
    }
    PrintRecordCounts(*preparation, out);
    out << "Classes: " << preparation->tables.areas.size() << "\n";
    return kDone;
  } catch (const std::exception& failure) {
    err << "tallyfold-prepare: " << failure.what() << "\n";
    return kNotDone;
  }
}

}  // namespace tallyfold::batch
