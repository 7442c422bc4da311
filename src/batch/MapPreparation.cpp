#include "batch/MapPreparation.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <CLI/CLI.hpp>

#include "common/Error.h"
#include "maps/TableFiles.h"

namespace tallyfold::batch {

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";

std::optional<long long> ParseWhole(const std::string& text) {
  long long value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (text.empty() || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

long long WholeOption(const std::string& name, const std::string& text, long long lowest, long long highest) {
  const auto value = ParseWhole(text);
  if (!value || *value < lowest || *value > highest) {
    throw BadMapOption{name + " needs a whole number from " + std::to_string(lowest) + " to " +
                       std::to_string(highest) + ", not '" + Excerpt(text) + "'"};
  }
  return *value;
}

}  // namespace

const std::vector<std::string> kMapValueOptions = {
    "--model",           "--occurrences", "--band",        "--x-column", "--y-column",
    "--occurrences-crs", "--left-out",    "--classes-out", "--decimals", "--bins"};

const char* const kMapOptionsUsage =
    R"(  --band N            band of the map to read (default 1)
  --x-column NAME     header of the records' x (longitude) column (default: the
                      first of longitude, lon, long, x, decimalLongitude)
  --y-column NAME     header of the y (latitude) column (default: the first of
                      latitude, lat, y, decimalLatitude)
  --occurrences-crs CRS
                      reference system of the records' coordinates, such as
                      EPSG:4326 (default: the map's own)
  --skip-bad-records  pass over records whose coordinate is empty or not a
                      number (default: such a record is an error)
  --left-out FILE     list the records left out, with the reason, in FILE
  --strict            fail when any record falls outside the map or on a cell
                      without a value
  --one-per-cell      keep only the first record in each map cell
  --classes-out FILE  write the value behind every class to FILE
  --decimals D        class = value x 10^D rounded to a whole number (0 to 15)
  --bins N            class = one of N equal-width bins from the smallest to the
                      largest map value
  Classes: a whole-number map's values are its classes; a floating map's
  distinct values are ranked 1, 2, ... in ascending order, which keeps the exact
  curve. A record on a cell edge takes the cell to its right and below.
)";

void AddMapOptions(CLI::App& app, MapSettings& settings) {
  app.add_option("--band", settings.band);
  app.add_option("--x-column", settings.xColumn);
  app.add_option("--y-column", settings.yColumn);
  app.add_option("--occurrences-crs", settings.crs);
  app.add_option("--left-out", settings.leftOut);
  app.add_option("--classes-out", settings.classesOut);
  app.add_option("--decimals", settings.decimals);
  app.add_option("--bins", settings.bins);
  app.add_flag("--skip-bad-records", settings.skipBadRecords);
  app.add_flag("--strict", settings.strict);
  app.add_flag("--one-per-cell", settings.onePerCell);
}

maps::PrepareOptions ToPrepareOptions(const MapSettings& settings) {
  maps::PrepareOptions options;
  options.model = settings.model;
  options.occurrences = settings.occurrences;
  options.band = static_cast<int>(WholeOption("--band", settings.band, 1, std::numeric_limits<int>::max()));
  options.columns = {settings.xColumn, settings.yColumn, settings.skipBadRecords};
  if (!settings.crs.empty()) options.occurrencesCrs = settings.crs;
  if (!settings.decimals.empty())
    options.decimals = static_cast<int>(WholeOption("--decimals", settings.decimals, 0, 15));
  if (!settings.bins.empty()) {
    options.bins =
        static_cast<std::int32_t>(WholeOption("--bins", settings.bins, 1, std::numeric_limits<std::int32_t>::max()));
  }
  if (options.decimals && options.bins) throw BadMapOption{"--decimals and --bins cannot be used together"};
  options.onePerCell = settings.onePerCell;
  options.classValues = !settings.classesOut.empty();
  return options;
}

std::optional<maps::Preparation> PrepareFromMap(const MapSettings& settings, const maps::PrepareOptions& options,
                                                std::ostream& err, bool showProgress) {
  int shown = -1;
  maps::MapProgress progress;
  if (showProgress) {
    progress = [&](double share) {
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
  if (preparation.sharedCell > 0) {
    err << preparation.sharedCell << of
        << "share a cell with an earlier record; with --one-per-cell they are left out\n";
  }
  if (!settings.leftOut.empty()) maps::WriteLeftOut(settings.leftOut, preparation);
  if (!settings.classesOut.empty()) maps::WriteClassValues(settings.classesOut, preparation);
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
  out << "Records left out: " << preparation.records - preparation.Used() << "\n";
}

}  // namespace tallyfold::batch
