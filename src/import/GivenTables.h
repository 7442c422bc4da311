#pragma once

// Tables a run is given already read (a prepared map): what the reader
// refuses in a file is refused in them too, by every engine.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/InputRows.h"

namespace tallyfold::importer {

// `size` as a run's count; throws Error when a 32-bit whole number cannot
// hold it, naming `what` ("presence points").
std::int32_t CountOf(std::size_t size, const char* what);

// Throws Error naming the first row whose pixel count is negative or not a
// finite number, or when the rows are too many to count.
void CheckGivenAreas(const std::vector<AreaRow>& areas);

}  // namespace tallyfold::importer
