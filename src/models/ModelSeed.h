#pragma once

#include <cstdint>
#include <string_view>

namespace tallyfold::models {

// The seed of one model's draws, from the run's seed and the model's name
// alone: the same pair gives the same draws whatever the manifest's order, the
// number of jobs or the shard. The value is an ordinary --seed: a run of that
// model alone with it draws the same samples.
std::uint64_t ModelSeed(std::uint64_t runSeed, std::string_view name);

}  // namespace tallyfold::models
