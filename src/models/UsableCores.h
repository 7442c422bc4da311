#pragma once

namespace tallyfold::models {

// The cores this process may run on: its CPU affinity, which a scheduler such
// as Slurm narrows to the job's share of the machine, or SLURM_CPUS_PER_TASK
// when that is set and smaller (a cluster that does not bind tasks to cores
// still tells them their share). At least 1.
int UsableCores();

// The rule itself: `affinity` cores, or `slurmCpusPerTask` (the variable's
// text, may be null) when it is a whole number from 1 to below `affinity`.
int CoresWithin(int affinity, const char* slurmCpusPerTask);

}  // namespace tallyfold::models
