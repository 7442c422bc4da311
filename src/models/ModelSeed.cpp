#include "models/ModelSeed.h"

namespace tallyfold::models {

namespace {

// SplitMix64's finaliser: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t ModelSeed(std::uint64_t runSeed, std::string_view name) {
  // FNV-1a over the name's bytes: fixed by the bytes, not by the platform.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return Mix(Mix(runSeed + 0x9E3779B97F4A7C15ull) ^ hash);
}

}  // namespace tallyfold::models
