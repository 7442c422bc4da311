#pragma once

// The summary table of a many-model run: a CSV file with a header line, then
// one line per model and threshold, in manifest order and, within a model, in
// the order the thresholds were given. Lines end in LF. Numbers are written
// as in the results files; the fields of a model that failed are empty but
// for its name, threshold, seed and status. The omission fields are empty
// where no calibration records were given.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/RunRecord.h"

namespace tallyfold::models {

inline constexpr const char* kSummaryHeader =
    "name,threshold,points,classes,passes,pass0_model_area,pass0_random_area,pass0_ratio,"
    "mean_ratio,median_ratio,ratio_q2.5,ratio_q97.5,share_at_most_1,"
    "omission_threshold_value,omission_rate,full_auc,seed,status";
inline constexpr std::size_t kSummaryFields = 18;
inline constexpr std::size_t kNameField = 0;
inline constexpr std::size_t kThresholdField = 1;
inline constexpr std::size_t kSeedField = 16;
inline constexpr std::size_t kStatusField = 17;
inline constexpr const char* kDoneStatus = "done";

// The fields of one line. `threshold` is its number text; `status` is
// kDoneStatus for a run that is done.
std::vector<std::string> SummaryFields(const std::string& name, const std::string& threshold, std::uint64_t seed,
                                       const std::string& status, const analysis::RunRecord& record);

// One CSV line with its LF: a field holding a comma, a quote or a line break
// is quoted, its quotes doubled and its line breaks made blanks.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace tallyfold::models
