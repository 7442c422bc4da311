#pragma once

// tallyfold-prepare: a map and its occurrence records into the two input
// files of a run, in the form the window reads.
//
//   tallyfold-prepare --model RASTER --occurrences FILE --presences-out FILE
//                     --areas-out FILE [map options]
//
// `args` are the arguments after the program's name. Reports go to `err`, the
// usage (on --help) and the counts of a finished preparation to `out`. Returns
// 0 when both files are written, 1 when the preparation failed (nothing is
// left half-written), 2 for a bad command line. No existing file is ever
// written to.

#include <ostream>
#include <string>
#include <vector>

namespace tallyfold::batch {

int RunPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tallyfold::batch
