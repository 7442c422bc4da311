/*
 * Takes a many-models run from its settings to its exit code. SetUp makes the checks that can
 * refuse the run, then prepares the output folder, the plan and the summary file, leaving it all
 * in one RunSetup. A Runner built on that state runs the models, and its results then go to the
 * closing steps: failures, summary, picture, selection table. The order in SetUp matters: the
 * inputs and output paths are tested before the folder is made, and the plan that is used is made
 * once the folder is held. A refusal in SetUp ends the run with 1 before a model starts.
 */
#include "models/ManyModels.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <random>
#include <system_error>

#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/OutputChecks.h"
#include "common/ScratchFolder.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/ManyModelsParts.h"
#include "models/ManyModelsSummary.h"
#include "models/ModelRun.h"
#include "models/ModelRunner.h"
#include "models/OutputFolder.h"
#include "models/RunPlan.h"
#include "models/SummaryTable.h"
#include "models/UsableCores.h"

namespace tallyfold::models {

namespace {

namespace fs = std::filesystem;
using many::Exists;
using many::Plan;
using many::PlanRuns;
using many::RunShared;

// Joins two 32-bit draws into one 64-bit seed, the first in the high half. The cast has to come
// before the shift: shifting a 32-bit value by 32 is undefined.
std::uint64_t EntropySeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The thresholds as the files and the summary write them; the same number
// twice is refused.
std::vector<std::string> ThresholdTexts(const std::vector<std::string>& given) {
  std::vector<std::string> texts;
  for (const std::string& text : given) {
    // Reading the text as a number and writing it back gives one spelling per number, so 0.95 and
    // 0.950 count as the same threshold. File names and summary lines use this form, not the
    // user's.
    const std::string number = NumberText(TextNumber(text));
    if (std::find(texts.begin(), texts.end(), number) != texts.end()) {
      throw Error("The threshold " + number + " is given twice");
    }
    texts.push_back(number);
  }
  // SetUpSelection takes the first threshold without a test, so an empty list must stop here.
  if (texts.empty()) throw Error("No threshold is given");
  return texts;
}

// Accepts a link to a folder, since is_directory follows links. symlink_status does not follow
// them, so a dangling link is refused as "not a folder" instead of reaching create_directories,
// which makes missing parents too.
void RequireFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  if (fs::exists(fs::symlink_status(folder, ec))) {
    throw Error("The output folder " + folder.string() + " is not a folder");
  }
  fs::create_directories(folder, ec);
  if (ec) throw Error("Cannot create the output folder " + folder.string(), ec.message());
}

// Puts a semicolon between thresholds, so 0.9 and 0.95 become "0.9;0.95" and the text brings no
// comma into a comma-separated line.
std::string JoinThresholds(const std::vector<std::string>& thresholds) {
  std::string text;
  for (const std::string& threshold : thresholds) text += (text.empty() ? "" : ";") + threshold;
  return text;
}

// What a run sets up before its first model and keeps until its end.
struct RunSetup {
  // Points into `manifest.rows` below: once ShardRows has run, the manifest must not be changed,
  // nor this struct copied and the first one dropped.
  std::vector<const ManifestRow*> rows;
  std::vector<std::string> thresholds;
  Manifest manifest;
  fs::path summaryPath;
  // Members are destroyed in reverse order, so the summary file and the scratch folder go before
  // the output folder they were made in. Keep `folder` declared ahead of them.
  std::optional<OutputFolder> folder;
  std::optional<RunScratch> scratch;
  // Optional because RunShared holds a reference to the settings and cannot be built empty. The
  // settings must outlive it.
  std::optional<RunShared> shared;
  Plan plan;
  std::optional<ExclusiveFile> summary;
  fs::path summaryFile;  // where the lines go while the run goes on
  int workers = 1;
  int threadsPerModel = 1;
};

// Deals the rows out in turn: of 7 rows, shard 1 of 3 gets those with index 1 and 4. Each row
// lands in exactly one shard, and a shard may be empty when there are more shards than rows. The
// count must be at least 1, which SetUp checks first.
std::vector<const ManifestRow*> ShardRows(const Manifest& manifest, const Shard& shard) {
  std::vector<const ManifestRow*> rows;
  for (const ManifestRow& row : manifest.rows) {
    if (static_cast<int>(row.index % static_cast<std::size_t>(shard.count)) == shard.index) rows.push_back(&row);
  }
  return rows;
}

// Gives the user's path if there is one. Otherwise the shard is part of the name, as in
// summary-0-of-4.csv, so shards writing to one folder do not collide.
fs::path SummaryPath(const ManyModelsSettings& settings) {
  const std::string summaryName =
      settings.shard.count == 1
          ? std::string("summary.csv")
          : "summary-" + std::to_string(settings.shard.index) + "-of-" + std::to_string(settings.shard.count) + ".csv";
  return settings.summary.value_or(settings.outDir / summaryName);
}

// Every output is tested before the folder is made: a refused run makes
// nothing. Under the lock the test is made again, for what it keeps. Whether
// the summary picture goes into the output folder, to be tested once the
// folder is there.
bool CheckOutputsBeforeFolder(const RunShared& shared, const fs::path& summaryPath) {
  const ManyModelsSettings& settings = shared.settings;
  std::error_code ec;
  // This plan is dropped; the call is made for what it refuses. SetUp plans again for the run
  // itself.
  PlanRuns(shared, summaryPath);
  if (settings.summary && !(settings.resume && Exists(*settings.summary))) {
    RequireNewOutputs({settings.summary->string()});
  }
  // When resuming, a picture already there is to be replaced, so it is left out of the tests for
  // new files below.
  const bool pictureNew = settings.summaryPicture && !(settings.resume && Exists(*settings.summaryPicture));
  // The output folder may not exist yet, so paths are compared by weakly_canonical, which accepts
  // missing parts. Making the path absolute first gives a bare file name a parent, the current
  // folder.
  const bool pictureInFolder =
      pictureNew && fs::weakly_canonical(fs::absolute(*settings.summaryPicture).parent_path(), ec) ==
                        fs::weakly_canonical(fs::absolute(settings.outDir), ec);
  if (pictureNew && !pictureInFolder) RequireNewOutputs({settings.summaryPicture->string()});
  if (pictureNew && fs::weakly_canonical(*settings.summaryPicture, ec) == fs::weakly_canonical(summaryPath, ec)) {
    throw Error(settings.summaryPicture->string() + " would be written twice: choose another picture file");
  }
  return pictureInFolder;
}

void ChooseThreads(const ManyModelsSettings& settings, RunSetup& run) {
  const int cores = UsableCores();
  // Must come before the conversion to size_t below, which would turn a negative count into a huge
  // one.
  if (settings.jobs && *settings.jobs < 1) throw Error("--jobs needs at least 1 job");
  // With 8 cores, 3 rows and no --jobs, this gives 3 workers and then 8 / 3 = 2 threads for each
  // model. The outer max keeps one worker when the shard has no rows, so the division below never
  // has a zero divisor.
  run.workers = std::max(1, static_cast<int>(std::min<std::size_t>(settings.jobs.value_or(cores), run.rows.size())));
  // The jobs share the cores: no more threads in all than there are cores.
  // The store engine runs a model on one thread.
  run.threadsPerModel =
      settings.engine == ModelEngine::Store ? 1 : settings.threads.value_or(std::max(1, cores / run.workers));
}

// Stops at the first file that cannot be removed. One that is already gone is no error, since
// fs::remove reports that only by its return value.
void RemoveLeftovers(const Plan& plan) {
  for (const fs::path& leftover : plan.leftovers) {
    std::error_code ec;
    fs::remove(leftover, ec);
    if (ec) throw Error("Cannot remove " + leftover.string() + ", left by a run cut short", ec.message());
  }
}

// Looks at the path itself, not through a link, so a link to a folder is refused. The second look
// is needed because create_directory reports no error when the path already leads to a folder; it
// also lets a folder made meanwhile by another process pass.
void MakeLinesFolder(const fs::path& lines) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(lines, ec))) {
    fs::create_directory(lines, ec);
    if (ec || !fs::is_directory(fs::symlink_status(lines, ec))) {
      throw Error("Cannot create the folder " + lines.string(), ec ? ec.message() : "something else is there");
    }
  }
}

// Needs `settings.selection` to be set. SetUpSelection asks it before the folder exists and SetUp
// asks again afterwards, so each selection path gets its new-file test at the right moment.
bool SelectionInFolder(const ManyModelsSettings& settings) {
  std::error_code ec;
  return fs::weakly_canonical(fs::absolute(*settings.selection).parent_path(), ec) ==
         fs::weakly_canonical(fs::absolute(settings.outDir), ec);
}

// The omission Es of the selection table, checked; by default the first
// threshold's.
void SetUpSelection(const ManyModelsSettings& settings, RunShared& shared) {
  if (settings.shard.count > 1) {
    throw Error("A selection table is made from the whole manifest: leave out --shard");
  }
  shared.omissionThresholds = settings.omissionThresholds;
  if (shared.omissionThresholds.empty()) {
    try {
      // The step from threshold to E is 1 - x, its own inverse, so the same function serves both
      // ways: threshold 0.95 gives E 0.05 here, and the loop below turns 0.05 back into 0.95.
      shared.omissionThresholds.push_back(SensitivityOfOmission(shared.thresholds.front()));
    } catch (const Error&) {
      throw Error("The omission E of the selection cannot be taken from the threshold " + shared.thresholds.front() +
                  ": give --omission-threshold");
    }
  }
  for (const std::string& e : shared.omissionThresholds) {
    const std::string sensitivity = SensitivityOfOmission(e);
    // Repeats are found by the threshold an E stands for, not by the E's own text. The two lists
    // grow together, so the same position in both means the same omission.
    if (std::find(shared.omissionSensitivities.begin(), shared.omissionSensitivities.end(), sensitivity) !=
        shared.omissionSensitivities.end()) {
      throw Error("The omission threshold " + e + " is given twice");
    }
    shared.omissionSensitivities.push_back(sensitivity);
  }
  std::error_code ec;
  if (fs::weakly_canonical(*settings.selection, ec) == fs::weakly_canonical(SummaryPath(settings), ec)) {
    throw Error(settings.selection->string() + " would be written twice: choose another selection file");
  }
  // One in the output folder is tested once the folder is there.
  if (!SelectionInFolder(settings)) RequireNewOutputs({settings.selection->string()});
}

// Everything before the first model runs; throws what refuses the run.
void SetUp(const ManyModelsSettings& settings, RunSetup& run) {
  // Comes first because ShardRows takes a remainder by the count, and a count of 0 would divide by
  // zero.
  if (settings.shard.count < 1 || settings.shard.index < 0 || settings.shard.index >= settings.shard.count) {
    throw Error("The shard " + std::to_string(settings.shard.index) + "/" + std::to_string(settings.shard.count) +
                " does not exist: give i/n with 0 <= i < n");
  }
  run.manifest = ReadManifest(settings.manifest, {settings.occurrences, true});
  run.thresholds = ThresholdTexts(settings.thresholds);
  run.rows = ShardRows(run.manifest, settings.shard);
  std::vector<std::string> mapOptions;
  mapOptions.reserve(run.rows.size());
  for (const ManifestRow* row : run.rows) {
    // One entry for each row, empty for class tables, so a position here matches the same position
    // in `rows`. A row with bad map settings throws here, before anything is written.
    mapOptions.push_back(row->IsMap() && settings.mapOptions ? settings.mapOptions(*row) : std::string());
  }
  run.summaryPath = SummaryPath(settings);
  const fs::path hidden = settings.outDir / kHiddenFolder;
  const std::string baseSeed = settings.seed ? std::to_string(*settings.seed) : std::string("entropy");
  // The values are matched by position, so they must follow the order of RunShared's fields. The
  // empty ones are filled later: the omission lists by SetUpSelection, the threshold numbers just
  // below, and the scratch folder once it exists.
  run.shared.emplace(
      RunShared{settings,
                run.rows,
                run.thresholds,
                std::move(mapOptions),
                SummarySettings{settings.percent, settings.iterations, baseSeed, JoinThresholds(run.thresholds)},
                settings.seed.value_or(EntropySeed()),
                hidden,
                {},
                {},
                {},
                TextNumber(settings.percent),
                TextNumber(settings.iterations),
                {}});
  for (const std::string& threshold : run.thresholds) run.shared->thresholdValues.push_back(TextNumber(threshold));
  if (settings.selection) SetUpSelection(settings, *run.shared);
  const bool pictureInFolder = CheckOutputsBeforeFolder(*run.shared, run.summaryPath);
  // The output folder is made only now, after the tests above. Outputs that lie inside it are
  // tested next.
  RequireFolder(settings.outDir);
  if (pictureInFolder) RequireNewOutputs({settings.summaryPicture->string()});
  if (settings.selection && SelectionInFolder(settings)) RequireNewOutputs({settings.selection->string()});
  run.folder.emplace(settings.outDir, settings.shard.index, settings.shard.count);
  run.folder->RemoveDeadLeftovers(run.summaryPath);
  run.plan = PlanRuns(*run.shared, run.summaryPath);

  ChooseThreads(settings, run);
  // Set up for threads even for one job, so that --jobs never changes how
  // the engine is set up.
  PrepareParallelRuns(settings.engine);

  // Deleting waits until ChooseThreads has accepted the job count, so a bad --jobs does not cost
  // the earlier run's files.
  RemoveLeftovers(run.plan);
  MakeLinesFolder(run.folder->Hidden() / "lines");
  run.scratch.emplace(run.folder->Hidden());
  run.shared->scratch = run.scratch->Folder();
  // When an earlier summary is to be replaced, lines go to a temporary file and the old table
  // stays until CloseSummary renames the new one over it. Otherwise they go straight to the final
  // path.
  run.summaryFile = run.plan.replaceSummary ? SummaryTemporary(run.summaryPath) : run.summaryPath;
  run.summary.emplace(run.summaryFile);
  // Written before any model runs, so a shard without rows still gets a table with its header.
  run.summary->Write(std::string(kSummaryHeader) + "\n");
}

}  // namespace

fs::path ModelFile(const fs::path& outDir, const std::string& name, const std::string& threshold,
                   bool severalThresholds, const char* ending) {
  return outDir / (many::Stem(name, threshold, severalThresholds) + ending);
}

int RunManyModels(const ManyModelsSettings& settings, std::ostream& out, std::ostream& err, std::ostream* progress) {
  RunSetup run;
  try {
    SetUp(settings, run);
  } catch (const std::exception& refusal) {
    err << "tallyfold-run: " << refusal.what() << "\n";
    return 1;
  }

  // The optionals are read without a test: they are filled only when SetUp returned normally.
  // `run` is declared before the runner and so outlives it.
  many::Runner runner(*run.shared, run.plan, *run.summary);
  runner.Run(run.workers, run.threadsPerModel, progress);
  runner.FillKeptFigures();

  const many::RunCounts counts = many::ReportFailures(runner.Results(), err);
  const bool summaryWritten = many::CloseSummary(runner.SummaryFailure(), *run.summary, run.plan.replaceSummary,
                                                 run.summaryFile, run.summaryPath, err);
  // Starts true so that a run without a picture does not count as a failure.
  bool pictureDrawn = true;
  if (summaryWritten && settings.summaryPicture && settings.drawSummary) {
    pictureDrawn = many::DrawSummaryPicture(settings, runner.Results(), err);
  }
  // The temporary file is dropped and the earlier summary stays as it was. Without a replacement
  // the lines are already at the final path, and the file is left there.
  if (!summaryWritten && run.plan.replaceSummary) {
    std::error_code ignored;
    fs::remove(run.summaryFile, ignored);
  }
  out << "Models: " << run.rows.size() << ", thresholds: " << run.thresholds.size() << ", runs done: " << counts.done
      << ", failed: " << counts.failed << "\n";
  if (run.plan.keptCount > 0) out << "Runs kept from the earlier run: " << run.plan.keptCount << "\n";
  if (summaryWritten) out << "Summary: " << run.summaryPath.string() << "\n";
  const bool selectionWritten = !settings.selection || many::WriteSelection(*run.shared, runner.Results(), out, err);
  if (settings.summaryPicture && pictureDrawn && summaryWritten) {
    out << "Summary picture: " << settings.summaryPicture->string() << "\n";
  }
  // One failed or unbegun run is enough for 1, even though the summary is in place and lists it.
  return counts.failed == 0 && summaryWritten && pictureDrawn && selectionWritten ? 0 : 1;
}

}  // namespace tallyfold::models
