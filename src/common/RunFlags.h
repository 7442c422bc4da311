#pragma once

#include <cstdint>

namespace tallyfold {

// The flags and counts a run's steps hand each other: set by the imports, the
// renumbering and the compaction, read and cleared by the run driver. All
// counts start at 0 and all flags false.
struct RunFlags {
  std::int32_t presenceCount = 0;  // points of the last complete presences import
  bool fileMissing = false;        // an input file was not there
  bool inputsValid = false;        // the checks before the run passed
  // The pass being computed; after a run, the passes it ran.
  std::int32_t currentIteration = 0;
  bool runFailed = false;  // a step failed and has shown why
};

}  // namespace tallyfold
