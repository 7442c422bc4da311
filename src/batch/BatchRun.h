#pragma once

// The batch program: one run of the driver with no window, for scripts,
// pipelines and machines without a display.
//
//   tallyfold-run --presences FILE --areas FILE --out FILE [--percent P]
//                 [--iterations N] [--threshold T] [--coordinates FILE]
//                 [--seed S] [--engine memory|exact|store] [--threads N]
//                 [--store FILE] [--plot FILE [--plot-size WxH]]
//
// `args` are the arguments after the program's name. Messages the window would
// show in a box go to `err`, one per line; the usage (on --help) and the
// summary of a finished run go to `out`. Returns the exit status: 0 when the
// run is done, 1 when it was refused, met a missing file or failed, 2 for a bad
// command line. Progress is shown only when `err` is the standard error of a
// terminal.

#include <ostream>
#include <string>
#include <vector>

namespace tallyfold::batch {

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tallyfold::batch
