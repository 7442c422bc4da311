#include "cli/CommandLine.h"

#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "common/Error.h"
#include "common/Version.h"

namespace tallyfold::cli {

Parser::Parser() : app_(std::make_unique<CLI::App>()) {
  app_->set_help_flag("-h,--help");
  app_->set_version_flag("--version", kVersion);
  // The arguments no option takes are refused in the programs' own words.
  app_->allow_extras();
}

// Defined here, where CLI::App is complete: the header only declares it, and unique_ptr needs the
// whole type to delete it.
Parser::~Parser() = default;

CLI::Option* Parser::Value(const std::string& name, std::string& target) {
  valueOptions_.push_back(name);
  return app_->add_option(name, target);
}

CLI::Option* Parser::Choice(const std::string& name, std::string& target) {
  valueOptions_.push_back(name);
  // CLI11 accepts the bare option and counts it; the name recorded above makes Parse refuse it
  // afterwards.
  return OptionalValue(name, target);
}

CLI::Option* Parser::OptionalValue(const std::string& name, std::string& target) {
  return app_->add_option(name, target)->expected(0, 1);
}

CLI::Option* Parser::Flag(const std::string& name, bool& target) { return app_->add_flag(name, target); }

CLI::Option* Parser::Rest(const std::string& name, std::vector<std::string>& target) {
  return app_->add_option(name, target);
}

void Parser::Parse(const std::vector<std::string>& args) {
  // CLI11 would take "--help=x" as --help.
  for (const std::string& arg : args) {
    for (const std::string_view flag : {"--help=", "--version="}) {
      if (arg.starts_with(flag)) {
        throw BadCommandLine{"option " + std::string(flag.substr(0, flag.size() - 1)) + " takes no value"};
      }
    }
  }
  // CLI11 takes the arguments last first. What it refuses is told after a
  // missing value, which explains it: CLI11 would call "--seed" at the end an
  // option given twice. The parse comes first all the same, so that the
  // options' counts tell which command's usage to show.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  std::exception_ptr refusal;
  try {
    app_->parse(reversed);
  } catch (const CLI::ArgumentMismatch& error) {
    const std::string message = error.what();
    refusal =
        std::make_exception_ptr(BadCommandLine{"option " + message.substr(0, message.find(':')) + " given twice"});
  } catch (const CLI::ParseError&) {
    refusal = std::current_exception();
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (const std::string& option : valueOptions_) {
      if (args[i] == option && (i + 1 == args.size() || args[i + 1].starts_with("--"))) {
        throw BadCommandLine{"option " + args[i] + " needs a value"};
      }
    }
  }
  if (refusal) std::rethrow_exception(refusal);
  const std::vector<std::string> extras = app_->remaining();
  if (extras.empty()) return;
  const std::string& first = extras.front();
  // "-x" is an option in every program; "-5" is a number out of place.
  if (first.size() > 1 && first[0] == '-' && !(first[1] >= '0' && first[1] <= '9') && first[1] != '.') {
    throw BadCommandLine{"unknown option '" + Excerpt(first.substr(0, first.find('='))) + "'"};
  }
  throw BadCommandLine{"unexpected argument '" + Excerpt(first) + "'"};
}

std::string TryHelp(std::string_view program) {
  return "Try '" + std::string(program) + " --help' for more information.\n";
}

void RequireGiven(std::initializer_list<const CLI::Option*> required) {
  for (const CLI::Option* option : required) {
    // The count decides, not the target's text, so a default value does not pass for a given
    // option. It means something only after the parse.
    if (option->count() == 0) throw BadCommandLine{"option " + option->get_name() + " is missing"};
  }
}

std::optional<int> ReadCommandLine(std::string_view program, const std::function<std::string_view()>& usage,
                                   std::ostream& out, std::ostream& err, const std::function<void()>& parse) {
  try {
    parse();
  } catch (const CLI::CallForHelp&) {
    out << usage();
    return kDone;
  } catch (const CLI::CallForVersion&) {
    out << program << " " << kVersion << "\n";
    return kDone;
  } catch (const CLI::ParseError& error) {
    err << program << ": " << error.what() << "\n" << TryHelp(program);
    return kBadCommandLine;
  } catch (const BadCommandLine& bad) {
    err << program << ": " << bad.message << "\n" << TryHelp(program);
    return kBadCommandLine;
  }
  return std::nullopt;
}

// The name is read at this call, so the app must have it already.
void AddVersion(CLI::App& app) { app.set_version_flag("--version", app.get_name() + " " + kVersion); }

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() prints help and version to standard output, errors to standard error.
    return app.exit(error) == 0 ? kDone : kBadCommandLine;
  }
  return std::nullopt;
}

int GuardedMain(std::string_view program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    std::cerr << program << ": " << failure.what() << "\n";
    return kNotDone;
  }
}

int ProgramMain(std::string_view program, int argc, char** argv, ProgramBody body) {
  // The first argument is the program's name and is skipped, so argc must be at least 1.
  return GuardedMain(program, [&] { return body({argv + 1, argv + argc}, std::cout, std::cerr); });
}

}  // namespace tallyfold::cli
