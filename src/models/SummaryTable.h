#pragma once

// The summary table of a many-model run: a CSV file with a header line, then
// one line per model and threshold, in manifest order and, within a model, in
// the order the thresholds were given. Lines end in LF. Numbers are written
// as in the results files; the fields of a model that failed are empty but
// for its name, threshold, seed, status and settings.
//
// The settings columns make lines comparable: a line is only joined with, or
// kept in place of, lines of the same settings. `percent`, `iterations`,
// `base_seed` (the run's --seed, or "entropy" when it was drawn) and
// `thresholds` (the run's list, joined by ';') are the run's; `map_options`
// are the map settings of the line's model (empty for class tables).
// The omission fields are empty where no calibration records were given;
// the threshold's value is the map's own value at its class for a map (the
// lower end of a --decimals or --bins class), the class itself otherwise.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/RunRecord.h"

namespace tallyfold::models {

inline constexpr const char* kSummaryHeader =
    "name,threshold,points,classes,passes,pass0_model_area,pass0_random_area,pass0_ratio,"
    "mean_ratio,median_ratio,ratio_q2.5,ratio_q97.5,share_at_most_1,"
    "omission_threshold_value,omission_threshold_class,omission_rate,full_auc,seed,status,"
    "percent,iterations,base_seed,thresholds,map_options";
inline constexpr std::size_t kSummaryFields = 24;
inline constexpr std::size_t kNameField = 0;
inline constexpr std::size_t kThresholdField = 1;
inline constexpr std::size_t kRatioField = 7;  // pass 0's
inline constexpr std::size_t kLowQuantileField = 10;
inline constexpr std::size_t kHighQuantileField = 11;
inline constexpr std::size_t kSeedField = 17;
inline constexpr std::size_t kStatusField = 18;
// The run's settings, then the line's own.
inline constexpr std::size_t kRunSettingsFields[] = {19, 20, 21, 22};
inline constexpr std::size_t kMapOptionsField = 23;
inline constexpr const char* kDoneStatus = "done";

struct SummarySettings {
  std::string percent;
  std::string iterations;
  std::string baseSeed;  // a whole number, or "entropy"
  std::string thresholds;
};

// The option each run setting comes from, in kRunSettingsFields' order.
inline constexpr const char* kRunSettingsOptions[] = {"--percent", "--iterations", "--seed", "--threshold"};

// The fields of one line. `threshold` is its number text; `status` is
// kDoneStatus for a run that is done.
std::vector<std::string> SummaryFields(const std::string& name, const std::string& threshold, std::uint64_t seed,
                                       const std::string& status, const analysis::RunRecord& record,
                                       const SummarySettings& settings, const std::string& mapOptions);

// "--iterations 50" for the run setting `field` (of kRunSettingsFields) of a
// line; "no --seed" for a drawn seed.
std::string SettingAsOption(std::size_t field, const std::string& value);

// One CSV line with its LF: a field holding a comma, a quote or a line break
// is quoted, its quotes doubled and its line breaks made blanks.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace tallyfold::models
