#include "models/MergeSummaries.h"

#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "common/Error.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/SummaryTable.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNamesShown = 10;

struct Line {
  std::vector<std::string> fields;
  std::string where;  // "file line n"
};

std::vector<Line> ReadSummary(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("Cannot read the summary " + file.string(), "no such file or no permission");
  std::vector<Line> lines;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string where = file.string() + " line " + std::to_string(number);
    if (number == 1) {
      if (text != kSummaryHeader) throw Error(where + ": not the header of a summary table of tallyfold-run");
      continue;
    }
    if (text.empty()) continue;
    std::vector<std::string> fields;
    try {
      fields = SplitCsvLine(text);
    } catch (const Error& bad) {
      throw Error(where + ": " + bad.what());
    }
    if (fields.size() != kSummaryFields) {
      throw Error(where + ": " + std::to_string(fields.size()) + " fields where a summary line has " +
                  std::to_string(kSummaryFields));
    }
    lines.push_back({std::move(fields), where});
  }
  if (number == 0) throw Error(file.string() + " line 1: the file is empty, not a summary table");
  return lines;
}

}  // namespace

int MergeSummaries(const fs::path& manifestFile, const std::vector<fs::path>& shards, const fs::path& out,
                   std::ostream& err) {
  try {
    const Manifest manifest = ReadManifest(manifestFile, {std::nullopt, false});
    std::map<std::string, std::size_t> position;
    for (const ManifestRow& row : manifest.rows) position.emplace(row.name, row.index);

    std::vector<std::vector<Line>> byModel(manifest.rows.size());
    for (const fs::path& shard : shards) {
      for (Line& line : ReadSummary(shard)) {
        const std::string& name = line.fields[kNameField];
        const auto found = position.find(name);
        if (found == position.end()) {
          throw Error(line.where + ": the model '" + name + "' is not in " + manifestFile.string());
        }
        for (const Line& earlier : byModel[found->second]) {
          if (earlier.fields[kThresholdField] == line.fields[kThresholdField]) {
            throw Error(line.where + ": the model '" + name + "' at threshold " + line.fields[kThresholdField] +
                        " is already on " + earlier.where);
          }
        }
        byModel[found->second].push_back(std::move(line));
      }
    }

    std::string missing;
    std::size_t missingCount = 0;
    const std::vector<Line>* first = nullptr;
    for (std::size_t i = 0; i < byModel.size(); ++i) {
      if (byModel[i].empty()) {
        if (++missingCount <= kMaxNamesShown) missing += (missing.empty() ? "" : ", ") + manifest.rows[i].name;
        continue;
      }
      if (first == nullptr) {
        first = &byModel[i];
        continue;
      }
      bool same = first->size() == byModel[i].size();
      for (std::size_t t = 0; same && t < first->size(); ++t) {
        same = (*first)[t].fields[kThresholdField] == byModel[i][t].fields[kThresholdField];
      }
      if (!same) {
        throw Error(byModel[i].front().where + ": the model '" + manifest.rows[i].name +
                    "' has other thresholds than the model on " + first->front().where);
      }
    }
    if (missingCount > 0) {
      if (missingCount > kMaxNamesShown) missing += " and " + std::to_string(missingCount - kMaxNamesShown) + " more";
      throw Error("No shard summary has the model" + std::string(missingCount > 1 ? "s " : " ") + missing + " of " +
                  manifestFile.string() + ": is a shard missing?");
    }

    std::string text = std::string(kSummaryHeader) + "\n";
    int failed = 0;
    for (const auto& lines : byModel) {
      for (const Line& line : lines) {
        text += CsvLine(line.fields);
        if (line.fields[kStatusField] != kDoneStatus) {
          ++failed;
          err << "tallyfold-merge-summaries: model " << line.fields[kNameField] << " at threshold "
              << line.fields[kThresholdField] << " failed: " << line.fields[kStatusField] << "\n";
        }
      }
    }
    ExclusiveFile file(out);
    try {
      file.Write(text);
      file.Close();
    } catch (...) {
      std::error_code ignored;
      fs::remove(out, ignored);
      throw;
    }
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& refusal) {
    err << "tallyfold-merge-summaries: " << refusal.what() << "\n";
    return 1;
  }
}

}  // namespace tallyfold::models
