#pragma once

namespace tallyfold::models {

// The cores this process may run on: its CPU affinity, which a scheduler such
// as Slurm narrows to the job's share of the machine. At least 1.
int UsableCores();

}  // namespace tallyfold::models
