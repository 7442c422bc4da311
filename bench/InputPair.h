#pragma once

// Input pairs of a given size for timing runs: K classes 0..K-1 with a few
// thousand map cells each, and N presence points whose classes favour the high
// end (density rising linearly with the class). A fixed seed gives the same
// files on every machine.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tallyfold::bench {

class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

struct InputPair {
  std::filesystem::path presences;
  std::filesystem::path areas;
};

inline InputPair WriteInputPair(const std::filesystem::path& folder, int points, int classes,
                                std::uint64_t seed = 20261222) {
  SplitMix random(seed);
  InputPair pair{folder / ("presences-" + std::to_string(points) + ".csv"),
                 folder / ("areas-" + std::to_string(classes) + ".csv")};
  std::ofstream areas(pair.areas, std::ios::binary);
  areas << "Class,Pixels\r\n";
  for (int c = 0; c < classes; ++c) {
    areas << c << "," << 1000 + static_cast<int>(random.Next() % 4000) << "\r\n";
  }
  std::ofstream presences(pair.presences, std::ios::binary);
  presences << "Id,Class\r\n";
  for (int p = 1; p <= points; ++p) {
    const int c = static_cast<int>(std::floor(classes * std::sqrt(random.Uniform())));
    presences << p << "," << (c < classes ? c : classes - 1) << "\r\n";
  }
  return pair;
}

}  // namespace tallyfold::bench
