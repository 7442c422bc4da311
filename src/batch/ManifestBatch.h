#pragma once

// The batch program's many-model form (tallyfold-run's command chosen by
// --manifest, through RunBatch) and the shard merger, as a function of its
// arguments and output streams returning the exit status.
//
//   tallyfold-run --manifest FILE --out-dir DIR [--summary FILE] [--percent P]
//                 [--iterations N] [--threshold T[,T...]] [--coordinates]
//                 [--seed S] [--jobs N] [--shard i/n] [--occurrences FILE]
//                 [--selection FILE [--omission-threshold E[,E...]]
//                  [--selection-order O] [--significance P] [--tolerance T]
//                  [--delta-aicc D]] [--progress-lines]
//
//   tallyfold-merge-summaries --manifest FILE --out FILE [--summary-plot FILE
//                             [--summary-plot-order O]] SUMMARY...
//
// Exit status: 0 when every model is done at every threshold, 1 when a model
// failed or the run was refused, 2 for a bad command line.

#include <ostream>
#include <string>
#include <vector>

#include "plot/PictureModule.h"

namespace tallyfold::batch {

// The summary lines as the rows of their picture, in manifest order or by
// pass 0's ratio (highest first, failed runs last); with several thresholds
// a row is named with its threshold.
std::vector<plot::SummaryRow> PictureRows(const std::vector<std::vector<std::string>>& lines, bool byRatio,
                                          bool severalThresholds);

int RunMergeBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tallyfold::batch
