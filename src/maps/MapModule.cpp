/*
 * Runs the preparation behind an unmangled entry point and catches whatever it throws, so the
 * caller gets an exception pointer instead.
 */
#include "maps/MapModule.h"

extern "C" __attribute__((visibility("default"))) void tallyfold_prepare_inputs(
    const tallyfold::maps::PrepareOptions* options, const tallyfold::maps::MapProgress* progress,
    tallyfold::maps::Preparation* result, std::exception_ptr* failure) {
  try {
    *result = tallyfold::maps::PrepareInputsWithGdal(*options, *progress);
  } catch (...) {
    *failure = std::current_exception();
  }
}
