// The package's entry points: R's values in, the core's memory run and map
// preparation, the run's record out. The R side checks the arguments and
// names them in its errors; what is left here is the core's own work and its
// own messages.

#include <Rcpp.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/Omission.h"
#include "analysis/PartialAreaResult.h"
#include "analysis/RatioSummary.h"
#include "analysis/ResultOutputs.h"
#include "analysis/RunContext.h"
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "import/ValueClasses.h"
#include "maps/CalibrationRecords.h"
#include "maps/MapValues.h"
#include "maps/PrepareInputs.h"

#include "InterruptWatch.h"

namespace {

using namespace tallyfold;

class Messages : public analysis::RunMessages {
 public:
  void ShowMessage(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

std::optional<std::uint64_t> SeedOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc() || ptr != last) throw Error("The seed " + Excerpt(text) + " is not a whole number");
  return value;
}

const char* EndName(analysis::RunEnd end) {
  switch (end) {
    case analysis::RunEnd::Refused:
      return "refused";
    case analysis::RunEnd::FileMissing:
      return "missing";
    case analysis::RunEnd::Failed:
      return "failed";
    case analysis::RunEnd::Stopped:
      return "stopped";
    case analysis::RunEnd::Done:
      return "done";
  }
  return "failed";
}

Rcpp::List Failure(const std::string& message) {
  return Rcpp::List::create(Rcpp::Named("end") = "failed", Rcpp::Named("messages") = message);
}

// A run ended by Ctrl-C has cleaned up by now: R's own interrupt follows,
// raised by Rcpp once this call's C++ frames are gone.
Rcpp::List InterruptedOr(const InterruptWatch& watch, const Rcpp::List& outcome) {
  if (watch.Interrupted()) throw Rcpp::internal::InterruptedException();
  return outcome;
}

// The shortest text that reads back as the same double: the threshold's
// text for the omission threshold, which takes it as a decimal.
std::string ShortestText(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

using Calibration = std::optional<std::vector<std::int32_t>>;

// Calibration values given as numbers, or as a file in the presences file's
// form; none when neither is given.
Calibration CalibrationOf(const Rcpp::List& settings) {
  const Rcpp::RObject values = settings["calibration_values"];
  if (!values.isNULL()) {
    const Rcpp::NumericVector numbers(values);
    std::vector<std::int32_t> classes;
    classes.reserve(numbers.size());
    for (const double number : numbers) classes.push_back(WholeNumber(number, "a calibration class value"));
    return classes;
  }
  const auto file = Rcpp::as<std::string>(settings["calibration_file"]);
  if (!file.empty()) return analysis::ReadCalibrationValues(file);
  return std::nullopt;
}

std::optional<std::vector<double>> NumbersOf(const Rcpp::RObject& values) {
  if (values.isNULL()) return std::nullopt;
  return Rcpp::as<std::vector<double>>(values);
}

// The class-to-value table of a map's classes, for R.
Rcpp::List ClassTable(const maps::Preparation& classes) {
  std::vector<int> ids;
  std::vector<double> from;
  std::vector<double> to;
  ids.reserve(classes.classValues.size());
  from.reserve(classes.classValues.size());
  for (const maps::ClassValues& row : classes.classValues) {
    ids.push_back(row.classId);
    from.push_back(classes.float32 ? static_cast<double>(static_cast<float>(row.from)) : row.from);
    if (!classes.singleValues) to.push_back(row.to);
  }
  if (classes.singleValues) return Rcpp::List::create(Rcpp::Named("class") = ids, Rcpp::Named("value") = from);
  return Rcpp::List::create(Rcpp::Named("class") = ids, Rcpp::Named("from") = from, Rcpp::Named("to") = to);
}

// The run on the tables, with what the record holds in R's terms. `classes`,
// when the classes come from a map or from values, hold their values.
Rcpp::List RunTables(const importer::InputTables& tables, const Rcpp::List& settings, const Calibration& calibration,
                     InterruptWatch& watch, const maps::Preparation* classes = nullptr) {
  analysis::MemoryRunSettings run;
  run.percent = Rcpp::as<double>(settings["percent"]);
  run.iterations = Rcpp::as<std::int32_t>(settings["iterations"]);
  run.threshold = Rcpp::as<double>(settings["threshold"]);
  run.seed = SeedOf(Rcpp::as<std::string>(settings["seed"]));
  run.threads = Rcpp::as<unsigned>(settings["threads"]);
  run.exact = Rcpp::as<std::string>(settings["engine"]) == "exact";
  run.results = Rcpp::as<std::string>(settings["results"]);
  run.progress = [&](std::int32_t) { watch.Poll(); };

  Messages messages;
  analysis::MemoryRunOutcome outcome = analysis::RunInMemory(tables, run, messages);
  analysis::RunRecord& record = outcome.record;
  if (outcome.end != analysis::RunEnd::Done) {
    return Rcpp::List::create(Rcpp::Named("end") = EndName(outcome.end), Rcpp::Named("messages") = messages.texts);
  }
  if (calibration) {
    // The evaluation values are the run's own presence values.
    record.omission =
        analysis::OmissionAt(ShortestText(run.threshold), *calibration, analysis::ClassValuesOf(tables.presences));
    if (classes != nullptr && record.omission->thresholdValue) {
      record.omission->thresholdMapText = maps::ThresholdMapText(*classes, *record.omission->thresholdValue);
      record.omission->thresholdMapValue = maps::ThresholdMapValue(*classes, *record.omission->thresholdValue);
    }
  }

  record.inputNotes = importer::NotesOfTables(tables);
  const analysis::RatioSummary summary = analysis::Summarize(record);
  std::vector<std::string> lines;
  for (const analysis::SummaryLine& line : analysis::SummaryLines(summary)) {
    lines.push_back(line.label + ": " + line.value);
  }
  std::vector<double> curveX;
  std::vector<double> curveY;
  for (const analysis::Point& point : record.firstCurve) {
    curveX.push_back(point.first);
    curveY.push_back(point.second);
  }
  const double none = NA_REAL;
  Rcpp::List figures = Rcpp::List::create(
      Rcpp::Named("threshold") = record.threshold, Rcpp::Named("points") = record.points,
      Rcpp::Named("classes") = record.classes, Rcpp::Named("passes") = summary.passes,
      Rcpp::Named("pass0_model_area") = record.firstPass ? record.firstPass->modelArea : none,
      Rcpp::Named("pass0_random_area") = record.firstPass ? record.firstPass->randomArea : none,
      Rcpp::Named("pass0_ratio") = summary.firstRatio.value_or(none),
      Rcpp::Named("mean_ratio") = summary.bootstrapPasses > 0 ? summary.mean : none,
      Rcpp::Named("median_ratio") = summary.bootstrapPasses > 0 ? summary.median : none,
      Rcpp::Named("ratio_q2.5") = summary.bootstrapPasses > 0 ? summary.lowQuantile : none,
      Rcpp::Named("ratio_q97.5") = summary.bootstrapPasses > 0 ? summary.highQuantile : none,
      Rcpp::Named("share_at_most_1") = summary.bootstrapPasses > 0 ? summary.pValue : none,
      Rcpp::Named("omission_threshold_value") =
          summary.omission && summary.omission->thresholdMapValue ? *summary.omission->thresholdMapValue
          : summary.omission && summary.omission->thresholdValue  ? *summary.omission->thresholdValue
                                                                  : none,
      Rcpp::Named("omission_threshold_class") =
          summary.omission && summary.omission->thresholdValue ? *summary.omission->thresholdValue : none,
      Rcpp::Named("omission_rate") = summary.omission ? summary.omission->rate : none,
      Rcpp::Named("full_auc") = summary.fullArea.value_or(none));
  Rcpp::List result = Rcpp::List::create(
      Rcpp::Named("end") = "done", Rcpp::Named("messages") = messages.texts,
      Rcpp::Named("model_area") = record.modelAreas, Rcpp::Named("random_area") = record.randomAreas,
      Rcpp::Named("ratio") = record.ratios, Rcpp::Named("curve_x") = curveX, Rcpp::Named("curve_y") = curveY,
      Rcpp::Named("figures") = figures, Rcpp::Named("lines") = lines);
  if (classes != nullptr) result["classes"] = ClassTable(*classes);
  return result;
}

}  // namespace

// The run on a class table: presences by class value, areas by class and
// pixel count. Class values are rounded halves to even, as the input files'
// reader rounds them.
// [[Rcpp::export(name = ".run_tables")]]
Rcpp::List RunFromTables(Rcpp::NumericVector presences, Rcpp::NumericVector areaClasses, Rcpp::NumericVector areaPixels,
                         Rcpp::List settings) {
  InterruptWatch watch;
  Rcpp::List outcome;
  try {
    importer::InputTables tables;
    tables.presences.reserve(presences.size());
    for (R_xlen_t i = 0; i < presences.size(); ++i) {
      tables.presences.push_back(
          {static_cast<std::int32_t>(i + 1), WholeNumber(presences[i], "a presence's class value")});
    }
    tables.areas.reserve(areaClasses.size());
    for (R_xlen_t i = 0; i < areaClasses.size(); ++i) {
      tables.areas.push_back({WholeNumber(areaClasses[i], "a class value of the areas"), areaPixels[i]});
    }
    outcome = RunTables(tables, settings, CalibrationOf(settings), watch);
  } catch (const std::exception& failure) {
    outcome = Failure(analysis::FailureText(failure));
  }
  return InterruptedOr(watch, outcome);
}

// The map read into the two tables, then the same run. The records are a
// file: the package writes a data frame's coordinates to one first.
// [[Rcpp::export(name = ".run_map")]]
Rcpp::List RunFromMap(Rcpp::List map, Rcpp::List settings) {
  InterruptWatch watch;
  Rcpp::List outcome;
  try {
    maps::PrepareOptions options;
    options.model = Rcpp::as<std::string>(map["model"]);
    options.band = Rcpp::as<int>(map["band"]);
    options.occurrences = Rcpp::as<std::string>(map["occurrences"]);
    options.columns.xColumn = Rcpp::as<std::string>(map["x_column"]);
    options.columns.yColumn = Rcpp::as<std::string>(map["y_column"]);
    if (const auto crs = Rcpp::as<std::string>(map["crs"]); !crs.empty()) options.occurrencesCrs = crs;
    if (const int decimals = Rcpp::as<int>(map["decimals"]); decimals >= 0) options.decimals = decimals;
    if (const int bins = Rcpp::as<int>(map["bins"]); bins > 0) options.bins = bins;
    options.onePerCell = Rcpp::as<bool>(map["one_per_cell"]);
    options.classValues = true;
    const maps::MapProgress progress = [&](double) { watch.Poll(); };
    // Values in place of records: the model's values at the test records
    // and at the calibration records.
    const auto testValues = NumbersOf(map["test_values"]);
    const auto calibrationValues = NumbersOf(map["calibration_values"]);
    maps::PlacedValues placed;
    maps::Preparation preparation;
    if (testValues) {
      preparation = maps::PrepareValues(options, *testValues, calibrationValues, placed, progress);
    } else {
      preparation = maps::PrepareInputs(options, progress);
      if (calibrationValues && preparation.Used() > 0) {
        placed = maps::PlaceValues(preparation, std::nullopt, calibrationValues);
      }
    }
    // Calibration records are placed on the same map, read with their own columns.
    Calibration calibration = placed.calibration ? placed.calibration : CalibrationOf(settings);
    double calibrationLeftOut = 0;
    if (const auto records = Rcpp::as<std::string>(map["calibration_records"]); !records.empty()) {
      maps::PrepareOptions calibrationOptions = options;
      calibrationOptions.columns.xColumn = Rcpp::as<std::string>(map["calibration_x"]);
      calibrationOptions.columns.yColumn = Rcpp::as<std::string>(map["calibration_y"]);
      const maps::CalibrationClasses classes = maps::PrepareCalibration(calibrationOptions, records, progress);
      calibrationLeftOut = static_cast<double>(classes.leftOut);
      calibration = classes.values;
    }

    std::vector<double> lines;
    std::vector<std::string> xs;
    std::vector<std::string> ys;
    std::vector<std::string> reasons;
    for (const maps::LeftOutRecord& left : preparation.leftOut) {
      lines.push_back(static_cast<double>(left.line));
      xs.push_back(left.xText);
      ys.push_back(left.yText);
      reasons.push_back(left.reason);
    }
    Rcpp::List prepared = Rcpp::List::create(
        Rcpp::Named("records") = static_cast<double>(preparation.records),
        Rcpp::Named("used") = static_cast<double>(preparation.Used()),
        Rcpp::Named("off_map") = static_cast<double>(preparation.offMap),
        Rcpp::Named("shared_cell") = static_cast<double>(preparation.sharedCell),
        Rcpp::Named("calibration_left_out") = calibrationLeftOut,
        Rcpp::Named("test_off_map") = static_cast<double>(placed.testOffMap),
        Rcpp::Named("calibration_off_map") = static_cast<double>(placed.calibrationOffMap), Rcpp::Named("line") = lines,
        Rcpp::Named("x") = xs, Rcpp::Named("y") = ys, Rcpp::Named("reason") = reasons);
    outcome = preparation.Used() == 0
                  ? Failure("No occurrence record lies on a map cell with a value; there is nothing to evaluate")
                  : RunTables(preparation.tables, settings, calibration, watch, &preparation);
    outcome["prepared"] = prepared;
  } catch (const std::exception& failure) {
    outcome = Failure(analysis::FailureText(failure));
  }
  return InterruptedOr(watch, outcome);
}

// The map as every cell's value (NaN: a cell without a value) and the
// model's values at the test and calibration records: the classes as a
// floating map's, then the same run.
// [[Rcpp::export(name = ".run_values")]]
Rcpp::List RunFromValues(Rcpp::NumericVector cells, Rcpp::NumericVector test, Rcpp::RObject calibrationValues,
                         Rcpp::List settings) {
  InterruptWatch watch;
  Rcpp::List outcome;
  try {
    const std::vector<importer::MapValue> map =
        importer::RankCellValues(Rcpp::as<std::vector<double>>(cells), "model (the map's cell values)");
    importer::ValueTables values =
        importer::ClassesOfValues(map, false, Rcpp::as<std::vector<double>>(test), NumbersOf(calibrationValues));
    maps::Preparation classes;
    classes.classValues.reserve(values.classes.size());
    for (const importer::MapValue& row : values.classes)
      classes.classValues.push_back({row.classId, row.value, row.value});
    const Calibration calibration =
        calibrationValues.isNULL() ? CalibrationOf(settings) : Calibration(std::move(values.calibration));
    outcome = RunTables(values.tables, settings, calibration, watch, &classes);
    outcome["prepared"] =
        Rcpp::List::create(Rcpp::Named("test_off_map") = static_cast<double>(values.testOffMap),
                           Rcpp::Named("calibration_off_map") = static_cast<double>(values.calibrationOffMap));
  } catch (const std::exception& failure) {
    outcome = Failure(failure.what());
  }
  return InterruptedOr(watch, outcome);
}

// Coordinates as a records file with columns x and y, each number in the
// shortest text that reads back as the same double.
// [[Rcpp::export(name = ".write_points")]]
void WritePoints(std::string path, Rcpp::NumericVector x, Rcpp::NumericVector y) {
  try {
    analysis::OutputFile file;
    file.Open(path);
    file.WriteLine("x,y");
    std::string line;
    char text[64];
    for (R_xlen_t i = 0; i < x.size(); ++i) {
      line.assign(text, std::to_chars(text, text + sizeof text, x[i]).ptr);
      line += ',';
      line.append(text, std::to_chars(text, text + sizeof text, y[i]).ptr);
      file.WriteLine(line);
    }
    file.Close();
  } catch (const std::exception& failure) {
    Rcpp::stop(analysis::FailureText(failure));
  }
}

// The results file of the passes, written by the same code as the run's own.
// [[Rcpp::export(name = ".write_results")]]
void WriteResults(std::string path, double threshold, Rcpp::NumericVector modelArea, Rcpp::NumericVector randomArea) {
  std::string failed;
  {
    analysis::RunContext context;
    try {
      context.resultsFile.Open(path);
      analysis::WriteResultsHeader(context, threshold);
      for (R_xlen_t pass = 0; pass < modelArea.size(); ++pass) {
        analysis::PartialAreaResult result;
        result.modelArea = modelArea[pass];
        result.randomArea = randomArea[pass];
        analysis::WriteResultsLine(context, static_cast<std::int32_t>(pass), result);
      }
      context.resultsFile.Close();
    } catch (const std::exception& failure) {
      // What this call made goes; a file that was there is never touched.
      context.resultsFile.Remove();
      failed = analysis::FailureText(failure);
    }
  }
  if (!failed.empty()) Rcpp::stop(failed);
}
