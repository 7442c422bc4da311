#pragma once

// The command layer every program goes through, over CLI11.
//
// Two styles of command line share it. The window, the store and icon makers
// and the benchmarks take CLI11's own wording (AddVersion, Parse). The batch
// programs word every refusal themselves (Parser, ReadCommandLine): a value
// option followed by another option or by nothing has no value, an option
// given twice and an argument no option takes are refused, and --help,
// --version and a bad command line are answered alike.
//
// Every main is ProgramMain: a failure that escapes a program is told after
// its name and ends it with kNotDone (cli/ExitStatus.h has the rule).

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tallyfold::cli {

// A refusal of the command line, in the program's words.
struct BadCommandLine {
  std::string message;
};

// One program's parser. Each option is added once, here: the parser knows
// from that which options take a value, and checks that each has one.
class Parser {
 public:
  Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  // "--name VALUE" and "--name=VALUE".
  CLI::Option* Value(const std::string& name, std::string& target);
  // The option that chooses a command: a value option, counted even when its
  // value is missing, so that the refusal shows the chosen command's usage.
  CLI::Option* Choice(const std::string& name, std::string& target);
  // A file for one command and a flag for another: the value may be left out.
  CLI::Option* OptionalValue(const std::string& name, std::string& target);
  CLI::Option* Flag(const std::string& name, bool& target);
  // The arguments no option takes, in order.
  CLI::Option* Rest(const std::string& name, std::vector<std::string>& target);

  // Throws BadCommandLine for a value option without its value (CLI11 would
  // take "--areas" in "--presences --areas A" as --presences' value), an
  // option given twice and the first argument left over; CLI::ParseError for
  // --help, --version and CLI11's own refusals.
  // "--help=x" and "--version=x" are refused. The first argument left over
  // is an unknown option when it starts with "-" and is no number.
  void Parse(const std::vector<std::string>& args);

 private:
  std::unique_ptr<CLI::App> app_;
  std::vector<std::string> valueOptions_;
};

// Throws BadCommandLine "option --name is missing" for the first of
// `required` not given.
void RequireGiven(std::initializer_list<const CLI::Option*> required);

// The line after a bad command line: "Try '<program> --help' for more
// information.", as GNU programs word it.
std::string TryHelp(std::string_view program);

// Runs `parse`. --help writes `usage()` and --version "<program> <version>"
// on `out`, and give kDone; a bad command line (CLI11's or BadCommandLine) is
// told on `err` in one line after "<program>: ", followed by TryHelp, and
// gives kBadCommandLine. Nothing when the program is to go on. `usage` is asked
// after the parse, so a program of several commands shows the chosen one's.
std::optional<int> ReadCommandLine(std::string_view program, const std::function<std::string_view()>& usage,
                                   std::ostream& out, std::ostream& err, const std::function<void()>& parse);

// The programs with CLI11's wording: adds --version, which prints
// "<app's name> <version>".
void AddVersion(CLI::App& app);

// Parses the arguments into `app`'s options. Returns the exit status when the
// command line is answered already (--help, --version, or a bad command line,
// reported on standard error), nothing when the program is to go on.
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// Every program's main: runs `body` and returns its exit status; a failure
// that escapes it is written to standard error after `program`'s name and
// gives kNotDone.
int GuardedMain(std::string_view program, const std::function<int()>& body);

// The batch programs' main: `body` takes the arguments after the program's
// name and the two output streams.
using ProgramBody = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ProgramMain(std::string_view program, int argc, char** argv, ProgramBody body);

}  // namespace tallyfold::cli
