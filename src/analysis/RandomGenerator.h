#pragma once

#include <cstdint>
#include <optional>

namespace tallyfold::analysis {

// Uniform numbers in [0, 1), single precision, re-seeded at the top of every
// pass. Each re-seed mixes a counter into the seed, so two passes never repeat
// each other's draws when the clock has not moved between them. With a fixed
// seed, the clock is left out and a run is reproducible.
class RandomGenerator {
 public:
  explicit RandomGenerator(std::optional<std::uint64_t> seed = std::nullopt);

  void Reseed();
  // Never 1.
  float Next();

 private:
  std::optional<std::uint64_t> seed_;
  std::uint64_t reseeds_ = 0;
  std::uint64_t state_[4] = {};
};

}  // namespace tallyfold::analysis
