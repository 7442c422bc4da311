#include "models/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tallyfold::models {

int CoresWithin(int affinity, const char* slurmCpusPerTask) {
  affinity = std::max(1, affinity);
  if (slurmCpusPerTask == nullptr) return affinity;
  const char* last = slurmCpusPerTask + std::strlen(slurmCpusPerTask);
  int cpus = 0;
  const auto [ptr, ec] = std::from_chars(slurmCpusPerTask, last, cpus);
  // A value that is not a plain whole number is not Slurm's: it is ignored.
  if (ec != std::errc() || ptr != last || cpus < 1) return affinity;
  return std::min(affinity, cpus);
}

int UsableCores() {
  int affinity = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    affinity = CPU_COUNT(&set);
  } else {
    affinity = static_cast<int>(std::thread::hardware_concurrency());
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
  return CoresWithin(affinity, std::getenv("SLURM_CPUS_PER_TASK"));
}

}  // namespace tallyfold::models
