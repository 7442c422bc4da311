#pragma once

// The path tests before a run, in order; the first that fails refuses it:
// the input files exist and the output files do not, then each output file
// can be made as a new file of its own (a name that is no folder, in a folder
// that exists, and not the same file as the other output).

#include <optional>
#include <string>

#include "common/RunHost.h"

namespace tallyfold::checks {

struct InputPaths {
  std::string flName;
  std::string outFile;
  std::string thresholdName;
  bool saveChecked = false;
  std::string coorfile;
};

struct Refusal {
  std::string message;
  Box focus;
};

// No value: the run may go on. Throws Error when a path test itself fails.
std::optional<Refusal> CheckInputs(const InputPaths& paths);

}  // namespace tallyfold::checks
