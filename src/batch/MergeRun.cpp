// tallyfold-merge-summaries: the summary tables of a manifest's shards joined
// into one.
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch/Commands.h"
#include "batch/StopSignals.h"
#include "common/Error.h"
#include "models/MergeSummaries.h"

namespace tallyfold::batch {

namespace {

constexpr const char* kMergeUsage =
    R"(Usage: tallyfold-merge-summaries --manifest FILE --out FILE SUMMARY...

Joins the summary tables of the shards of a manifest into one, in manifest
order.

  --manifest FILE     the manifest the shards ran
  --out FILE          the joined summary table; it must not exist
  --help              show this text
  --version           show the program's version

Exit status: 0 when every model is done, 1 when a model failed or the shards
do not add up to the manifest, 2 for a bad command line, 128 + N when stopped
by signal N (SIGINT, SIGTERM or SIGHUP: no --out file is left).
)";
class MergeCommand final : public cli::Command {
 public:
  explicit MergeCommand(cli::Parser& parser)
      : manifest_(parser.Value("--manifest", manifest)), out_(parser.Value("--out", outFile)) {
    parser.Rest("summaries", summaries);
  }

  [[nodiscard]] bool Chosen() const override { return true; }
  [[nodiscard]] std::string_view Usage() const override { return kMergeUsage; }

  void Read() override {
    cli::RequireGiven({manifest_, out_});
    if (summaries.empty()) throw cli::BadCommandLine{"no summary table to join"};
  }

  int Run(std::ostream& /*out*/, std::ostream& err) override {
    const StopSignals stopSignals("tallyfold-merge-summaries");
    try {
      return models::MergeSummaries(manifest, {summaries.begin(), summaries.end()}, outFile, err,
                                    [] { return StopSignals::Received() != 0; });
    } catch (const StopRequest&) {
      const int signal = StopSignals::Received();
      err << "tallyfold-merge-summaries: stopped by " << StopSignals::Name(signal) << "\n";
      return cli::kSignalBase + signal;
    }
  }

 private:
  std::string manifest;
  std::string outFile;
  std::vector<std::string> summaries;
  const CLI::Option* manifest_;
  const CLI::Option* out_;
};

}  // namespace

std::unique_ptr<cli::Command> MakeMergeCommand(cli::Parser& parser) { return std::make_unique<MergeCommand>(parser); }

}  // namespace tallyfold::batch
