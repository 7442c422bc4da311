#pragma once

// Reads back a coordinates file a run has written: one block per pass, each
// a header line and then the pass's partial curve from the crossing out to
// the whole map, as "pass,x, y " lines.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "analysis/PartialAreaResult.h"

namespace tallyfold::analysis {

// The curves of passes 1 and up, in pass order, at most `most` of them (the
// first ones). Throws Error naming the file when it cannot be read or a line
// is not a point line.
std::vector<std::vector<Point>> ReadBootstrapCurves(const std::filesystem::path& path, std::size_t most);

}  // namespace tallyfold::analysis
