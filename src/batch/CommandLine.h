#pragma once

// The command-line rules tallyfold-run, tallyfold-prepare and
// tallyfold-merge-summaries share over CLI11: options with a missing value,
// an option given twice and arguments CLI11 could not place are refused in
// the programs' own words, and --help, --version and a bad command line are
// answered alike.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace tallyfold::batch {

inline constexpr int kBadCommandLine = 2;

struct BadCommandLine {
  std::string message;
};

// CLI11 would take "--areas" in "--presences --areas A" as the value of
// --presences; a value option followed by another option, or by nothing, has
// none. Throws BadCommandLine for the first such argument.
void RequireValues(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions);

// How a program words the first argument CLI11 could not place.
struct ExtrasWording {
  std::string_view optionPrefix = "--";  // what makes it an unknown option
};

// Parses `args` into `app`, which allows extras; throws BadCommandLine for an
// option given twice and for the first argument left over.
void ParseLastFirst(CLI::App& app, const std::vector<std::string>& args, ExtrasWording wording = {});

// Runs `parse`. --help writes `usage` and --version "<program> <version>" on
// `out`, and give 0; a bad command line (CLI11's, BadCommandLine or
// BadMapOption) is told on `err` after "<program>: ", followed by `usage`, and
// gives kBadCommandLine. Nothing when the program is to go on.
std::optional<int> ReadCommandLine(std::string_view program, std::string_view usage, std::ostream& out,
                                   std::ostream& err, const std::function<void()>& parse);

}  // namespace tallyfold::batch
