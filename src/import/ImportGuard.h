#pragma once

// How every engine's import of an input file ends, written once: a file that
// is not there sets state.fileMissing; a request to stop goes on to the run
// driver, which reports it; any other failure is shown through the host and
// sets state.runFailed.

#include <string>

#include "common/Error.h"
#include "common/RunFlags.h"
#include "common/RunHost.h"
#include "import/InputReader.h"

namespace tallyfold::importer {

// Runs `read` under the import's failure flags.
template <typename Read>
void GuardImport(RunFlags& state, RunHost& host, Read&& read) {
  try {
    read();
  } catch (const StopRequest&) {
    throw;  // the run's to report, not the import's
  } catch (const Error& error) {
    state.runFailed = true;
    host.ShowMessage(error.what());
  }
}

// The same for the file at `path`, which `read` is called only when it exists.
template <typename Read>
void ImportFile(RunFlags& state, RunHost& host, const std::string& path, Read&& read) {
  GuardImport(state, host, [&] {
    if (!InputFileExists(path)) {
      state.fileMissing = true;
      return;
    }
    read();
  });
}

}  // namespace tallyfold::importer
