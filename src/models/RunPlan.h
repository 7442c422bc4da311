#pragma once

// The planning of a many-models run: what is in the output folder before it
// begins, and what of it is kept, removed or refuses the run.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "models/ManyModelsParts.h"

namespace tallyfold::models::many {

// What the run finds in the folder before it begins: per model and threshold
// the line of a run that is kept (resuming), and the files of publications a
// kill cut short, removed before anything runs.
struct Plan {
  std::vector<std::vector<std::optional<Line>>> kept;
  std::size_t keptCount = 0;
  std::vector<std::filesystem::path> leftovers;
  // Resuming over an earlier summary, which the new one replaces once whole.
  bool replaceSummary = false;
};

// Looks at every file the run would write. Without resuming, any there
// refuses the run; resuming, a model run whose results file is there is kept
// when its line says it is done with the same settings and its other files
// are there too, and the files of a publication a kill cut short (its line
// published, its results file not) are left over. Everything else there
// refuses the run: throws Error with the first faults, one a line.
Plan PlanRuns(const RunShared& shared, const std::filesystem::path& summary);

}  // namespace tallyfold::models::many
