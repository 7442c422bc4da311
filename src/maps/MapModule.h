#pragma once

// The map module: the part of the map reading that needs GDAL, built as a
// library of its own and loaded on the first map read. Loading GDAL and the
// libraries it pulls in costs a program tens of milliseconds at its start.

#include <exception>

#include "maps/PrepareInputs.h"

namespace tallyfold::maps {

// The preparation itself, in the module.
Preparation PrepareInputsWithGdal(const PrepareOptions& options, const MapProgress& progress);

// The module's one entry point, looked up by this name. A failure is handed
// back in `failure` rather than thrown across the library boundary.
using PrepareEntry = void (*)(const PrepareOptions* options, const MapProgress* progress, Preparation* result,
                              std::exception_ptr* failure);
inline constexpr const char* kPrepareEntryName = "tallyfold_prepare_inputs";

}  // namespace tallyfold::maps
