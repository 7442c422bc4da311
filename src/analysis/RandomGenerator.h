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
  // Never 1. Inline: a pass takes thousands.
  float Next() {
    // xoshiro256**
    const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    // The top 24 bits fill a float's mantissa exactly: 0 to 1 - 2^-24, never 1.
    return static_cast<float>(result >> 40) * 0x1.0p-24f;
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::optional<std::uint64_t> seed_;
  std::uint64_t reseeds_ = 0;
  std::uint64_t state_[4] = {};
};

}  // namespace tallyfold::analysis
