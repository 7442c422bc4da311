/*
 * Guards tables handed over in memory: CountOf bounds a size before narrowing it, and
 * CheckGivenAreas applies that bound, then tests the rows in order up to the first bad pixel
 * count.
 */
#include "import/GivenTables.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::importer {

std::int32_t CountOf(std::size_t size, const char* what) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error(std::string("The ") + what + " are more than a 32-bit whole number can count");
  }
  return static_cast<std::int32_t>(size);
}

void CheckGivenAreas(const std::vector<AreaRow>& areas) {
  // Called for its throw alone; an empty table passes.
  CountOf(areas.size(), "class lines");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const double pixels = areas[i].noOfPixel;
    // NaN < 0 is false, so the sign test alone would let NaN through.
    if (!std::isfinite(pixels) || pixels < 0) {
      throw Error("Row " + NumberText(static_cast<std::int64_t>(i) + 1) + " of the area table",
                  std::isfinite(pixels) ? "the pixel count " + NumberText(pixels) + " is negative"
                                        : std::string("the pixel count is not a finite number"));
    }
  }
}

}  // namespace tallyfold::importer
