#pragma once

// The path tests before a run, in order; the first that fails refuses it:
// the input files exist and the output files do not, then each output file
// can be made as a new file of its own (a name that is no folder, in a folder
// that exists, and not the same file as the other output).

#include <optional>
#include <string>
#include <string_view>

#include "common/RunHost.h"

namespace tallyfold::checks {

struct InputPaths {
  std::string flName;         // the presences file
  std::string outFile;        // the results file
  std::string thresholdName;  // the area-dependent file
  bool saveChecked = false;
  std::string coorfile;  // the coordinates file, with saveChecked
  // The run has its tables already (a map prepared for it): only the
  // outputs are tested, and the two input names are not read.
  bool tablesGiven = false;
};

struct Refusal {
  std::string message;
  Box focus;
};

// No value: the run may go on. Throws Error when a path test itself fails.
// A path of another system (see ForeignPathMessage) is refused first.
std::optional<Refusal> CheckInputs(const InputPaths& paths);

// Where "\\" is not this system's separator, a path that begins with a drive
// ("C:\...", "d:/...") or a network share ("\\server\...") would be taken
// as a file name of that spelling in the working folder: the message that
// says so. No value for any other path, and on a system of such paths.
std::optional<std::string> ForeignPathMessage(std::string_view path);

}  // namespace tallyfold::checks
