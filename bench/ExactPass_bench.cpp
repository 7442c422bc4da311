// One bootstrap pass of the exact engine against one of the memory engine,
// on one thread, at K = 10^3 to 10^8 classes: 1000 presence points, 500 drawn
// a pass from the same generator, threshold 0.95.
//
//   exact_pass_bench [--benchmark_repetitions=9 --benchmark_report_aggregates_only=true]
//                    [--benchmark_filter=Exact]
//
// The exact pass is the engine's own: the draws, their rows (ExactSampler)
// and the figures (ExactPassFigures); the memory pass is ComputePass. The
// 10^8-class tables take about 0.8 GB (exact) and 2 GB (memory).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "InputPair.h"
#include "analysis/ExactPass.h"
#include "analysis/MemoryEngine.h"
#include "analysis/MemoryPass.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RandomGenerator.h"

namespace {

namespace analysis = tallyfold::analysis;

constexpr int kPoints = 1000;
constexpr int kDrawn = 500;
constexpr double kThreshold = 0.95;

// K classes from the highest down with 1000 to 5000 cells each; the points'
// classes favour the high end, as a good model's do.
std::vector<std::uint64_t> CellsPerClass(std::int64_t classes) {
  tallyfold::bench::SplitMix random(20261222);
  std::vector<std::uint64_t> cells(static_cast<std::size_t>(classes));
  for (std::uint64_t& c : cells) c = 1000 + random.Next() % 4000;
  return cells;
}

std::vector<std::uint32_t> PointRows(std::int64_t classes) {
  tallyfold::bench::SplitMix random(7);
  std::vector<std::uint32_t> rows;
  for (int p = 0; p < kPoints; ++p) {
    const auto c =
        1 + static_cast<std::int64_t>(std::floor(static_cast<double>(classes - 1) * std::sqrt(random.Uniform())));
    rows.push_back(static_cast<std::uint32_t>(classes - c));
  }
  return rows;
}

void Exact(benchmark::State& state) {
  const std::int64_t classes = state.range(0);
  analysis::ExactTable table;
  {
    const std::vector<std::uint64_t> cells = CellsPerClass(classes);
    table.cells.resize(cells.size());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) table.cells[i] = sum += cells[i];
    table.nextAbove.assign(cells.size(), true);
  }
  analysis::ExactSampler sampler(PointRows(classes), static_cast<std::uint32_t>(classes));
  const analysis::ExactThreshold t = analysis::ThresholdOf(kThreshold);
  std::vector<std::int32_t> draws(kDrawn);
  analysis::RandomGenerator generator(7);
  for (auto _ : state) {
    generator.Reseed();
    analysis::RandomGenerator random = generator;
    for (std::int32_t& draw : draws) draw = analysis::DrawnPoint(random.Next(), kPoints) - 1;
    const analysis::ExactFigures figures = analysis::ExactPassFigures(table, sampler.Of(draws), kDrawn, t);
    benchmark::DoNotOptimize(figures.ratio);
  }
}

void Memory(benchmark::State& state) {
  const std::int64_t classes = state.range(0);
  analysis::MemoryEngine::Curve curve;
  {
    const std::vector<std::uint64_t> cells = CellsPerClass(classes);
    double total = 0;
    for (const std::uint64_t c : cells) total += static_cast<double>(c);
    curve.classIds.reserve(cells.size() + 1);
    curve.x.reserve(cells.size() + 1);
    curve.classIds.push_back(classes + 1);
    curve.x.push_back(0);
    double atOrAbove = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      atOrAbove += static_cast<double>(cells[i]);
      curve.classIds.push_back(classes - static_cast<std::int64_t>(i));
      curve.x.push_back(atOrAbove / total);
    }
    curve.totalPixels = total;
  }
  for (const std::uint32_t row : PointRows(classes)) curve.pointRow.push_back(static_cast<std::int32_t>(row) + 1);
  const std::vector<double> quotients = analysis::SensitivityTable(kPoints, kDrawn);
  const analysis::PassInputs inputs{curve, kPoints, kDrawn, quotients};
  analysis::PassScratch scratch(curve);
  analysis::PassJob job;
  job.iteration = 1;
  job.threshold = kThreshold;
  analysis::RandomGenerator generator(7);
  for (auto _ : state) {
    generator.Reseed();
    job.random = generator;
    analysis::ComputePass(inputs, job, scratch);
    benchmark::DoNotOptimize(job.result.modelArea);
  }
}

}  // namespace

BENCHMARK(Exact)->RangeMultiplier(10)->Range(1000, 100'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memory)->RangeMultiplier(10)->Range(1000, 100'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
