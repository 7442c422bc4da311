#pragma once

// The batch programs' commands (cli/Command.h has the table and the rule).

#include <memory>
#include <string>

#include "cli/Command.h"
#include "cli/SharedOptions.h"

namespace tallyfold::batch {

// What both of tallyfold-run's commands take: added once, in Programs.cpp.
struct RunProgramOptions {
  cli::NumberOptions numbers;
  cli::EngineOptions engine;
  cli::MapOptions map;  // --occurrences too
  // A file for a single run, a flag for a manifest run.
  std::string coordinates;
  std::string plot;
  const CLI::Option* coordinatesOption = nullptr;
  const CLI::Option* plotOption = nullptr;
  const CLI::Option* occurrencesOption = nullptr;
};

std::unique_ptr<cli::Command> MakeRunCommand(cli::Parser& parser, RunProgramOptions& shared);
std::unique_ptr<cli::Command> MakeManifestCommand(cli::Parser& parser, RunProgramOptions& shared);
std::unique_ptr<cli::Command> MakePrepareCommand(cli::Parser& parser);
std::unique_ptr<cli::Command> MakeMergeCommand(cli::Parser& parser);

}  // namespace tallyfold::batch
