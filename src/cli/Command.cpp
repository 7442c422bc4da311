/*
 * Drives a program's commands through one parse: the chosen command refuses the others' options,
 * checks its own and runs. The choice is worked out afresh at each use, since it depends on what
 * the parse left in the options.
 */
#include "cli/Command.h"

#include <exception>

#include <CLI/CLI.hpp>

namespace tallyfold::cli {

// Keeps the order of the Own calls, not that of the command line.
std::vector<const CLI::Option*> Command::Given() const {
  std::vector<const CLI::Option*> given;
  for (const CLI::Option* option : own_) {
    if (option->count() > 0) given.push_back(option);
  }
  return given;
}

void Command::Refuse(const CLI::Option& option) const {
  throw BadCommandLine{"unknown option '" + option.get_name() + "'"};
}

int RunCommands(std::string_view program, Parser& parser, const std::vector<std::string>& args,
                std::initializer_list<Command*> commands, std::ostream& out, std::ostream& err) {
  const auto chosen = [&]() -> Command& {
    for (Command* command : commands) {
      if (command->Chosen()) return *command;
    }
    // Needs a non-empty list, or there is no last command to fall back on.
    return **(commands.end() - 1);
  };
  const auto usage = [&] { return chosen().Usage(); };
  // The one guard: a failure reading the command line (a module that cannot
  // be loaded) or running the command is told after the program's name.
  try {
    if (const auto status = ReadCommandLine(program, usage, out, err, [&] {
          parser.Parse(args);
          Command& command = chosen();
          // Foreign options are refused before Read, so they are told ahead of a bad value.
          // BadCommandLine is no std::exception: ReadCommandLine answers it, the catch below would
          // not.
          for (const Command* other : commands) {
            if (other == &command) continue;
            const std::vector<const CLI::Option*> given = other->Given();
            if (!given.empty()) command.Refuse(*given.front());
          }
          command.Read();
        })) {
      return *status;
    }
    return chosen().Run(out, err);
  } catch (const std::exception& failure) {
    err << program << ": " << failure.what() << "\n";
    return kNotDone;
  }
}

}  // namespace tallyfold::cli
