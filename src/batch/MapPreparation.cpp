/*
 * Turns the textual map options into typed ones, runs the map reading with an optional progress
 * line, and reports what became of the records. PrepareFromMap takes the result of
 * ToPrepareOptions next to the raw settings, which still supply the list paths and --strict.
 * Unusable records come back as nullopt with the reason on the error stream, while stop requests
 * and failures of the reading pass through as exceptions.
 */
#include "batch/MapPreparation.h"

#include <cmath>
#include <limits>

#include "cli/CommandLine.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

// Returns to the start of the line and clears it, so a shorter text leaves no remains of a longer
// one.
constexpr const char* kEraseLine = "\r\x1b[K";

// Callers cast the result to a narrower type, which loses nothing as long as the limits they pass
// fit that type.
long long WholeOption(const std::string& name, const std::string& text, long long lowest, long long highest) {
  const auto value = cli::ParseWhole<long long>(text, lowest, highest);
  if (!value) {
    throw cli::BadCommandLine{name + " needs a whole number from " + std::to_string(lowest) + " to " +
                              std::to_string(highest) + ", not '" + Excerpt(text) + "'"};
  }
  return *value;
}

}  // namespace

maps::PrepareOptions ToPrepareOptions(const MapSettings& settings) {
  maps::PrepareOptions options;
  options.model = settings.model;
  options.occurrences = settings.occurrences;
  options.band = static_cast<int>(WholeOption("--band", settings.band, 1, std::numeric_limits<int>::max()));
  options.columns = {settings.xColumn, settings.yColumn, settings.skipBadRecords};
  if (!settings.crs.empty()) options.occurrencesCrs = settings.crs;
  // An empty text means the option was not given; the optional then stays unset, which the check
  // of --decimals against --bins relies on.
  if (!settings.decimals.empty())
    options.decimals = static_cast<int>(WholeOption("--decimals", settings.decimals, 0, 15));
  if (!settings.bins.empty()) {
    options.bins =
        static_cast<std::int32_t>(WholeOption("--bins", settings.bins, 1, std::numeric_limits<std::int32_t>::max()));
  }
  if (options.decimals && options.bins) throw cli::BadCommandLine{"--decimals and --bins cannot be used together"};
  options.onePerCell = settings.onePerCell;
  options.classValues = !settings.classesOut.empty();
  return options;
}

std::optional<maps::Preparation> PrepareFromMap(const MapSettings& settings, const maps::PrepareOptions& options,
                                                std::ostream& err, bool showProgress, const std::function<bool()>& stop,
                                                const std::function<void(const std::string&)>& written) {
  // -1 is no percentage, so the first call draws even 0 %, and a value of 0 or more later tells
  // that there is a line to erase.
  int shown = -1;
  maps::MapProgress progress;
  // A stop request alone also needs the callback, since that is where it is polled during the
  // read.
  if (showProgress || stop) {
    progress = [&](double share) {
      if (stop && stop()) throw StopRequest("The map " + settings.model + " was not read to its end: the run stops");
      if (!showProgress) return;
      // Rounding down and comparing limits redraws to changes of the whole percentage: shares
      // 0.431 and 0.437 both give 43, and the second prints nothing.
      const int percent = static_cast<int>(std::floor(share * 100));
      if (percent == shown) return;
      shown = percent;
      err << kEraseLine << "reading map: " << percent << " %" << std::flush;
    };
  }
  maps::Preparation preparation;
  try {
    preparation = maps::PrepareInputs(options, progress);
  } catch (...) {
    // Erased before rethrowing, so that a message printed afterwards starts on an empty line.
    if (shown >= 0) err << kEraseLine << std::flush;
    throw;
  }
  if (shown >= 0) err << kEraseLine << std::flush;

  const std::string of = " of " + std::to_string(preparation.records) + " occurrence records ";
  if (preparation.skipped > 0) {
    err << preparation.skipped << of << "have no readable coordinate; they are skipped\n";
  }
  if (preparation.offMap > 0) {
    err << preparation.offMap << of << "fall outside the map or on cells without a value; they are left out\n";
  }
  if (preparation.infinite > 0) {
    err << preparation.infinite
        << " cells of the map hold an infinite value, which is no suitability; they are left out "
        << "as cells without a value\n";
  }
  if (preparation.sharedCell > 0) {
    err << preparation.sharedCell << of
        << "share a cell with an earlier record; with --one-per-cell they are left out\n";
  }
  // Both lists are written before the two refusals below, so they exist for inspection even when
  // nullopt is returned.
  if (!settings.leftOut.empty()) {
    maps::WriteLeftOut(settings.leftOut, preparation, settings.occurrences, stop);
    if (written) written(settings.leftOut);
  }
  if (!settings.classesOut.empty()) {
    maps::WriteClassValues(settings.classesOut, preparation, stop);
    if (written) written(settings.classesOut);
  }
  // Only off-map records count here; records skipped for an unreadable coordinate do not trigger
  // --strict.
  if (settings.strict && preparation.offMap > 0) {
    err << "--strict: records outside the map or on cells without a value are not allowed; nothing more is done\n";
    return std::nullopt;
  }
  if (preparation.Used() == 0) {
    err << "No occurrence record of " << settings.occurrences
        << " lies on a map cell with a value; there is nothing to evaluate\n";
    return std::nullopt;
  }
  return preparation;
}

void PrintRecordCounts(const maps::Preparation& preparation, std::ostream& out) {
  out << "Occurrence records: " << preparation.records << "\n";
  out << "Records used: " << preparation.Used() << "\n";
  // Taken as a difference, so used and left out add up to the records whatever the reason for
  // leaving one out.
  out << "Records left out: " << preparation.records - preparation.Used() << "\n";
  if (preparation.infinite > 0) out << "Cells with an infinite value: " << preparation.infinite << "\n";
}

}  // namespace tallyfold::batch
