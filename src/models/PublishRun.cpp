#include "models/PublishRun.h"

#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

#include "models/ExclusiveFile.h"
#include "models/OutputFolder.h"

namespace tallyfold::models::many {

namespace {

namespace fs = std::filesystem;

// Moves a run's finished files into place in their order, all or none: a run
// whose files are not all there is a failed run, and one whose results file
// is there has all of them.
void Publish(const std::vector<std::pair<fs::path, fs::path>>& files) {
  std::size_t published = 0;
  try {
    for (; published < files.size(); ++published) PublishNoReplace(files[published].first, files[published].second);
  } catch (...) {
    for (std::size_t i = 0; i < published; ++i) {
      std::error_code ignored;
      fs::remove(files[i].second, ignored);
    }
    throw;
  }
}

}  // namespace

void PublishRun(const RunShared& shared, const std::string& name, const std::string& threshold, const fs::path& folder,
                const ModelRunRequest& request, const analysis::RunRecord& record, const Line& done,
                std::mutex& drawing) {
  const ManyModelsSettings& settings = shared.settings;
  const bool several = shared.thresholds.size() > 1;
  const fs::path picture = folder / "picture.svg";
  if (settings.pictures) {
    const std::lock_guard lock(drawing);
    settings.pictures(record, request.coordinates, picture);
  }
  const fs::path lineFile = folder / "line.csv";
  {
    ExclusiveFile file(lineFile);
    file.Write(done.text);
    file.Close();
  }
  std::vector<std::pair<fs::path, fs::path>> files = {
      {lineFile, LineFile(shared.hidden, Stem(name, threshold, several))}};
  if (request.coordinates) {
    files.emplace_back(*request.coordinates, ModelFile(settings.outDir, name, threshold, several, kCoordinatesEnding));
  }
  if (settings.pictures) {
    files.emplace_back(picture, ModelFile(settings.outDir, name, threshold, several, kPictureEnding));
  }
  files.emplace_back(request.results, ModelFile(settings.outDir, name, threshold, several, kResultsEnding));
  Publish(files);
}

}  // namespace tallyfold::models::many
