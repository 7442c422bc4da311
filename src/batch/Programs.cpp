// The batch programs' tables of commands.
#include <memory>

#include "batch/BatchRun.h"
#include "batch/Commands.h"
#include "batch/ManifestBatch.h"
#include "batch/PrepareRun.h"
#include "cli/CommandLine.h"

namespace tallyfold::batch {

// The options that both commands use are registered once, into one shared object, and each command
// adds its own when it is made. The parser and the shared object are declared before the commands,
// so they are destroyed after them.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  cli::Parser parser;
  RunProgramOptions shared;
  cli::AddNumberOptions(parser, shared.numbers);
  cli::AddEngineOptions(parser, shared.engine);
  cli::AddMapOptions(parser, shared.map);
  shared.occurrencesOption = parser.Value("--occurrences", shared.map.occurrences);
  shared.coordinatesOption = parser.OptionalValue("--coordinates", shared.coordinates);
  shared.plotOption = parser.OptionalValue("--plot", shared.plot);
  const auto manifest = MakeManifestCommand(parser, shared);
  const auto run = MakeRunCommand(parser, shared);
  return cli::RunCommands("tallyfold-run", parser, args, {manifest.get(), run.get()}, out, err);
}

// The command is made before RunCommands gets the arguments, because making it is what registers
// its options with the parser.
int RunPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  cli::Parser parser;
  const auto prepare = MakePrepareCommand(parser);
  return cli::RunCommands("tallyfold-prepare", parser, args, {prepare.get()}, out, err);
}

// The table holds one command whose Chosen returns true, so the arguments need no word that names
// it.
int RunMergeBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  cli::Parser parser;
  const auto merge = MakeMergeCommand(parser);
  return cli::RunCommands("tallyfold-merge-summaries", parser, args, {merge.get()}, out, err);
}

}  // namespace tallyfold::batch
