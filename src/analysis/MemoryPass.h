#pragma once

// One pass of the memory engine, on whichever thread computes it: the draws
// from the generator seeded for the pass, the curve's counts, the partial
// areas and, when coordinates are saved, the pass's block as text.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "analysis/MemoryEngine.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/RandomGenerator.h"
#include "analysis/ResultOutputs.h"

namespace tallyfold::analysis {

// What a pass is given, and what comes back.
struct PassJob {
  std::int32_t iteration = 0;
  RandomGenerator ordered;  // the run's generator before this pass was ordered
  bool allPoints = false;   // pass 0: every point once
  RandomGenerator random;   // as re-seeded for this pass, before its draws
  double threshold = 0;
  bool keepWalk = false;            // pass 0's walk and whole curve are wanted (its record)
  bool formatBlock = false;         // the coordinates block is built with the pass
  std::vector<std::int32_t> draws;  // point indices from 0, in draw order
  PartialAreaResult result;
  std::vector<Point> curve;  // pass 0's whole curve
  CoordinatesBlock block;
  std::exception_ptr failure;
};

// What stays the same for every pass of a run.
struct PassInputs {
  const MemoryEngine::Curve& curve;
  std::int32_t presenceCount = 0;
  std::int32_t sampleSize = 0;
  // The sensitivities of a bootstrap pass by count (0 to sampleSize), when
  // the sample is small enough for a table; empty otherwise.
  const std::vector<double>& quotients;
};

// A thread's own buffers: points per curve row, all 0 between passes (only
// the rows a pass touched are cleared after it); the threshold as the store's
// statements would compare it, kept while the threshold stays.
struct PassScratch {
  explicit PassScratch(const MemoryEngine::Curve& curve) : counts(curve.x.size() + 1, 0) {}
  std::vector<std::int32_t> counts;
  bool haveThreshold = false;
  double threshold = 0;
  double reaches = 0;
};

// The sensitivities of a run's bootstrap passes, formed once by the same
// division as each pass would form them.
std::vector<double> SensitivityTable(std::int32_t presenceCount, std::int32_t sampleSize);

// Computes the pass into job.result (and job.curve for pass 0, job.block when
// asked). Throws Error as the store engine's statements would fail.
void ComputePass(const PassInputs& inputs, PassJob& job, PassScratch& scratch);

}  // namespace tallyfold::analysis
