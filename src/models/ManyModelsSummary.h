#pragma once

// The close of a many-models run: its failures told, the summary table put
// in place, the summary picture and the selection table drawn from it.

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "models/ExclusiveFile.h"
#include "models/ManyModelsParts.h"

namespace tallyfold::models::many {

struct RunCounts {
  std::size_t done = 0;
  std::size_t failed = 0;
};

// Counts the runs and tells `err` of each failed one; the runs a stop left
// unbegun are counted in one line.
RunCounts ReportFailures(const std::vector<ModelResult>& results, std::ostream& err);

// Closes `summary`, written at `file`, and, when it replaces an earlier one,
// renames it to `path`. `lineFailure`: why a line could not be written, if one
// could not. Whether the summary is whole and in place, after telling `err`
// why not.
bool CloseSummary(const std::string& lineFailure, ExclusiveFile& summary, bool replace,
                  const std::filesystem::path& file, const std::filesystem::path& path, std::ostream& err);

// Draws into a hidden file beside the picture and renames it into place (over
// an earlier run's when resuming). False after telling `err` why not.
bool DrawSummaryPicture(const ManyModelsSettings& settings, const std::vector<ModelResult>& results, std::ostream& err);

// Writes the selection table into its new file and names the selected lines
// on `out`; false after telling `err` why not.
bool WriteSelection(const RunShared& shared, const std::vector<ModelResult>& results, std::ostream& out,
                    std::ostream& err);

}  // namespace tallyfold::models::many
