#pragma once

// The publishing of one model run: its files, made in its scratch folder,
// moved into the output folder all or none, its summary line first and its
// results file last.

#include <filesystem>
#include <mutex>
#include <string>

#include "analysis/RunRecord.h"
#include "models/ManyModelsParts.h"
#include "models/ModelRun.h"

namespace tallyfold::models::many {

// Draws the run's picture (holding `drawing`: pictures are drawn one at a
// time), writes `done` as its line file, then moves its files from `folder`
// into place. Throws Error on a failure, with none of them in place.
void PublishRun(const RunShared& shared, const std::string& name, const std::string& threshold,
                const std::filesystem::path& folder, const ModelRunRequest& request, const analysis::RunRecord& record,
                const Line& done, std::mutex& drawing);

}  // namespace tallyfold::models::many
