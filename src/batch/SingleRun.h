#pragma once

// tallyfold-run's single run in its parts: the run on its engine
// (SingleRun.cpp), the refusals of its outputs before any file is made
// (OutputRefusals.cpp) and the run from a map (MapRun.cpp).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/BatchHost.h"
#include "batch/MapPreparation.h"
#include "maps/PrepareInputs.h"

namespace tallyfold::batch {

// Every message starts with the program's name.
inline constexpr const char* kProgram = "tallyfold-run: ";

// The calibration values of a run, when it has any.
using Calibration = std::optional<std::vector<std::int32_t>>;

// The run on its engine, on `prepared`'s tables when given, then its summary
// on `out` and its picture; the exit status.
int RunSingle(const BatchSettings& settings, const Calibration& calibration, std::ostream& out, std::ostream& err,
              bool showProgress, maps::Preparation* prepared = nullptr);

// Every output is tested before any file is made, the store included (the
// picture first, then the input checks of a run from files, then the files
// that exist); the exit status of a refusal. `map` for a map run.
std::optional<int> RefuseOutputs(const BatchSettings& settings, const MapSettings* map, std::ostream& err);

// Values in place of records: the files of --test-values and
// --calibration-values.
struct ValueFiles {
  std::string test;
  std::string calibration;
};

// A map run's options, read once from the command line.
struct MapRun {
  MapSettings given;             // as given: the lists to write, --strict
  maps::PrepareOptions prepare;  // the map and its records, as they are read
  ValueFiles values;             // in place of the records, when given
  std::string calibrationOccurrences;
};

// The map and its records prepared, then the run on the prepared tables: the
// same run, byte for byte, as on the files that tallyfold-prepare writes from
// the same inputs.
int RunFromMap(const BatchSettings& settings, Calibration calibration, const MapRun& map, std::ostream& out,
               std::ostream& err, bool showProgress);

}  // namespace tallyfold::batch
