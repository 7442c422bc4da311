#pragma once

// A program's commands. Each command is one file: it adds its own options to
// the program's one Parser, reads and checks them once the command line is
// parsed, and runs. A program's table lists its commands; the first whose
// option is given is chosen (tallyfold-run's manifest run by --manifest), the
// last is the program's default.
//
//   tallyfold-run              run (BatchRun.cpp), manifest run (ManifestBatch.cpp)
//   tallyfold-prepare          prepare (PrepareRun.cpp)
//   tallyfold-merge-summaries  merge (MergeRun.cpp)
//   tallyfold-mkstore          mkstore (tools/mkstore.cpp)
//   tallyfold-mkicon           mkicon (tools/mkicon.cpp)
//
// To add a command: a class of its own file with the functions below,
// and its line in the program's table. To add an option: see
// cli/SharedOptions.h.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace tallyfold::cli {

class Command {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // Whether the command line asks for this command (after the parse).
  [[nodiscard]] virtual bool Chosen() const = 0;
  // The text of --help and of a bad command line.
  [[nodiscard]] virtual std::string_view Usage() const = 0;
  // Its own options given (those it added through Own), when another command
  // is chosen: the first is refused, as the chosen command words it (by
  // default as an unknown option).
  [[nodiscard]] std::vector<const CLI::Option*> Given() const;
  virtual void Refuse(const CLI::Option& option) const;
  // Checks the values it took and those shared; throws BadCommandLine.
  virtual void Read() = 0;
  // The command, once the command line is read; the exit status.
  virtual int Run(std::ostream& out, std::ostream& err) = 0;

 protected:
  // Marks an option as this command's alone, in a program of several.
  CLI::Option* Own(CLI::Option* option) {
    own_.push_back(option);
    return option;
  }

 private:
  std::vector<const CLI::Option*> own_;
};

// Parses `args` with `parser`, into which every one of `commands` has added
// its options, chooses the first chosen (the last when none is), refuses
// the others' options, reads and runs it. Bad command lines are answered as
// ReadCommandLine answers them.
int RunCommands(std::string_view program, Parser& parser, const std::vector<std::string>& args,
                std::initializer_list<Command*> commands, std::ostream& out, std::ostream& err);

}  // namespace tallyfold::cli
