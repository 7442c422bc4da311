#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/OutputFile.h"
#include "analysis/RandomGenerator.h"

namespace tallyfold::analysis {

// The values one run carries between its steps; created when a run starts and
// dropped when it ends.
struct RunContext {
  std::string startTime;
  OutputFile resultsFile;
  OutputFile coordinatesFile;
  std::int32_t firstClassId = 0;
  std::int32_t lastClassId = 0;
  std::int32_t sampleSize = 0;
  bool isFirstPass = true;
  bool passesBegun = false;  // the pass loop has started: a failure is "at pass k"
  RandomGenerator random;
  // The end of a pass in both output files, in bytes (pass -1: none yet).
  struct PassEnd {
    std::int32_t pass = -1;
    std::int64_t results = 0;
    std::int64_t coordinates = 0;
  };
  PassEnd lastOnDisk;               // the last pass flushed onto the disk with both
  std::vector<PassEnd> sinceFlush;  // the passes handed whole to both since, in order
};

}  // namespace tallyfold::analysis
