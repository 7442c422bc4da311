#pragma once

// What every program's command line does alike, over CLI11: --version gives
// the program's name and the project's version, --help and --version exit 0,
// a bad command line exits 2 after saying what is wrong, and a failure that
// escapes the program is reported and exits 1.

#include <functional>
#include <optional>

namespace CLI {
class App;
}

namespace tallyfold::cli {

inline constexpr int kBadCommandLine = 2;

// Adds --version, which prints "<app's name> <version>".
void AddVersion(CLI::App& app);

// Parses the arguments into `app`'s options. Returns the exit status when the
// command line is answered already (--help, --version, or a bad command line,
// reported on standard error), nothing when the program is to go on.
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// Runs `body`, the program, and returns its exit status; a failure that
// escapes it is written to standard error after `program`'s name and gives 1.
int GuardedMain(const char* program, const std::function<int()>& body);

}  // namespace tallyfold::cli
