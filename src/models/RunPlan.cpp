/*
 * Decides before any model runs which earlier results are kept, which half-published files are
 * leftovers, and whether the run must be refused. PlanRuns goes through each model and threshold
 * and sets the files it finds against the line published for that run or, failing that, its line
 * in the earlier summary. Faults are gathered over the whole scan and thrown together at its end,
 * though an earlier summary that cannot be used throws at once. Nothing on disk is changed:
 * leftovers are only listed in the plan.
 */
#include "models/RunPlan.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "common/Error.h"
#include "models/OutputFolder.h"
#include "models/SummaryTable.h"

namespace tallyfold::models::many {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFaultsShown = 20;

// The complete lines of an earlier summary by model and threshold; a last
// line a kill cut short is left out.
std::map<std::pair<std::string, std::string>, Line> ReadEarlierSummary(const fs::path& summary) {
  std::error_code ec;
  // A symbolic link is refused too, since symlink_status does not follow it.
  if (!fs::is_regular_file(fs::symlink_status(summary, ec))) {
    throw Error(summary.string() + " is not a file: a run never writes over it; move it or give another --summary");
  }
  std::ifstream in(summary, std::ios::binary);
  if (!in) throw Error("Cannot read the summary " + summary.string(), "no permission");
  std::map<std::pair<std::string, std::string>, Line> lines;
  std::string text;
  bool header = true;
  while (std::getline(in, text)) {
    // getline meets the end of the file only when the last line lacks its LF. An empty file or a
    // header cut short therefore gives an empty map, not an error.
    if (in.eof()) break;  // no LF: cut short
    if (header) {
      if (text != kSummaryHeader) {
        throw Error(summary.string() +
                    " line 1: not the header of a summary table of this tallyfold-run, so --resume cannot go on "
                    "from it; move it or give another --summary");
      }
      header = false;
      continue;
    }
    try {
      std::vector<std::string> fields = SplitCsvLine(text);
      // A line with another number of fields is passed over, as if its run had never been
      // recorded.
      if (fields.size() != kSummaryFields) continue;
      auto key = std::pair(fields[kNameField], fields[kThresholdField]);
      // The key was copied before the fields are moved away. A later line for the same model and
      // threshold replaces the earlier one, and the LF that getline dropped is put back so the
      // text is a whole line again.
      lines[key] = {std::move(fields), text + "\n"};
    } catch (const Error&) {
      // A line that does not read is no run kept.
    }
  }
  return lines;
}

// Why the run `line` records is not kept for a run with `fields`' settings;
// none when it is.
std::optional<std::string> NotKept(const Line& line, const std::vector<std::string>& fields) {
  // The field count is tested first because PublishedLine returns a line without fields when it
  // cannot be read, and the indexing after it would run past the end.
  if (line.fields.size() != kSummaryFields || line.fields[kNameField] != fields[kNameField] ||
      line.fields[kThresholdField] != fields[kThresholdField]) {
    return "its summary line is not its own";
  }
  if (line.fields[kStatusField] != kDoneStatus) return "its summary line says " + line.fields[kStatusField];
  for (const std::size_t field : kRunSettingsFields) {
    if (line.fields[field] != fields[field]) {
      return "it was run with " + SettingAsOption(field, line.fields[field]) + ", this run has " +
             SettingAsOption(field, fields[field]);
    }
  }
  if (line.fields[kMapOptionsField] != fields[kMapOptionsField]) {
    return "its map was read with the settings '" + line.fields[kMapOptionsField] + "', this run's are '" +
           fields[kMapOptionsField] + "'";
  }
  return std::nullopt;
}

// A model's files at one threshold besides its results file.
std::vector<fs::path> OtherFiles(const ManyModelsSettings& settings, const std::string& name,
                                 const std::string& threshold, bool several) {
  std::vector<fs::path> others;
  // Goes by this run's options: a kind of file it does not ask for is neither looked for nor
  // listed as a leftover.
  if (settings.coordinates) others.push_back(ModelFile(settings.outDir, name, threshold, several, kCoordinatesEnding));
  if (settings.pictures) others.push_back(ModelFile(settings.outDir, name, threshold, several, kPictureEnding));
  return others;
}

// Reports a path that is already in `seen`. Comparing canonical forms catches two spellings of one
// file, such as out/a.csv and out/./a.csv, and weakly_canonical also takes files that do not exist
// yet.
template <typename Fault>
void WrittenOnce(const fs::path& path, std::set<fs::path>& seen, const Fault& fault) {
  std::error_code ec;
  if (!seen.insert(fs::weakly_canonical(path, ec)).second) {
    fault(path.string() + " would be written twice: choose another summary file");
  }
}

// The line a run published for itself, if any; one that does not read has
// no fields.
std::optional<Line> PublishedLine(const fs::path& lineFile) {
  const auto text = ReadLineFile(lineFile);
  if (!text) return std::nullopt;
  try {
    // Without an LF, find gives npos and the whole text is parsed. The stored text stays
    // unshortened either way.
    return Line{SplitCsvLine(text->substr(0, text->find('\n'))), *text};
  } catch (const Error&) {
    // Still a line and not nullopt, so PlanRuns knows a publication began; NotKept then refuses it
    // for its missing fields.
    return Line{{}, *text};
  }
}

void ThrowIfAny(const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < faults.size() && i < kMaxFaultsShown; ++i) text += (i ? "\n" : "") + faults[i];
  // With 25 faults, 20 are shown and the text ends in "... and 5 more".
  if (faults.size() > kMaxFaultsShown) text += "\n... and " + std::to_string(faults.size() - kMaxFaultsShown) + " more";
  throw Error(text);
}

}  // namespace

Plan PlanRuns(const RunShared& shared, const fs::path& summary) {
  const ManyModelsSettings& settings = shared.settings;
  Plan plan;
  std::vector<std::string> faults;
  const auto fault = [&](const std::string& text) { faults.push_back(text); };
  const std::string resumeHint = settings.resume ? "" : ", or give --resume to keep the runs done";

  std::map<std::pair<std::string, std::string>, Line> earlier;
  if (Exists(summary)) {
    if (settings.resume) {
      earlier = ReadEarlierSummary(summary);
      plan.replaceSummary = true;
    } else {
      fault(summary.string() +
            " already exists: a run never writes over a file; move it or choose another folder, or give --resume "
            "to go on with the run that wrote it");
    }
  }
  std::set<fs::path> seen;
  std::error_code ec;
  // The summary goes in first, so a model file that resolves to the same path becomes a fault.
  seen.insert(fs::weakly_canonical(summary, ec));
  const bool several = shared.thresholds.size() > 1;
  plan.kept.resize(shared.rows.size());
  for (std::size_t slot = 0; slot < shared.rows.size(); ++slot) {
    const ManifestRow& row = *shared.rows[slot];
    for (const std::string& threshold : shared.thresholds) {
      // Added before any `continue`, so kept[slot] has one entry per threshold, in order, even
      // where nothing is kept.
      std::optional<Line>& kept = plan.kept[slot].emplace_back();
      const fs::path results = ModelFile(settings.outDir, row.name, threshold, several, kResultsEnding);
      const std::vector<fs::path> others = OtherFiles(settings, row.name, threshold, several);
      for (const fs::path& path : others) WrittenOnce(path, seen, fault);
      WrittenOnce(results, seen, fault);
      const fs::path lineFile = LineFile(shared.hidden, Stem(row.name, threshold, several));
      std::optional<Line> line = PublishedLine(lineFile);
      if (Exists(results)) {
        if (!settings.resume) {
          fault(results.string() + " already exists: a run never writes over a file; move it or choose another folder" +
                resumeHint);
          continue;
        }
        // The published line comes first; the earlier summary is asked only when there is none.
        if (!line) {
          if (const auto found = earlier.find({row.name, threshold}); found != earlier.end()) line = found->second;
        }
        // What this run would record for itself, built just for NotKept to compare with.
        const std::vector<std::string> fields =
            SummaryFields(row.name, threshold, 0, kDoneStatus, {}, shared.summarySettings, shared.mapOptions[slot]);
        std::optional<std::string> why =
            line ? NotKept(*line, fields) : std::optional<std::string>("no summary line says it is done");
        // Only the first reason found is reported.
        for (const fs::path& path : others) {
          if (!why && !Exists(path)) why = path.string() + " is missing: give the options of the run that wrote it";
        }
        if (why) {
          fault(results.string() + " already exists and its run is not kept: " + *why +
                "; move it or choose another folder");
          continue;
        }
        kept = line;
        ++plan.keptCount;
        continue;
      }
      // No results file: whatever the run's line published is a leftover.
      const bool interrupted = line.has_value();
      // PublishRun moves the line first and the results last, so a line without results marks a
      // publication cut short. Resuming, its files are leftovers; files with no such line have an
      // unknown origin and refuse the run.
      for (const fs::path& path : others) {
        if (!Exists(path)) continue;
        if (interrupted && settings.resume) {
          plan.leftovers.push_back(path);
        } else {
          fault(path.string() + " already exists: a run never writes over a file; move it or choose another folder" +
                (interrupted ? resumeHint : ""));
        }
      }
      // Listed even without --resume, since a lone line file is no fault. It comes after the run's
      // other files: if they are removed in this order, a kill midway still leaves the line that
      // marks the rest.
      if (interrupted) plan.leftovers.push_back(lineFile);
    }
  }
  // Thrown only after the full scan, so one attempt shows the faults of many models.
  ThrowIfAny(faults);
  return plan;
}

}  // namespace tallyfold::models::many
