/*
 * Closes a many-models run from the runner's results. The failures are counted and told, the
 * summary is closed and moved into place if needed, and the picture and the selection table are
 * made from the same results, not from the summary file. The steps that write files catch their
 * failures, tell `err` and return false, so the caller can go on to the next step and settle the
 * exit code at the end.
 */
#include "models/ManyModelsSummary.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>

#include "common/Error.h"
#include "common/OutputChecks.h"
#include "common/SyncFolder.h"
#include "models/OutputFolder.h"
#include "models/Selection.h"
#include "models/SummaryTable.h"

namespace tallyfold::models::many {

namespace fs = std::filesystem;

// Unbegun runs count as failed too: 2 done, 1 with an error and 5 unbegun give done 2 and failed
// 6, with one line for the error and one for the 5.
RunCounts ReportFailures(const std::vector<ModelResult>& results, std::ostream& err) {
  RunCounts counts;
  std::size_t notRun = 0;
  std::string notRunReason;
  for (const ModelResult& result : results) {
    for (const Line& line : result.lines) {
      const auto& fields = line.fields;
      if (fields[kStatusField] == kDoneStatus) {
        ++counts.done;
        continue;
      }
      ++counts.failed;
      // After a stop, the runs never begun are counted rather than listed.
      if (fields[kStatusField].starts_with(kNotRun)) {
        // Keeps the reason of the first unbegun run only, without its "not run: " prefix.
        if (notRun++ == 0) notRunReason = fields[kStatusField].substr(std::string_view(kNotRun).size());
        continue;
      }
      err << "tallyfold-run: model " << fields[kNameField] << " at threshold " << fields[kThresholdField]
          << " failed: " << fields[kStatusField] << "\n";
    }
  }
  if (notRun > 0) err << "tallyfold-run: " << notRunReason << ": " << notRun << " runs were not begun\n";
  return counts;
}

bool CloseSummary(const std::string& lineFailure, ExclusiveFile& summary, bool replace, const fs::path& file,
                  const fs::path& path, std::ostream& err) {
  // A table with a missing line must not replace a whole one, so this returns before the rename.
  if (!lineFailure.empty()) {
    err << "tallyfold-run: " << lineFailure << "\n";
    return false;
  }
  try {
    // Closing comes before the rename, so a failure to close leaves the earlier summary in place.
    summary.Close();
    // The earlier summary gives way only to a whole one.
    if (replace) {
      std::error_code ec;
      fs::rename(file, path, ec);
      if (ec) throw Error("Cannot put the summary in place of " + path.string(), ec.message());
      SyncFolder(path.parent_path());
    }
  } catch (const std::exception& failure) {
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
  return true;
}

// Needs both `summaryPicture` and `drawSummary` to be set; the caller tests them.
bool DrawSummaryPicture(const ManyModelsSettings& settings, const std::vector<ModelResult>& results,
                        std::ostream& err) {
  const fs::path& picture = *settings.summaryPicture;
  // For plot.svg the name is .plot.<tag>.part.svg. Being in the same folder keeps the rename
  // within one file system, and the ending stays last because a picture may be .svg or .png.
  const fs::path temporary = picture.parent_path() / ("." + picture.stem().string() + "." + ProcessTag() + ".part" +
                                                      picture.extension().string());
  try {
    std::vector<std::vector<std::string>> lines;
    for (const ModelResult& result : results) {
      for (const Line& line : result.lines) lines.push_back(line.fields);
    }
    settings.drawSummary(lines, temporary);
    // Only a resumed run may replace a picture; otherwise one that has appeared since the setup's
    // test must not be overwritten.
    if (settings.resume) {
      std::error_code ec;
      fs::rename(temporary, picture, ec);
      if (ec) throw Error("Cannot put the picture in place of " + picture.string(), ec.message());
      SyncFolder(picture.parent_path());
    } else {
      PublishNoReplace(temporary, picture);
    }
    return true;
  } catch (const std::exception& failure) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
}

bool WriteSelection(const RunShared& shared, const std::vector<ModelResult>& results, std::ostream& out,
                    std::ostream& err) {
  const ManyModelsSettings& settings = shared.settings;
  std::vector<ModelFigures> models;
  models.reserve(results.size());
  for (const ModelResult& result : results) models.push_back(result.figures);
  SelectionTableSettings table;
  table.rule = settings.rule;
  table.omissionThresholds = shared.omissionThresholds;
  // One model with a group is enough to make the whole table grouped.
  table.grouped = std::any_of(models.begin(), models.end(), [](const ModelFigures& m) { return !m.group.empty(); });
  try {
    ExclusiveFile file(*settings.selection);
    file.Write(SelectionTable(models, table));
    file.Close();
  } catch (const std::exception& failure) {
    err << "tallyfold-run: " << failure.what() << "\n";
    return false;
  }
  std::string selected;
  // Works from the same models and settings as the table just written, so the names told on `out`
  // match its selected lines.
  for (const SelectionLine& line : SelectionLines(models, table)) {
    if (line.selected) selected += (selected.empty() ? "" : ", ") + line.label;
  }
  out << "Selection: " << settings.selection->string() << "\n";
  out << "Selected (" << SelectionOrderName(settings.rule.order) << "): " << (selected.empty() ? "none" : selected)
      << "\n";
  return true;
}

}  // namespace tallyfold::models::many
