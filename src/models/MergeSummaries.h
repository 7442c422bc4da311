#pragma once

// Joins the summary tables of a manifest's shards into one, in manifest
// order: the same bytes as the summary of one run over the whole manifest.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tallyfold::models {

// Reads `shards` (summary tables written by the runner), checks them against
// the manifest's names and writes `out`, which must not exist. Refused, with
// the file and line named on `err`: a file that is no summary table, a model
// the manifest does not list, a model and threshold found twice, models whose
// thresholds differ, and manifest models found in no shard. Returns 0 when
// every line says done, 1 otherwise (failed models are named on `err`).
// `out` is written under a hidden temporary name beside it and renamed into
// place whole: it holds the whole table or does not exist. When `stop` says
// so, between two shards or two blocks of the table, the merge ends with
// StopRequest and leaves nothing. `draw`, when given, is handed the joined
// lines once `out` is written (for the summary's picture).
using SummaryLines = std::vector<std::vector<std::string>>;
int MergeSummaries(const std::filesystem::path& manifest, const std::vector<std::filesystem::path>& shards,
                   const std::filesystem::path& out, std::ostream& err, const std::function<bool()>& stop = {},
                   const std::function<void(const SummaryLines&)>& draw = {});

}  // namespace tallyfold::models
