#pragma once

// The options several commands take, each added to a parser here and read
// here, once for every program that takes it.
//
// To add an option that more than one command takes: a field in one of these
// structs (or a new struct with its own Add... and Read...), its line in
// Add..., its check in Read..., its usage line where the commands' usages are.
// An option of one command only goes into that command's file, added through
// the same Parser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class Option;
}

namespace tallyfold::cli {

class Parser;

// --percent, --iterations and --threshold: the texts of the window's number
// boxes, checked later as the window checks them.
struct NumberOptions {
  std::string percent = "50";
  std::string iterations = "1000";
  std::string threshold = "0.95";
};

void AddNumberOptions(Parser& parser, NumberOptions& numbers);

// The window takes a negative iteration count as no bootstrap pass; the
// programs refuse it. The refusal, for a count the field check let through.
std::optional<std::string> NegativeIterations(std::string_view text);

// --engine, --threads and --seed as given.
struct EngineOptions {
  std::string engine;
  std::string threads;
  std::string seed;
  const CLI::Option* engineOption = nullptr;
  const CLI::Option* threadsOption = nullptr;
  const CLI::Option* seedOption = nullptr;
};

void AddEngineOptions(Parser& parser, EngineOptions& options);

// What they choose.
struct EngineChoice {
  bool storeEngine = false;  // the memory engine is the default
  bool exactEngine = false;
  std::optional<unsigned> threads;  // none: the program's default
  std::optional<std::uint64_t> seed;
};

// Throws BadCommandLine for an engine other than memory, exact or store, threads
// that are not a whole number from 1 to 1024 or go with the store engine, and
// a seed that is not a whole 64-bit number. `storeNamed`: a working store is
// named, which chooses the store engine and cannot go with --engine memory or
// exact.
EngineChoice ReadEngineOptions(const EngineOptions& options, bool storeNamed = false);

// The map options as given (--model and --occurrences are the commands' own).
struct MapOptions {
  std::string model;
  std::string occurrences;
  std::string band = "1";
  std::string xColumn;
  std::string yColumn;
  std::string crs;
  std::string leftOut;
  std::string classesOut;
  std::string decimals;
  std::string bins;
  bool skipBadRecords = false;
  bool strict = false;
  bool onePerCell = false;
  std::vector<const CLI::Option*> given;  // each map option, to tell which were given
};

void AddMapOptions(Parser& parser, MapOptions& options);

// The first map option on the command line; none when none is.
const CLI::Option* FirstGiven(const MapOptions& options);

// The usage lines of the map options.
extern const char* const kMapOptionsUsage;

}  // namespace tallyfold::cli
