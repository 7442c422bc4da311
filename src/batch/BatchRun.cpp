/*
 * Runs one analysis from the command line, either from two ready tables or from a map with its
 * records. The constructor hands the parser the members to fill, Read turns the parsed texts into
 * a BatchSettings and refuses options that contradict each other, and Run checks the numbers and
 * the output files before it passes the settings to RunFromMap or RunSingle. The order matters:
 * Read relies on what the parser has filled in, and Run on fromMap_, map_ and settings_ as Read
 * leaves them. Complaints about options are thrown as BadCommandLine, while those about numbers go
 * to the error stream with an exit status.
 */
#include "batch/BatchRun.h"

#include <unistd.h>

#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <CLI/CLI.hpp>

#include "analysis/Omission.h"
#include "batch/Commands.h"
#include "batch/MapPreparation.h"
#include "batch/SingleRun.h"
#include "checks/FieldChecks.h"
#include "cli/ExitStatus.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "plot/PictureModule.h"

namespace tallyfold::batch {

namespace {

using cli::kNotDone;

// Kept for the life of the program, since Usage() returns a view into this string. It is a
// std::string and not a literal because the map options' text is joined in the middle.
const std::string kUsage = std::string(R"(Usage: tallyfold-run --presences FILE --areas FILE --out FILE [options]
  or:  tallyfold-run --model RASTER --occurrences FILE --out FILE [options]
  or:  tallyfold-run --manifest FILE --out-dir DIR [options]

Partial ROC analysis of a suitability model without a window: pass 0 with all
presence points, then one bootstrap pass per iteration.

  --presences FILE    presences file: a header line, then "id,value" lines
  --areas FILE        area-dependent file: a header line, then "class,pixels" lines
  --model RASTER      in place of --presences and --areas: the suitability map
                      (any raster GDAL reads), with
  --occurrences FILE  its occurrence records (CSV or tab-separated, with a
                      header line); the map options below apply
  --out FILE          results file to write; it must not exist
  --percent P         percentage of the points each bootstrap pass draws,
                      1 to 100 (default 50)
  --iterations N      number of bootstrap passes (default 1000)
  --threshold T       sensitivity floor, 1 - omission threshold, 0 to 1
                      (default 0.95)
  --coordinates FILE  also write every pass's curve points to FILE; it must
                      not exist
  --calibration FILE  calibration (training) records in the presences file's
                      form, for the omission rate at the threshold
  --calibration-occurrences FILE
                      with --model: calibration records read like
                      --occurrences, with the same map options
  --test-values FILE  with --model, in place of --occurrences: the model's
                      value at every test record, one per line (a header
                      line first if any; NA lines are left out); a value
                      that is no value of the map is a class of its own
                      with no cells
  --calibration-values FILE
                      with --model: the model's value at every calibration
                      record, in --test-values' form
  --seed S            seed of the random draws, a whole number from 0 to
                      18446744073709551615; the same seed and inputs give the
                      same output files (default: seeded from the clock)
  --engine E          memory (the default): the run's tables are held in
                      memory, the passes computed on every core; store: every
                      step runs as statements against a working store, as in
                      the window. Both write the same files. exact: a pass
                      visits only the classes that hold a sampled point, so
                      it takes microseconds whatever the map's size, and each
                      area and ratio is the exact value rounded once; the
                      others add rounded shares class by class, so their last
                      digits may differ (within 1e-12 relative). The same
                      points are drawn in every pass. With --coordinates it
                      writes every class's point of every pass, which costs
                      what the memory engine's passes cost
  --threads N         threads of the memory engine, 1 to 1024 (default: one
                      per core); the files do not depend on it
  --store FILE        working store to use, created when missing; implies
                      --engine store (default: a fresh temporary store,
                      removed afterwards)
  --plot FILE         also draw the ROC curve of pass 0 and the histogram of
                      the bootstrap ratios side by side into FILE, SVG when
                      its name ends in .svg, PNG when it ends in .png; it must
                      not exist
  --plot-size WxH     the picture's size in pixels, 600x400 to 6000x6000
                      (default 1600x700)
  --plot-dpi D        the picture's resolution in dots per inch, written into
                      the PNG and giving the SVG its printed size (default 96;
                      300 with --plot-size 3300x1500 makes a 28 x 13 cm print)
  --help              show this text
  --version           show the program's version

Map options, with --model:
)") + cli::kMapOptionsUsage +
                           R"(
Many models in one call, side by side on the cores (tallyfold-run --manifest
FILE --help tells each option in full):
  --manifest FILE     a CSV file: 'name', then 'presences' and 'areas' or
                      'model' (and 'occurrences'), one model per line
  --out-dir DIR       folder of every model's files and of the summary
  --summary FILE      the summary table (default DIR/summary.csv)
  --resume            keep the runs done in DIR, run the others
  --jobs N            models run at once (default: the usable cores)
  --shard i/n         run every n-th model from the i-th
  --summary-plot FILE one picture of every model's ratio and interval
  --summary-plot-order manifest|ratio
  and --percent, --iterations, --threshold T,..., --coordinates, --plot,
  --seed, --threads, --engine, --occurrences and the map options above.

Exit status: 0 when the run is done, 1 when it was refused or failed, 2 for a
bad command line.
)";

// "WxH" in pixels, inside the range the pictures are laid out for.
std::optional<std::pair<int, int>> ParsePlotSize(std::string_view text) {
  // "1600x700" splits at index 4 into "1600" and "700", and a capital X does as well. "500x700"
  // gives nothing, because 500 is below the smallest width.
  const std::size_t cross = text.find_first_of("xX");
  if (cross == std::string::npos) return std::nullopt;
  const auto width = cli::ParseWhole<int>(text.substr(0, cross), 600, 6000);
  const auto height = cli::ParseWhole<int>(text.substr(cross + 1), 400, 6000);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

// The numbers' options read into `settings`, each once, behind the window's
// field checks (with the C locale's "." and ","); the complaint, if any.
std::optional<std::string> ReadNumbers(const cli::NumberOptions& given, BatchSettings& settings) {
  // Each box goes through CheckField first and is turned into a double only when that has no
  // complaint. The first complaint ends the loop, so `settings` may then be partly filled and the
  // caller must not go on with it.
  const checks::NumberFormat format;
  const std::tuple<Box, const std::string*, double*> fields[] = {
      {Box::TestPercent, &given.percent, &settings.percent},
      {Box::Iterations, &given.iterations, &settings.live.bound},
      {Box::AUC, &given.threshold, &settings.live.threshold}};
  // The third element is a pointer into `settings`, so writing through `value` fills percent,
  // live.bound or live.threshold in place.
  for (const auto& [box, text, value] : fields) {
    if (const auto complaint = checks::CheckField(box, *text, format)) return complaint->message;
    // A number the run could not read at all ("1e309") is refused as well,
    // before any file is made.
    try {
      *value = TextNumber(*text);
    } catch (const Error& error) {
      return error.what();
    }
  }
  // A separate test after the field checks, made on the text as it was typed.
  if (auto refusal = cli::NegativeIterations(given.iterations)) return refusal;
  // The text is kept beside the double because 0.95 has no exact binary form, and the omission
  // threshold is worked out from the decimal digits.
  settings.thresholdText = given.threshold;
  return std::nullopt;
}

// tallyfold-run's single run, the program's default command.
class RunCommand final : public cli::Command {
 public:
  // The parser writes straight into the members and shared fields named here; presences, areas and
  // out are not copied again later. The command must therefore stay at its address until parsing
  // is over. Options that need a check or a conversion go into a text member first and are read in
  // Read().
  RunCommand(cli::Parser& parser, RunProgramOptions& shared) : shared_(shared) {
    presences_ = Own(parser.Value("--presences", settings_.presences));
    areas_ = Own(parser.Value("--areas", settings_.areas));
    out_ = Own(parser.Value("--out", settings_.out));
    store_ = Own(parser.Value("--store", storePath_));
    model_ = Own(parser.Value("--model", shared.map.model));
    plotSize_ = Own(parser.Value("--plot-size", plotSizeText_));
    plotDpi_ = Own(parser.Value("--plot-dpi", plotDpiText_));
    calibration_ = Own(parser.Value("--calibration", calibrationPath_));
    calibrationOccurrences_ = Own(parser.Value("--calibration-occurrences", map_.calibrationOccurrences));
    testValues_ = Own(parser.Value("--test-values", map_.values.test));
    calibrationValues_ = Own(parser.Value("--calibration-values", map_.values.calibration));
  }

  // True without a condition, which makes this the command for a command line that picks no other.
  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kUsage; }

  // The manifest run's own options, without --manifest.
  void Refuse(const CLI::Option& option) const override {
    // Gives, for example, "--out-dir needs --manifest".
    throw cli::BadCommandLine{option.get_name() + " needs --manifest"};
  }

  // Checks what was given before it looks at values, and throws at the first conflict. Tests go by
  // count() and not by the text, so an option given with an empty value still counts as given.
  void Read() override {
    if (calibration_->count() > 0 && calibrationOccurrences_->count() > 0) {
      throw cli::BadCommandLine{"give --calibration or --calibration-occurrences, not both"};
    }
    // Together with the test above, this leaves at most one source of calibration records for a
    // run.
    if (calibrationValues_->count() > 0 && (calibration_->count() > 0 || calibrationOccurrences_->count() > 0)) {
      throw cli::BadCommandLine{"--calibration-values is in place of --calibration and --calibration-occurrences"};
    }
    // One of the three options is enough to choose the map run. With --occurrences alone the user
    // is then told about the missing map by ReadMapRun, and not about missing --presences and
    // --areas.
    fromMap_ = model_->count() > 0 || shared_.occurrencesOption->count() > 0 || testValues_->count() > 0;
    if (fromMap_) {
      ReadMapRun();
    } else {
      cli::RequireGiven({presences_, areas_, out_});
      // Without a map the map options would have no effect, so the first one found is refused by
      // name instead of being passed over.
      if (const CLI::Option* mapOption = cli::FirstGiven(shared_.map)) {
        throw cli::BadCommandLine{mapOption->get_name() + " is for --model runs"};
      }
      if (calibrationOccurrences_->count() > 0) {
        throw cli::BadCommandLine{"--calibration-occurrences needs --model: the records are placed on its map"};
      }
      if (calibrationValues_->count() > 0) {
        throw cli::BadCommandLine{"--calibration-values needs --model: the values are placed on its map"};
      }
    }
    // Comes after the tests for conflicting options, so those are told first. An option given as
    // an empty text has a count of 1 and would otherwise go on as a file without a name.
    for (const CLI::Option* option : {calibration_, calibrationOccurrences_, testValues_, calibrationValues_}) {
      if (option->count() > 0 && option->as<std::string>().empty()) {
        throw cli::BadCommandLine{option->get_name() + " needs a file name"};
      }
    }
    // The same option is a bare flag for a manifest run, so whether a file name came with it is
    // checked here. When it is absent, settings_.coordinates stays empty and ToRunSettings turns
    // saving off.
    if (shared_.coordinatesOption->count() > 0) {
      if (shared_.coordinates.empty()) throw cli::BadCommandLine{"option --coordinates needs a value"};
      settings_.coordinates = shared_.coordinates;
    }
    if (store_->count() > 0) {
      // Refused here: an empty name would put the store's lock in the working folder.
      if (storePath_.empty()) throw cli::BadCommandLine{"--store needs a file name"};
      settings_.store = storePath_;
    }
    // Must follow the --store block, because the engine choice depends on whether a working store
    // was named.
    const cli::EngineChoice engine = cli::ReadEngineOptions(shared_.engine, settings_.store.has_value());
    settings_.storeEngine = engine.storeEngine;
    settings_.exactEngine = engine.exactEngine;
    // No --threads becomes 0, which BatchSettings defines as every core.
    settings_.threads = engine.threads.value_or(0);
    settings_.seed = engine.seed;
    ReadPlot();
  }

  // Goes from the cheap refusals to the costly work: numbers, then output files, then the
  // calibration file, then the run itself. Each refusal returns its status before the next step
  // starts.
  int Run(std::ostream& out, std::ostream& err) override {
    if (const auto complaint = ReadNumbers(shared_.numbers, settings_)) {
      err << kProgram << *complaint << "\n";
      return cli::kBadCommandLine;
    }
    // Both tests are needed. isatty looks at the process's error stream whatever `err` is, so a
    // caller that collects messages in a string stream would otherwise get the progress line's
    // escape codes in its text.
    const bool showProgress = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    // The map's settings are passed only for a map run; a run from tables has none and passes
    // null.
    if (const auto status = RefuseOutputs(settings_, fromMap_ ? &map_.given : nullptr, err)) return *status;
    // Stays as constructed unless --calibration names a file. Records from
    // --calibration-occurrences or --calibration-values travel in map_ instead.
    Calibration calibration;
    if (calibration_->count() > 0) {
      // The first call is made for its exception alone and its result is dropped: a threshold it
      // cannot take ends the run here, before the calibration file is read.
      try {
        // The omission threshold needs the threshold's text as a decimal.
        analysis::CalibrationValuesLeftOut(settings_.thresholdText, 0);
        calibration = analysis::ReadCalibrationValues(calibrationPath_);
      } catch (const Error& failure) {
        err << kProgram << failure.what() << "\n";
        return kNotDone;
      }
    }
    if (fromMap_) return RunFromMap(settings_, calibration, map_, out, err, showProgress);
    return RunSingle(settings_, calibration, out, err, showProgress);
  }

 private:
  // The options of a run from a map, which the map's tables replace.
  void ReadMapRun() {
    // The map yields both tables, so giving either file as well would leave two sources for the
    // same numbers.
    for (const CLI::Option* inPlace : {presences_, areas_}) {
      if (inPlace->count() > 0) {
        throw cli::BadCommandLine{"option " + inPlace->get_name() + " cannot be used with --model and --occurrences"};
      }
    }
    // Test records come as places (--occurrences) or as values already read from the map
    // (--test-values). The two branches require the one in use together with --model and --out.
    if (testValues_->count() > 0) {
      if (shared_.occurrencesOption->count() > 0) {
        throw cli::BadCommandLine{"give --occurrences or --test-values, not both"};
      }
      if (calibrationOccurrences_->count() > 0) {
        throw cli::BadCommandLine{"--test-values goes with --calibration-values, not --calibration-occurrences"};
      }
      cli::RequireGiven({model_, testValues_, out_});
    } else {
      cli::RequireGiven({model_, shared_.occurrencesOption, out_});
    }
    // A copy, so that map_ holds all that RunFromMap needs. ToPrepareOptions builds the whole
    // prepare object from it, so classValues has to be set afterwards or it would be overwritten.
    map_.given = shared_.map;
    map_.prepare = ToPrepareOptions(map_.given);
    // The omission threshold is told in the map's values too.
    if (calibration_->count() > 0 || calibrationOccurrences_->count() > 0 || calibrationValues_->count() > 0) {
      map_.prepare.classValues = true;
    }
  }

  // --plot and the picture's size and resolution.
  void ReadPlot() {
    // Read before the size and the resolution, which test settings_.plot to see whether there is a
    // picture to apply to.
    if (shared_.plotOption->count() > 0) {
      if (shared_.plot.empty()) throw cli::BadCommandLine{"option --plot needs a value"};
      if (!plot::IsPictureFile(shared_.plot)) {
        throw cli::BadCommandLine{"--plot needs a file name ending in .svg or .png, not '" + Excerpt(shared_.plot) +
                                  "'"};
      }
      settings_.plot = shared_.plot;
    }
    if (plotSize_->count() > 0) {
      if (!settings_.plot) throw cli::BadCommandLine{"--plot-size needs --plot"};
      // Width and height are set only when both parts are in range, so the defaults 1600 and 700
      // are replaced together or not at all.
      const auto size = ParsePlotSize(plotSizeText_);
      if (!size) {
        throw cli::BadCommandLine{
            "--plot-size needs a width from 600 to 6000 and a height from 400 to 6000 such as "
            "1600x700, not '" +
            Excerpt(plotSizeText_) + "'"};
      }
      settings_.plotWidth = size->first;
      settings_.plotHeight = size->second;
    }
    if (plotDpi_->count() > 0) {
      if (!settings_.plot) throw cli::BadCommandLine{"--plot-dpi needs --plot"};
      const auto dpi = cli::ParseWhole<int>(plotDpiText_, 1, 10000);
      if (!dpi) {
        throw cli::BadCommandLine{"--plot-dpi needs a whole number of dots per inch from 1 to 10000, not '" +
                                  Excerpt(plotDpiText_) + "'"};
      }
      settings_.plotDotsPerInch = *dpi;
    }
  }

  // Owned by the caller and used again in Run(), so it must outlive this command.
  RunProgramOptions& shared_;
  BatchSettings settings_;
  // Apart from settings_.store, whose empty state means that no store was named.
  std::string storePath_;
  std::string plotSizeText_;
  std::string plotDpiText_;
  std::string calibrationPath_;
  bool fromMap_ = false;  // with --model
  // Filled in two steps: the parser writes the calibration and value file names, then ReadMapRun
  // sets `given` and `prepare`. A run from tables leaves those two alone.
  MapRun map_;
  // These pointers come from the parser and are not deleted here. They are kept for count(), which
  // tells an option that was left out from one given with its default value.
  CLI::Option* presences_ = nullptr;
  CLI::Option* areas_ = nullptr;
  CLI::Option* out_ = nullptr;
  CLI::Option* store_ = nullptr;
  CLI::Option* model_ = nullptr;
  CLI::Option* plotSize_ = nullptr;
  CLI::Option* plotDpi_ = nullptr;
  CLI::Option* calibration_ = nullptr;
  CLI::Option* calibrationOccurrences_ = nullptr;
  CLI::Option* testValues_ = nullptr;
  CLI::Option* calibrationValues_ = nullptr;
};

}  // namespace

// The command keeps a reference to `shared` and pointers to the parser's options, so both must
// outlive it. Being on the heap, it keeps the address the parser writes to when the returned
// pointer is moved.
std::unique_ptr<cli::Command> MakeRunCommand(cli::Parser& parser, RunProgramOptions& shared) {
  return std::make_unique<RunCommand>(parser, shared);
}

}  // namespace tallyfold::batch
