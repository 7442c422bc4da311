#include "analysis/RandomGenerator.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace tallyfold::analysis {

namespace {

// splitmix64: spreads any 64-bit input over the whole state, so neighbouring
// clock readings or counters give unrelated streams.
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint64_t ClockNanoseconds() {
  using namespace std::chrono;
  const auto wall = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const auto steady = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<std::uint64_t>(wall) ^ Rotl(static_cast<std::uint64_t>(steady), 32);
}

// Two programs started in the same clock tick must not share a stream either:
// the reseed counter of a clock-seeded generator starts at a value of its own.
std::uint64_t InstanceSalt() {
  try {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: two processes at least differ in their ids.
    return static_cast<std::uint64_t>(getpid());
  }
}

void FillState(std::uint64_t (&state)[4], std::uint64_t base, std::uint64_t counter) {
  std::uint64_t mixBase = base;
  std::uint64_t mixCounter = counter;
  std::uint64_t salted = SplitMix(mixBase) ^ SplitMix(mixCounter);
  for (std::uint64_t& word : state) word = SplitMix(salted);
}

}  // namespace

RandomGenerator::RandomGenerator(std::optional<std::uint64_t> seed) : seed_(seed) {
  if (!seed_) reseeds_ = InstanceSalt();
  FillState(state_, seed_ ? *seed_ : ClockNanoseconds(), reseeds_);
}

void RandomGenerator::Reseed() {
  ++reseeds_;
  FillState(state_, seed_ ? *seed_ : ClockNanoseconds(), reseeds_);
}

}  // namespace tallyfold::analysis
