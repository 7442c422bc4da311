#pragma once

// The batch program's many-model form and the shard merger, as functions of
// their arguments and output streams returning the exit status.
//
//   tallyfold-run --manifest FILE --out-dir DIR [--summary FILE] [--percent P]
//                 [--iterations N] [--threshold T[,T...]] [--coordinates]
//                 [--seed S] [--jobs N] [--shard i/n] [--occurrences FILE]
//
//   tallyfold-merge-summaries --manifest FILE --out FILE SUMMARY...
//
// Exit status: 0 when every model is done at every threshold, 1 when a model
// failed or the run was refused, 2 for a bad command line.

#include <ostream>
#include <string>
#include <vector>

namespace tallyfold::batch {

// Whether `args` ask for the many-model form.
bool WantsManifest(const std::vector<std::string>& args);

// `progress`: whether a progress line may be drawn on `err`.
int RunManifestBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

int RunMergeBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tallyfold::batch
