// One bootstrap pass of the memory engine on one thread against its floor.
//
// The floor is a minimal loop over the same arrays: the pass's draws from the
// same generator, one count per draw at the point's curve row, one walk down
// every row summing the counts, and for the rows with enough points to reach
// the threshold the sensitivity from the same table and the two area sums;
// then the touched counts back to 0. It keeps nothing and writes nothing; the pass
// does the same work and also finds the crossing and fills its result.
//
//   pass_floor_bench [--benchmark_repetitions=9 --benchmark_report_aggregates_only=true]
//
// Sizes (points, classes): (1000, 1000) and (1000, 100000), threshold 0.95,
// half the points drawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "InputPair.h"
#include "analysis/MemoryEngine.h"
#include "analysis/MemoryPass.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RandomGenerator.h"

namespace {

using tallyfold::analysis::MemoryEngine;

// A curve like the engine's: the origin row, then K classes from the highest
// down, each with a few thousand cells; points favour the high classes.
struct Fixture {
  Fixture(int points, int classes) {
    tallyfold::bench::SplitMix random(20261222);
    std::vector<double> pixels(static_cast<std::size_t>(classes));
    double total = 0;
    for (double& p : pixels) total += p = 1000 + static_cast<double>(random.Next() % 4000);
    curve.classIds.push_back(classes + 1);
    curve.x.push_back(0);
    double atOrAbove = 0;
    for (int c = classes; c >= 1; --c) {
      atOrAbove += pixels[static_cast<std::size_t>(c - 1)];
      curve.classIds.push_back(c);
      curve.x.push_back(atOrAbove / total);
    }
    for (int p = 0; p < points; ++p) {
      const int c = 1 + static_cast<int>(std::floor((classes - 1) * std::sqrt(random.Uniform())));
      curve.pointRow.push_back(classes - c + 1);
    }
    presenceCount = points;
    sampleSize = points / 2;
    quotients = tallyfold::analysis::SensitivityTable(presenceCount, sampleSize);
  }

  MemoryEngine::Curve curve;
  std::int32_t presenceCount = 0;
  std::int32_t sampleSize = 0;
  std::vector<double> quotients;
};

constexpr double kThreshold = 0.95;

void Floor(benchmark::State& state) {
  const Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::int32_t> counts(f.curve.x.size() + 1, 0);
  std::vector<std::int32_t> draws(static_cast<std::size_t>(f.sampleSize));
  tallyfold::analysis::RandomGenerator generator(7);
  for (auto _ : state) {
    generator.Reseed();
    tallyfold::analysis::RandomGenerator random = generator;
    for (std::int32_t& draw : draws) {
      draw = tallyfold::analysis::DrawnPoint(random.Next(), f.presenceCount) - 1;
      ++counts[static_cast<std::size_t>(f.curve.pointRow[static_cast<std::size_t>(draw)])];
    }
    const std::int32_t* c = counts.data();
    const double* x = f.curve.x.data();
    const double* table = f.quotients.data();
    const std::size_t rows = f.curve.x.size();
    const auto enough = static_cast<std::int64_t>(std::lower_bound(f.quotients.begin(), f.quotients.end(), kThreshold) -
                                                  f.quotients.begin());
    std::int64_t sum = 0;
    double modelArea = 0;
    double randomArea = 0;
    double xp = 0;
    double yp = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      sum += c[i];
      if (sum < enough) continue;
      const double yn = table[sum];
      tallyfold::analysis::AddSegment(modelArea, randomArea, xp, yp, x[i], yn);
      xp = x[i];
      yp = yn;
    }
    benchmark::DoNotOptimize(modelArea);
    benchmark::DoNotOptimize(randomArea);
    for (const std::int32_t draw : draws)
      counts[static_cast<std::size_t>(f.curve.pointRow[static_cast<std::size_t>(draw)])] = 0;
  }
}

void Pass(benchmark::State& state) {
  const Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const tallyfold::analysis::PassInputs inputs{f.curve, f.presenceCount, f.sampleSize, f.quotients};
  tallyfold::analysis::PassScratch scratch(f.curve);
  tallyfold::analysis::PassJob job;
  job.iteration = 1;
  job.threshold = kThreshold;
  tallyfold::analysis::RandomGenerator generator(7);
  for (auto _ : state) {
    generator.Reseed();
    job.random = generator;
    tallyfold::analysis::ComputePass(inputs, job, scratch);
    benchmark::DoNotOptimize(job.result.modelArea);
  }
}

}  // namespace

BENCHMARK(Floor)->Args({1000, 1000})->Args({1000, 100000})->Unit(benchmark::kMicrosecond);
BENCHMARK(Pass)->Args({1000, 1000})->Args({1000, 100000})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
