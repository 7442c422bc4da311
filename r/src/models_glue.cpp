// Many models from R: a manifest (written by evaluate_models() from the
// user's rasters, files or data frame) read and checked by the core's reader,
// every model run by the memory run on every core, one after another, and the
// selection table made by the core's rule, so that its bytes are those of
// tallyfold-run --manifest --selection on the same manifest and seed.

#include <Rcpp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/Omission.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "import/InputReader.h"
#include "maps/CalibrationRecords.h"
#include "maps/PrepareInputs.h"
#include "models/Manifest.h"
#include "models/ModelSeed.h"
#include "models/Selection.h"
#include "models/SummaryTable.h"

#include "InterruptWatch.h"

namespace {

using namespace tallyfold;
namespace fs = std::filesystem;

// Drops what a run says while it works. A failed model's reason is taken from the run's record
// instead, by Failure below, and ends in that model's status field.
class Quiet : public analysis::RunMessages {
 public:
  void ShowMessage(const std::string& /*text*/) override {}
};

// A map row's reading: its own columns, else the call's, as the batch
// program's map options and the manifest's columns combine.
maps::PrepareOptions RowOptions(const models::ManifestRow& row, const Rcpp::List& settings) {
  maps::PrepareOptions options;
  options.model = row.model.string();
  options.occurrences = row.occurrences.string();
  // A row that names no band reads band 1.
  options.band = row.map.band.value_or(1);
  // The fallback is read from `settings` even when the row has its own column, so x_column and
  // y_column must be present there in either case.
  options.columns.xColumn = row.map.xColumn.value_or(Rcpp::as<std::string>(settings["x_column"]));
  options.columns.yColumn = row.map.yColumn.value_or(Rcpp::as<std::string>(settings["y_column"]));
  const auto crs = Rcpp::as<std::string>(settings["crs"]);
  // The row's own reference system wins over the call's. With neither, the option stays unset
  // rather than holding an empty text.
  if (row.map.occurrencesCrs) {
    options.occurrencesCrs = row.map.occurrencesCrs;
  } else if (!crs.empty()) {
    options.occurrencesCrs = crs;
  }
  // Decimals and bins come from the row alone; the call has no value to fall back on.
  options.decimals = row.map.decimals;
  options.bins = row.map.bins;
  options.onePerCell = Rcpp::as<bool>(settings["one_per_cell"]);
  return options;
}

// The likelihood's map: the raw map, else the row's own, one class per value.
models::RawMap RawMapOfRow(const models::ManifestRow& row, const Rcpp::List& settings) {
  // Starting from the row's own options means its band also applies to the raw map; just the model
  // path is swapped.
  maps::PrepareOptions options = RowOptions(row, settings);
  if (!row.rawModel.empty()) options.model = row.rawModel.string();
  const maps::RawValues raw = maps::PrepareRawValues(options);
  return models::RawMapOf(raw.tables, raw.values);
}

// Joins the record's ending messages with single spaces, so "a" and "b" give "a b". The result is
// never empty, as it becomes the status of a model that did not finish.
std::string Failure(const analysis::RunRecord& record) {
  std::string text;
  for (const std::string& message : record.ending) text += (text.empty() ? "" : " ") + message;
  return text.empty() ? "the run failed without a message" : text;
}

// The call's settings, parsed once before the first model and read unchanged by each RunRow.
struct Settings {
  std::string threshold;  // as the summary writes it
  double percent = 50;
  std::int32_t iterations = 1000;
  // The number each model's seed is derived from; baseSeed is the text reported for it, either the
  // caller's own or "entropy".
  std::uint64_t runSeed = 0;
  std::string baseSeed;
  unsigned threads = 0;
  // One for each omission threshold of the selection table, in the same order.
  std::vector<std::string> sensitivities;
  fs::path scratch;
};

// One model: its summary line at the threshold and its selection figures.
models::ModelFigures RunRow(const models::ManifestRow& row, const Settings& run, const Rcpp::List& settings,
                            InterruptWatch& interrupts) {
  // Derived from the run's seed and the row's name, not its position, so reordering the manifest
  // leaves a model's seed as it was.
  const std::uint64_t seed = models::ModelSeed(run.runSeed, row.name);
  const models::SummarySettings summarySettings{NumberText(run.percent), NumberText(run.iterations), run.baseSeed,
                                                run.threshold};
  // A model that cannot be run still yields a full set of figures, with an empty record and the
  // reason as its status, so the models after it go on.
  const auto failed = [&](const std::string& status) {
    return models::MakeModelFigures(
        models::SummaryFields(row.name, run.threshold, seed, status, {}, summarySettings, ""), row, run.sensitivities,
        nullptr, {}, {});
  };
  // Filled for map rows alone. Whether it holds a value later decides which RunInMemory is called
  // and where the presences come from.
  std::optional<importer::InputTables> tables;
  std::optional<std::vector<std::int32_t>> calibration;
  try {
    if (row.IsMap()) {
      const maps::Preparation preparation =
          maps::PrepareInputs(RowOptions(row, settings), [&](double) { interrupts.Poll(); });
      if (preparation.Used() == 0) {
        return failed("No occurrence record lies on a map cell with a value; there is nothing to evaluate");
      }
      tables = preparation.tables;
    }
    if (!row.calibration.empty()) calibration = analysis::ReadCalibrationValues(row.calibration.string());
    // Comes second, so calibration occurrences replace the values of a calibration file when a row
    // gives both.
    if (!row.calibrationOccurrences.empty()) {
      calibration = maps::PrepareCalibration(RowOptions(row, settings), row.calibrationOccurrences.string()).values;
    }
  } catch (const StopRequest&) {
    // Caught ahead of the general handler, which would turn a stop into one failed model and let
    // the loop carry on.
    throw;
  } catch (const std::exception& failure) {
    return failed(failure.what());
  }

  analysis::MemoryRunSettings memory;
  memory.percent = run.percent;
  memory.iterations = run.iterations;
  // Read back from the text the summary shows, so the run and its summary line use the same
  // threshold.
  memory.threshold = TextNumber(run.threshold);
  memory.seed = seed;
  memory.threads = run.threads;
  memory.results = run.scratch / (row.name + ".results.csv");
  memory.progress = [&](std::int32_t) { interrupts.Poll(); };
  Quiet quiet;
  analysis::MemoryRunOutcome outcome =
      tables ? analysis::RunInMemory(*tables, memory, quiet)
             : analysis::RunInMemory(row.presences.string(), row.areas.string(), memory, quiet);
  std::error_code ignored;
  // The error code form does not throw, so a results file that is absent or cannot be removed does
  // not lose the model's outcome.
  fs::remove(memory.results, ignored);
  // Tested before the outcome's end: an interrupted run may come back as an ordinary outcome, and
  // would otherwise be recorded as a failed model.
  if (interrupts.Interrupted()) throw StopRequest("Interrupted");
  if (outcome.end != analysis::RunEnd::Done) return failed(Failure(outcome.record));

  // Filled at the first call of evaluationValues and reused after that, so a presences file is
  // read here once at most. The reference handed out is good only until RunRow returns.
  std::optional<std::vector<std::int32_t>> evaluation;
  const auto evaluationValues = [&]() -> const std::vector<std::int32_t>& {
    if (!evaluation) {
      evaluation =
          analysis::ClassValuesOf(tables ? tables->presences : importer::ReadPresences(row.presences.string()));
    }
    return *evaluation;
  };
  // Must precede SummaryFields, which takes the omission from the record.
  if (calibration) outcome.record.omission = analysis::OmissionAt(run.threshold, *calibration, evaluationValues());
  std::vector<std::string> line =
      models::SummaryFields(row.name, run.threshold, seed, models::kDoneStatus, outcome.record, summarySettings, "");
  // The raw map is passed as a callback, so it is read only if the figures ask for it. Both
  // callbacks refer to locals of this call.
  return models::MakeModelFigures(std::move(line), row, run.sensitivities, calibration ? &*calibration : nullptr,
                                  evaluationValues, [&] { return RawMapOfRow(row, settings); });
}

Rcpp::CharacterVector Texts(const std::vector<std::string>& texts) { return Rcpp::wrap(texts); }

}  // namespace

// [[Rcpp::export(.evaluate_models)]]
Rcpp::List EvaluateModels(std::string manifest, Rcpp::List settings) {
  // One watch serves all models, so the handler at the end can tell whether a Ctrl-C came during
  // any of them.
  InterruptWatch interrupts;
  try {
    models::ManifestOptions options;
    if (const auto occurrences = Rcpp::as<std::string>(settings["occurrences"]); !occurrences.empty()) {
      options.occurrences = occurrences;
    }
    const models::Manifest read = models::ReadManifest(manifest, options);

    Settings run;
    // Going through the number gives one text for different spellings: "0.10" and "0.1" end up the
    // same.
    run.threshold = NumberText(TextNumber(Rcpp::as<std::string>(settings["threshold"])));
    run.percent = Rcpp::as<double>(settings["percent"]);
    run.iterations = Rcpp::as<std::int32_t>(settings["iterations"]);
    if (const auto seed = Rcpp::as<std::string>(settings["seed"]); !seed.empty()) {
      run.runSeed = std::stoull(seed);
      run.baseSeed = seed;
    } else {
      std::random_device device;
      // One draw fills the high 32 bits and another the low: 1 and 2 give 0x100000002. The cast
      // comes first because shifting a 32-bit value by 32 is undefined.
      run.runSeed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
      run.baseSeed = "entropy";
    }
    run.threads = Rcpp::as<unsigned>(settings["threads"]);
    run.scratch = Rcpp::as<std::string>(settings["scratch"]);

    models::SelectionTableSettings table;
    table.omissionThresholds = Rcpp::as<std::vector<std::string>>(settings["omission"]);
    // With no omission thresholds given, the run's own threshold supplies one, added before the
    // loop that derives the sensitivities so that both lists match.
    if (table.omissionThresholds.empty())
      table.omissionThresholds.push_back(models::SensitivityOfOmission(run.threshold));
    for (const std::string& e : table.omissionThresholds) run.sensitivities.push_back(models::SensitivityOfOmission(e));
    const auto order = models::SelectionOrderNamed(Rcpp::as<std::string>(settings["order"]));
    // An unknown order ends the call here, before any model has run.
    if (!order) throw Error("order must be \"OR_AICc\", \"AICc\" or \"OR\"");
    table.rule.order = *order;
    table.rule.significance = Rcpp::as<double>(settings["significance"]);
    const double tolerance = Rcpp::as<double>(settings["tolerance"]);
    // True for R's NA as well as NaN; either clears the tolerance, whatever the rule's default is.
    if (ISNAN(tolerance)) {
      table.rule.tolerance.reset();
    } else {
      table.rule.tolerance = tolerance;
    }
    table.rule.deltaAicc = Rcpp::as<double>(settings["delta_aicc"]);

    std::vector<models::ModelFigures> figures;
    figures.reserve(read.rows.size());
    for (const models::ManifestRow& row : read.rows) {
      // Failed models are added too, so there is one entry for each row, in manifest order. A stop
      // leaves the loop and drops the models already finished.
      figures.push_back(RunRow(row, run, settings, interrupts));
      // Stays true once any row names a group.
      table.grouped = table.grouped || !row.group.empty();
    }

    std::vector<std::string> names;
    std::vector<std::string> statuses;
    std::vector<std::string> summaryLines;
    for (const models::ModelFigures& model : figures) {
      names.push_back(model.summary[models::kNameField]);
      statuses.push_back(model.summary[models::kStatusField]);
      summaryLines.push_back(models::CsvLine(model.summary));
    }
    std::vector<std::string> labels;
    std::vector<double> ratios;
    std::vector<double> lows;
    std::vector<double> highs;
    std::vector<int> selected;
    for (const models::SelectionLine& line : models::SelectionLines(figures, table)) {
      labels.push_back(line.label);
      // A missing figure becomes NA, which keeps the plot's vectors the same length.
      ratios.push_back(line.ratio.value_or(NA_REAL));
      lows.push_back(line.low.value_or(NA_REAL));
      highs.push_back(line.high.value_or(NA_REAL));
      selected.push_back(line.selected ? 1 : 0);
    }
    return Rcpp::List::create(
        Rcpp::Named("table") = models::SelectionTable(figures, table),
        Rcpp::Named("summary_header") = std::string(models::kSummaryHeader),
        Rcpp::Named("summary") = Texts(summaryLines), Rcpp::Named("names") = Texts(names),
        Rcpp::Named("status") = Texts(statuses), Rcpp::Named("base_seed") = run.baseSeed,
        Rcpp::Named("omission") = Texts(table.omissionThresholds),
        Rcpp::Named("plot") = Rcpp::List::create(Rcpp::Named("label") = Texts(labels), Rcpp::Named("ratio") = ratios,
                                                 Rcpp::Named("low") = lows, Rcpp::Named("high") = highs,
                                                 Rcpp::Named("selected") = Rcpp::wrap(selected)));
  } catch (const StopRequest&) {
    // By now the models' frames have unwound, so Rcpp can raise R's own interrupt. A stop without
    // a Ctrl-C becomes a plain R error.
    if (interrupts.Interrupted()) throw Rcpp::internal::InterruptedException();
    Rcpp::stop("the run was stopped");
  } catch (const std::exception& failure) {
    Rcpp::stop(failure.what());
  }
}
