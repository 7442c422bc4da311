// tallyfold-merge-summaries: the summary tables of a manifest's shards joined
// into one.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch/Commands.h"
#include "batch/ManifestBatch.h"
#include "batch/StopSignals.h"
#include "common/Error.h"
#include "common/OutputChecks.h"
#include "models/MergeSummaries.h"
#include "models/SummaryTable.h"
#include "plot/PictureModule.h"

namespace tallyfold::batch {

namespace {

constexpr const char* kMergeUsage =
    R"(Usage: tallyfold-merge-summaries --manifest FILE --out FILE [options] SUMMARY...

Joins the summary tables of the shards of a manifest into one, in manifest
order.

  --manifest FILE     the manifest the shards ran
  --out FILE          the joined summary table; it must not exist
  --summary-plot FILE one picture of every model and threshold of the joined
                      table (.svg or .png), as tallyfold-run --manifest draws
                      it; it must not exist
  --summary-plot-order O
                      the picture's rows in manifest order (the default) or
                      by ratio, the highest first
  --help              show this text
  --version           show the program's version

Exit status: 0 when every model is done, 1 when a model failed or the shards
do not add up to the manifest, 2 for a bad command line, 128 + N when stopped
by signal N (SIGINT, SIGTERM or SIGHUP: no --out file is left).
)";
// The parser fills the strings below while it reads the command line, Read then checks them
// together, and Run joins the tables. The option handles are kept because their count tells
// whether an option was given at all, which the string alone cannot.
class MergeCommand final : public cli::Command {
 public:
  explicit MergeCommand(cli::Parser& parser)
      : manifest_(parser.Value("--manifest", manifest)),
        out_(parser.Value("--out", outFile)),
        plot_(parser.Value("--summary-plot", plotFile)),
        plotOrder_(parser.Value("--summary-plot-order", plotOrder)) {
    parser.Rest("summaries", summaries);
  }

  // Needs no test of the arguments: this is the one command in its program's table.
  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kMergeUsage; }

  void Read() override {
    cli::RequireGiven({manifest_, out_});
    if (summaries.empty()) throw cli::BadCommandLine{"no summary table to join"};
    if (plot_->count() > 0 && !plot::IsPictureFile(plotFile)) {
      throw cli::BadCommandLine{"--summary-plot needs a file name ending in .svg or .png, not '" + Excerpt(plotFile) +
                                "'"};
    }
    // The value is tested before the missing picture, so a misspelt order is told first even
    // without --summary-plot. When the option is left out, plotOrder stays empty and Run takes
    // that as manifest order, since it compares with "ratio" alone.
    if (plotOrder_->count() > 0) {
      if (plotOrder != "manifest" && plotOrder != "ratio") {
        throw cli::BadCommandLine{"--summary-plot-order takes manifest or ratio, not '" + Excerpt(plotOrder) + "'"};
      }
      if (plot_->count() == 0) throw cli::BadCommandLine{"--summary-plot-order needs --summary-plot"};
    }
  }

  int Run(std::ostream& /*out*/, std::ostream& err) override {
    const StopSignals stopSignals("tallyfold-merge-summaries");
    // Stays empty when no picture is asked for, and is handed to the merge in that state.
    std::function<void(const models::SummaryLines&)> draw;
    if (plot_->count() > 0) {
      // Tested before the merge starts, so an existing picture file costs no work. This lies
      // outside the try block below, so the refusal is reported here and becomes an exit status.
      try {
        RequireNewOutputs({plotFile});
      } catch (const std::exception& refusal) {
        err << "tallyfold-merge-summaries: " << refusal.what() << "\n";
        return cli::kNotDone;
      }
      draw = [this](const models::SummaryLines& lines) {
        // Thresholds are compared as text: lines with 5, 5 and 10 leave two entries and the last
        // argument is true, while 5 alone leaves one and it is false.
        std::set<std::string> thresholds;
        for (const auto& line : lines) thresholds.insert(line[models::kThresholdField]);
        const std::vector<plot::SummaryRow> rows = PictureRows(lines, plotOrder == "ratio", thresholds.size() > 1);
        // Made inside the callback, so a merge that never draws starts no GUI, and declared before
        // the writing so that it lives until the picture is done.
        const plot::OffscreenGui drawing;
        plot::WriteSummaryPicture({.path = plotFile, .rows = &rows});
      };
    }
    try {
      return models::MergeSummaries(
          manifest, {summaries.begin(), summaries.end()}, outFile, err, [] { return StopSignals::Received() != 0; },
          draw);
    } catch (const StopRequest&) {
      const int signal = StopSignals::Received();
      err << "tallyfold-merge-summaries: stopped by " << StopSignals::Name(signal) << "\n";
      // With the base of 128 that the usage text gives, SIGINT (2) ends as 130 and SIGTERM (15) as
      // 143.
      return cli::kSignalBase + signal;
    }
  }

 private:
  // Members are initialised in the order they are declared, and the constructor hands these
  // strings to the parser while it sets the handles. The strings must therefore stay above the
  // handles.
  std::string manifest;
  std::string outFile;
  std::vector<std::string> summaries;
  std::string plotFile;
  std::string plotOrder;
  const CLI::Option* manifest_;
  const CLI::Option* out_;
  const CLI::Option* plot_;
  const CLI::Option* plotOrder_;
};

}  // namespace

// The parser is given references to the command's members, so the command must stay at one address
// and live until the parsing is over.
std::unique_ptr<cli::Command> MakeMergeCommand(cli::Parser& parser) { return std::make_unique<MergeCommand>(parser); }

}  // namespace tallyfold::batch
