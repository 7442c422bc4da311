/*
 * Builds the fields of one summary line for a model at a threshold, and writes lists of fields as
 * CSV. SummaryFields puts each value at a fixed index, so the column order lives in those indexes
 * and a value that was not computed stays an empty field. SettingAsOption goes the other way for
 * the run settings, from a stored field back to command-line wording. CsvLine knows nothing of the
 * columns and quotes whatever fields it is given. No state is kept between calls.
 */
#include "models/SummaryTable.h"

#include <iterator>

#include "analysis/RatioSummary.h"
#include "common/NumberForms.h"

namespace tallyfold::models {

namespace {

// The threshold list as the option takes it.
std::string Join(std::string text) {
  // "0.05;0.1" becomes "0.05,0.1"; the text is a copy, so the stored field keeps its semicolons.
  for (char& c : text) {
    if (c == ';') c = ',';
  }
  return text;
}

}  // namespace

std::vector<std::string> SummaryFields(const std::string& name, const std::string& threshold, std::uint64_t seed,
                                       const std::string& status, const analysis::RunRecord& record,
                                       const SummarySettings& settings, const std::string& mapOptions) {
  std::vector<std::string> fields(kSummaryFields);
  fields[kNameField] = name;
  fields[kThresholdField] = threshold;
  fields[kSeedField] = std::to_string(seed);
  fields[kStatusField] = status;
  fields[kRunSettingsFields[0]] = settings.percent;
  fields[kRunSettingsFields[1]] = settings.iterations;
  fields[kRunSettingsFields[2]] = settings.baseSeed;
  fields[kRunSettingsFields[3]] = settings.thresholds;
  fields[kMapOptionsField] = mapOptions;
  // Any other status leaves the figures empty, and the record is not read.
  if (status != kDoneStatus) return fields;

  const analysis::RatioSummary summary = analysis::Summarize(record);
  fields[2] = NumberText(record.points);
  fields[3] = NumberText(record.classes);
  fields[4] = NumberText(summary.passes);
  if (record.firstPass) {
    fields[5] = NumberText(record.firstPass->modelArea);
    fields[6] = NumberText(record.firstPass->randomArea);
  }
  if (summary.firstRatio) fields[7] = NumberText(*summary.firstRatio);
  // With no bootstrap passes these five fields stay empty, so a missing result cannot be read as a
  // 0.
  if (summary.bootstrapPasses > 0) {
    fields[8] = NumberText(summary.mean);
    fields[9] = NumberText(summary.median);
    fields[10] = NumberText(summary.lowQuantile);
    fields[11] = NumberText(summary.highQuantile);
    fields[12] = NumberText(summary.pValue);
  }
  if (summary.omission) {
    if (const auto& omission = *summary.omission; omission.thresholdValue) {
      // The map's own text for the threshold is preferred; without one, fields 13 and 14 hold the
      // same number. The rate below is written even when there is no threshold value.
      fields[13] = omission.thresholdMapText.empty() ? NumberText(*omission.thresholdValue) : omission.thresholdMapText;
      fields[14] = NumberText(*omission.thresholdValue);
    }
    fields[15] = NumberText(summary.omission->rate);
  }
  if (summary.fullArea) fields[16] = NumberText(*summary.fullArea);
  return fields;
}

std::string SettingAsOption(std::size_t field, const std::string& value) {
  for (std::size_t i = 0; i < std::size(kRunSettingsFields); ++i) {
    if (kRunSettingsFields[i] != field) continue;
    // An "entropy" seed is shown as the absence of the option, not as a value for it.
    if (field == kRunSettingsFields[2] && value == "entropy") return "no --seed";
    return std::string(kRunSettingsOptions[i]) + " " + (field == kRunSettingsFields[3] ? Join(value) : value);
  }
  return value;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& field = fields[i];
    // Blanks at either end are quoted too: a reader drops them from a bare field.
    const bool edgeBlank = !field.empty() && (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' ||
                                              field.back() == '\t');
    // A bare field is copied as it is; a,"b" is written as "a,""b""".
    if (!edgeBlank && field.find_first_of(",\"\r\n") == std::string::npos) {
      line += field;
      continue;
    }
    line += '"';
    for (const char c : field) {
      if (c == '"') {
        line += "\"\"";
      } else {
        // A line break becomes a blank, so a record always takes one line; CR LF gives two blanks.
        line += (c == '\r' || c == '\n') ? ' ' : c;
      }
    }
    line += '"';
  }
  return line + "\n";
}

}  // namespace tallyfold::models
