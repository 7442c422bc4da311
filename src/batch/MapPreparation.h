#pragma once

// The command-line side of reading a map and its occurrence records, shared
// by tallyfold-prepare and tallyfold-run --model: the options' reading, the reports on
// the error stream, the optional lists, and the counts of a summary.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/SharedOptions.h"
#include "maps/PrepareInputs.h"

namespace tallyfold::batch {

// The map options as the command line gives them (cli/SharedOptions.h).
using MapSettings = cli::MapOptions;

// The library's options from the command line's; throws cli::BadCommandLine for a
// band, a number of decimals or bins that is not a whole number in range.
maps::PrepareOptions ToPrepareOptions(const MapSettings& settings);

// Prepares, reports the records skipped and left out on `err` and writes the
// --left-out and --classes-out files. None when the preparation must stop:
// --strict with records left out, or no record left; the reason is on `err`.
// Throws Error for the library's failures. With `showProgress`, "reading map:
// k %" is redrawn on `err` while the map is read. When `stop` says so, the
// read, and the writing of a list, end between two blocks with StopRequest.
// `written` is told each list's path as soon as it stands in place.
std::optional<maps::Preparation> PrepareFromMap(const MapSettings& settings, const maps::PrepareOptions& options,
                                                std::ostream& err, bool showProgress,
                                                const std::function<bool()>& stop = {},
                                                const std::function<void(const std::string&)>& written = {});

// "Occurrence records: N", "Records used: U", "Records left out: L".
void PrintRecordCounts(const maps::Preparation& preparation, std::ostream& out);

}  // namespace tallyfold::batch
