#include "cli/CommandLine.h"

#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "common/Version.h"

namespace tallyfold::cli {

void AddVersion(CLI::App& app) { app.set_version_flag("--version", app.get_name() + " " + kVersion); }

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() prints help and version to standard output, errors to standard error.
    return app.exit(error) == 0 ? 0 : kBadCommandLine;
  }
  return std::nullopt;
}

int GuardedMain(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    std::cerr << program << ": " << failure.what() << "\n";
    return 1;
  }
}

}  // namespace tallyfold::cli
