// maps::PrepareInputs for the package: the package links GDAL itself (as R's
// own map packages do), so the preparation runs in place, with no module to
// load.

#include "maps/MapModule.h"

namespace tallyfold::maps {

Preparation PrepareInputs(const PrepareOptions& options, const MapProgress& progress) {
  return PrepareInputsWithGdal(options, progress);
}

}  // namespace tallyfold::maps
