/*
 * Merges shard summaries in stages: ReadShards reads and checks the tables, SortByModel files
 * their lines under the manifest's models, CheckEveryModelThere looks for gaps, and only then does
 * MergeSummaries write. Fields stay text from reading to writing; numbers are parsed only to check
 * them, so the merge cannot reformat one. Refusals are thrown as Error and become one message and
 * a return of 1 in MergeSummaries.
 */
#include "models/MergeSummaries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/Error.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/SummaryTable.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNamesShown = 10;

// `where` travels with the fields because sorting by model breaks up the files' order, and later
// messages still have to name the source line.
struct Line {
  std::vector<std::string> fields;
  std::string where;  // "file line n"
};

// Whether `text` is a finite number as the summary writes them.
bool IsNumber(std::string_view text) {
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  // `ptr == last` refuses trailing text: "1.5x" parses as 1.5 but stops at the x. from_chars also
  // accepts "inf" and "nan", which isfinite turns away.
  return !text.empty() && ec == std::errc() && ptr == last && std::isfinite(value);
}

// Digits alone, so a sign, a point or empty text fails. The limit of 18 digits keeps an accepted
// count within a signed 64-bit integer.
bool IsCount(std::string_view text) {
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number fields of a line: counts that are whole and not negative, the
// others numbers, all of them there on a done line (but for the bootstrap's,
// which a run without bootstrap passes leaves empty, and the omission's and
// full area's, there only when calibration records were given). Throws Error naming
// the field.
void CheckNumbers(const std::vector<std::string>& fields, const std::string& where) {
  // Entry i - 2 names field i, so the list has to follow the order of the columns from field 2 on.
  // Field 7, for example, is entry 5, pass0_ratio, the last one a done line must have.
  static const char* const kNames[] = {"points",           "classes",           "passes",
                                       "pass0_model_area", "pass0_random_area", "pass0_ratio",
                                       "mean_ratio",       "median_ratio",      "ratio_q2.5",
                                       "ratio_q97.5",      "share_at_most_1",   "omission_threshold_value",
                                       "omission_rate",    "full_auc"};
  const bool done = fields[kStatusField] == kDoneStatus;
  for (std::size_t i = 2; i < kSeedField; ++i) {
    const std::string& field = fields[i];
    const bool count = i <= 4;
    const bool needed = done && i <= 7;
    // A needed field that is empty goes on to the check below, where both IsCount and IsNumber
    // refuse empty text.
    if (field.empty() && !needed) continue;
    if (count ? !IsCount(field) : !IsNumber(field)) {
      throw Error(where + ": the " + kNames[i - 2] + " field '" + Excerpt(field) + "' is not " +
                  (count ? "a whole number of at least 0" : "a number"));
    }
  }
  // A 64-bit seed can run to 20 digits, such as 18446744073709551615, more than IsCount takes,
  // hence the second test.
  if (!IsCount(fields[kSeedField]) && !(fields[kSeedField].size() <= 20 && IsNumber(fields[kSeedField]))) {
    throw Error(where + ": the seed field '" + Excerpt(fields[kSeedField]) + "' is not a whole number");
  }
}

std::vector<Line> ReadSummary(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("Cannot read the summary " + file.string(), "no such file or no permission");
  std::vector<Line> lines;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    // The file is read in binary, so the \r of a Windows line end is still there and would make
    // the header comparison fail.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string where = file.string() + " line " + std::to_string(number);
    if (number == 1) {
      if (text != kSummaryHeader) throw Error(where + ": not the header of a summary table of tallyfold-run");
      continue;
    }
    // Blank lines are skipped but already counted, so the line numbers in messages match the file.
    if (text.empty()) continue;
    std::vector<std::string> fields;
    try {
      fields = SplitCsvLine(text);
    } catch (const Error& bad) {
      throw Error(where + ": " + bad.what());
    }
    // Has to come before CheckNumbers, which indexes the fields without a bounds check.
    if (fields.size() != kSummaryFields) {
      throw Error(where + ": " + std::to_string(fields.size()) + " fields where a summary line has " +
                  std::to_string(kSummaryFields));
    }
    CheckNumbers(fields, where);
    lines.push_back({std::move(fields), where});
  }
  // A file of no bytes leaves `number` at 0. A header alone is accepted and gives no lines.
  if (number == 0) throw Error(file.string() + " line 1: the file is empty, not a summary table");
  return lines;
}

// Every shard's lines, refused unless all were run with the settings of the
// first line read.
std::vector<std::vector<Line>> ReadShards(const std::vector<fs::path>& shards, const std::function<bool()>& stop) {
  const Line* reference = nullptr;
  std::vector<std::vector<Line>> read;
  read.reserve(shards.size());
  for (const fs::path& shard : shards) {
    if (stop && stop()) throw StopRequest("The merge stops");
    read.push_back(ReadSummary(shard));
    for (const Line& line : read.back()) {
      if (reference == nullptr) {
        // The pointer stays valid while `read` grows: moving an inner vector keeps its elements
        // where they are, and no inner vector is changed once it is in `read`.
        reference = &line;
        continue;
      }
      for (const std::size_t field : kRunSettingsFields) {
        // Settings are compared as text, so 50 and 50.0 count as different.
        if (line.fields[field] == reference->fields[field]) continue;
        const bool sameFile = line.where.substr(0, line.where.rfind(" line ")) ==
                              reference->where.substr(0, reference->where.rfind(" line "));
        throw Error(line.where + ": " + (sameFile ? "this line" : "the shard " + shard.string()) + " was run with " +
                    SettingAsOption(field, line.fields[field]) + ", " + reference->where + " with " +
                    SettingAsOption(field, reference->fields[field]) + ": only runs with the same settings are joined");
      }
    }
  }
  return read;
}

// The lines by the manifest's order of models; a model not in the manifest,
// or one threshold twice, is refused.
std::vector<std::vector<Line>> SortByModel(std::vector<std::vector<Line>> read, const Manifest& manifest) {
  std::map<std::string, std::size_t> position;
  // `row.index` has to be the row's place in manifest.rows: it picks the slot in byModel, and the
  // later checks read manifest.rows[i] for byModel[i].
  for (const ManifestRow& row : manifest.rows) position.emplace(row.name, row.index);
  std::vector<std::vector<Line>> byModel(manifest.rows.size());
  for (std::vector<Line>& lines : read) {
    for (Line& line : lines) {
      const std::string& name = line.fields[kNameField];
      const auto found = position.find(name);
      if (found == position.end()) {
        throw Error(line.where + ": the model '" + name + "' is not in " + manifest.file.string());
      }
      for (const Line& earlier : byModel[found->second]) {
        if (earlier.fields[kThresholdField] == line.fields[kThresholdField]) {
          throw Error(line.where + ": the model '" + name + "' at threshold " + line.fields[kThresholdField] +
                      " is already on " + earlier.where);
        }
      }
      // `name` refers into `line`, so the move comes after its last use. A model's lines keep the
      // order in which they were read.
      byModel[found->second].push_back(std::move(line));
    }
  }
  return byModel;
}

std::vector<std::string> ThresholdsOf(const std::vector<Line>& lines) {
  std::vector<std::string> thresholds;
  thresholds.reserve(lines.size());
  for (const Line& line : lines) thresholds.push_back(line.fields[kThresholdField]);
  return thresholds;
}

// Where and how `lines`, the lines of the model `name`, miss the thresholds
// `wanted` that `beside` has.
std::string ThresholdFault(const std::vector<Line>& lines, const std::string& name,
                           const std::vector<std::string>& wanted, const std::string& beside) {
  const std::vector<std::string> has = ThresholdsOf(lines);
  const auto in = [](const std::vector<std::string>& list, const std::string& threshold) {
    return std::find(list.begin(), list.end(), threshold) != list.end();
  };
  const auto lacking = std::find_if(wanted.begin(), wanted.end(), [&](const auto& t) { return !in(has, t); });
  if (lacking != wanted.end()) {
    return lines.front().where + ": the model '" + name + "' has no line at threshold " + *lacking + ", which " +
           beside + " has: is a line missing?";
  }
  const auto extra = std::find_if(lines.begin(), lines.end(),
                                  [&](const Line& line) { return !in(wanted, line.fields[kThresholdField]); });
  if (extra != lines.end()) {
    return extra->where + ": the model '" + name + "' at threshold " + extra->fields[kThresholdField] + ": " + beside +
           " has no line at this threshold";
  }
  // Needs no test of its own: SortByModel has refused duplicates, so two unequal lists that hold
  // the same thresholds can differ only in order.
  return lines.front().where + ": the model '" + name + "' has its thresholds in another order than " + beside;
}

// Every model at the same thresholds. The thresholds most models have are
// the run's (a line taken out leaves one model short, so on a tie the longer
// list): a model with other thresholds is named with the line or threshold
// it lacks or has in excess, beside a model that has the run's.
void CheckSameThresholds(const std::vector<std::vector<Line>>& byModel, const Manifest& manifest) {
  std::map<std::vector<std::string>, std::pair<std::size_t, std::size_t>> kinds;  // count, first model
  for (std::size_t i = 0; i < byModel.size(); ++i) {
    if (byModel[i].empty()) continue;
    // try_emplace leaves an existing entry alone, so each kind keeps its first model and only its
    // count goes up.
    ++kinds.try_emplace(ThresholdsOf(byModel[i]), 0, i).first->second.first;
  }
  if (kinds.size() <= 1) return;
  // The "smallest" kind has the most models, then the longer list, then the earlier first model.
  // Take model A at 0.9 and 0.95 and model B at 0.9 alone: both counts are 1, A's list is longer,
  // so B is reported as lacking 0.95.
  const auto run = std::min_element(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
    if (a.second.first != b.second.first) return a.second.first > b.second.first;
    if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
    return a.second.second < b.second.second;
  });
  const std::vector<std::string>& wanted = run->first;
  const std::size_t model = run->second.second;
  // The search needs no end test: with two kinds or more, some model with lines has a list other
  // than `wanted`.
  std::size_t odd = 0;
  while (byModel[odd].empty() || ThresholdsOf(byModel[odd]) == wanted) ++odd;
  throw Error(ThresholdFault(byModel[odd], manifest.rows[odd].name, wanted,
                             "the model '" + manifest.rows[model].name + "' on " + byModel[model].front().where));
}

// Every model there, each at the same thresholds. A missing model is told
// with the shards read and where in them it would stand: after and before
// its neighbours in manifest order that the shards do hold.
void CheckEveryModelThere(const std::vector<std::vector<Line>>& byModel, const Manifest& manifest,
                          const std::vector<fs::path>& shards) {
  // Models without lines are passed over in this check, so one that is absent altogether is left
  // for the search below.
  CheckSameThresholds(byModel, manifest);
  std::string missing;
  std::size_t missingCount = 0;
  std::size_t first = byModel.size();
  for (std::size_t i = 0; i < byModel.size(); ++i) {
    if (!byModel[i].empty()) continue;
    if (first == byModel.size()) first = i;
    if (++missingCount <= kMaxNamesShown) missing += (missing.empty() ? "" : ", ") + manifest.rows[i].name;
  }
  if (missingCount == 0) return;
  // With 13 models missing, ten names are listed and "and 3 more" follows.
  if (missingCount > kMaxNamesShown) missing += " and " + std::to_string(missingCount - kMaxNamesShown) + " more";
  std::string read;
  for (const fs::path& shard : shards) read += (read.empty() ? "" : ", ") + shard.string();
  // Walks from `from` to the nearest model with lines, and names its last line going back, its
  // first going forward. The index is signed so that stepping down from 0 gives -1 and ends the
  // loop.
  const auto neighbour = [&](std::size_t from, int step) -> std::string {
    for (auto i = static_cast<std::ptrdiff_t>(from) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(byModel.size());
         i += step) {
      const auto& lines = byModel[static_cast<std::size_t>(i)];
      if (!lines.empty())
        return "the model '" + manifest.rows[static_cast<std::size_t>(i)].name + "' (" +
               (step < 0 ? lines.back() : lines.front()).where + ")";
    }
    return "";
  };
  const std::string after = neighbour(first, -1);
  const std::string before = neighbour(first, +1);
  // Stays empty when the shards hold no lines at all; the message then says "in one of them".
  std::string place;
  if (!after.empty()) place += " after " + after;
  if (!before.empty()) place += std::string(after.empty() ? "" : " and") + " before " + before;
  throw Error("No shard summary has the model" + std::string(missingCount > 1 ? "s " : " ") + missing + " of " +
              manifest.file.string() + " (the shards read: " + read + "; '" + manifest.rows[first].name + "', line " +
              std::to_string(manifest.rows[first].line) + " of the manifest, would stand" +
              (place.empty() ? std::string(" in one of them") : place) + "): is a shard missing?");
}

}  // namespace

int MergeSummaries(const fs::path& manifestFile, const std::vector<fs::path>& shards, const fs::path& out,
                   std::ostream& err, const std::function<bool()>& stop,
                   const std::function<void(const SummaryLines&)>& draw) {
  try {
    const Manifest manifest = ReadManifest(manifestFile, {std::nullopt, false});
    const std::vector<std::vector<Line>> byModel = SortByModel(ReadShards(shards, stop), manifest);
    CheckEveryModelThere(byModel, manifest, shards);

    std::string text = std::string(kSummaryHeader) + "\n";
    int failed = 0;
    for (const auto& lines : byModel) {
      for (const Line& line : lines) {
        text += CsvLine(line.fields);
        // A failed line is still part of the table; it is reported and turns the return value to
        // 1, but does not stop the merge.
        if (line.fields[kStatusField] != kDoneStatus) {
          ++failed;
          err << "tallyfold-merge-summaries: model " << line.fields[kNameField] << " at threshold "
              << line.fields[kThresholdField] << " failed: " << line.fields[kStatusField] << "\n";
        }
      }
    }
    // Opened only once the checks have passed and the whole table is in memory, so a refusal above
    // leaves `out` untouched.
    StagedFile file(out);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // Blocks of 1 MiB let `stop` be asked during a long write: 2.5 MiB takes three writes, the
    // last one cut short by substr.
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
      if (stop && stop()) throw StopRequest("The merge stops");
      file.Write(std::string_view(text).substr(at, kBlock));
    }
    if (stop && stop()) throw StopRequest("The merge stops");
    file.Publish();
    if (draw) {
      SummaryLines lines;
      for (const auto& model : byModel) {
        for (const Line& line : model) lines.push_back(line.fields);
      }
      draw(lines);
    }
    return failed == 0 ? 0 : 1;
  } catch (const StopRequest&) {
    // A stop is passed on to the caller, not turned into a message and a return of 1 as other
    // exceptions are.
    throw;
  } catch (const std::exception& refusal) {
    err << "tallyfold-merge-summaries: " << refusal.what() << "\n";
    return 1;
  }
}

}  // namespace tallyfold::models
