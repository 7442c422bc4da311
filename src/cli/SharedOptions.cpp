/*
 * Registers the options that several commands share and turns their texts into checked choices.
 * Each Add function binds the fields of a caller's struct to the parser, the parse fills them, and
 * only then can the matching reader or FirstGiven look at them. The structs must therefore stay in
 * place until the parse is over. The stored option pointers tell an option left out from one
 * given, which the text alone cannot always do.
 */
#include "cli/SharedOptions.h"

#include <CLI/CLI.hpp>

#include "cli/CommandLine.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"

namespace tallyfold::cli {

// An option left out keeps the default text its field already holds.
void AddNumberOptions(Parser& parser, NumberOptions& numbers) {
  parser.Value("--percent", numbers.percent);
  parser.Value("--iterations", numbers.iterations);
  parser.Value("--threshold", numbers.threshold);
}

void AddEngineOptions(Parser& parser, EngineOptions& options) {
  options.engineOption = parser.Value("--engine", options.engine);
  options.threadsOption = parser.Value("--threads", options.threads);
  options.seedOption = parser.Value("--seed", options.seed);
}

// Looks only at the sign and the digits, not at whether the text is a number. " -5" is refused
// because its first non-blank is a minus and it has a nonzero digit; "10" and blank text give no
// message.
std::optional<std::string> NegativeIterations(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] != '-') return std::nullopt;
  // "-0" is no pass fewer than "0".
  if (text.find_first_of("123456789") == std::string_view::npos) return std::nullopt;
  return "--iterations needs a whole number from 0, not '" + Excerpt(text) + "'";
}

// AddEngineOptions must have run on these options first, as the three pointers are null until then
// and are followed here without a test.
EngineChoice ReadEngineOptions(const EngineOptions& options, bool storeNamed) {
  EngineChoice choice;
  if (options.engineOption->count() > 0) {
    if (options.engine != "memory" && options.engine != "exact" && options.engine != "store") {
      throw BadCommandLine{"--engine takes memory, exact or store, not '" + Excerpt(options.engine) + "'"};
    }
    // Only "memory" and "exact" get this far, so the text goes into the message without Excerpt.
    if (options.engine != "store" && storeNamed) {
      throw BadCommandLine{"--store keeps the store engine's tables: it cannot go with --engine " + options.engine};
    }
  }
  // The working store is the store engine's: naming one chooses it.
  choice.storeEngine = options.engine == "store" || storeNamed;
  // Never true together with storeEngine, because "exact" with a named store was refused above.
  // Both false means the memory engine.
  choice.exactEngine = options.engine == "exact";
  if (options.threadsOption->count() > 0) {
    choice.threads = ParseWhole<unsigned>(options.threads, 1, 1024);
    if (!choice.threads) {
      throw BadCommandLine{"--threads needs a whole number from 1 to 1024, not '" + Excerpt(options.threads) + "'"};
    }
    // Tested after the range, so "--threads 0" with a named store is told about the range. It also
    // holds when the store engine was chosen by the store's name alone, without --engine.
    if (choice.storeEngine) {
      throw BadCommandLine{"--threads sets the memory engine's threads: the store engine runs on one"};
    }
  }
  if (options.seedOption->count() > 0) {
    choice.seed = ParseWhole<std::uint64_t>(options.seed);
    // Asks whether a value was read, not whether it is zero: "--seed 0" is accepted and stays
    // distinct from no seed.
    if (!choice.seed) {
      throw BadCommandLine{"--seed needs a whole number from 0 to 18446744073709551615, not '" + Excerpt(options.seed) +
                           "'"};
    }
  }
  return choice;
}

// Assigning the list replaces any earlier one. An option added to the parser but left out of this
// list would go unseen by FirstGiven.
void AddMapOptions(Parser& parser, MapOptions& options) {
  options.given = {parser.Value("--band", options.band),
                   parser.Value("--x-column", options.xColumn),
                   parser.Value("--y-column", options.yColumn),
                   parser.Value("--occurrences-crs", options.crs),
                   parser.Value("--left-out", options.leftOut),
                   parser.Value("--classes-out", options.classesOut),
                   parser.Value("--decimals", options.decimals),
                   parser.Value("--bins", options.bins),
                   parser.Flag("--skip-bad-records", options.skipBadRecords),
                   parser.Flag("--strict", options.strict),
                   parser.Flag("--one-per-cell", options.onePerCell)};
}

// Goes by the order of the list in AddMapOptions: with "--strict --band 2" it returns --band. The
// list is empty before AddMapOptions, which gives null.
const CLI::Option* FirstGiven(const MapOptions& options) {
  for (const CLI::Option* option : options.given) {
    if (option->count() > 0) return option;
  }
  return nullptr;
}

// The default shown for --band repeats MapOptions::band, so the two must change together.
const char* const kMapOptionsUsage =
    R"(  --band N            band of the map to read (default 1)
  --x-column NAME     header of the records' x (longitude) column (default: the
                      first of longitude, lon, long, x, decimalLongitude that
                      the header has, in this order, in any case)
  --y-column NAME     header of the y (latitude) column (default: the first of
                      latitude, lat, y, decimalLatitude, in the same way)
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

}  // namespace tallyfold::cli
