#pragma once

// SIGINT, SIGTERM and SIGHUP ask a batch run to stop: the step or pass in
// progress ends, then the run ends through its failure path, so that its
// temporary store goes and an output file without a results line is removed.
// A second signal of the same kind ends the program at once, as it would
// without this.

#include <string>

namespace tallyfold::batch {

class StopSignals {
 public:
  // Installs the handlers; the destructor puts the earlier ones back. One at
  // a time.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first of the three signals received since the handlers went in; 0
  // when none was.
  static int Received();
  // "SIGINT", "SIGTERM" or "SIGHUP".
  static std::string Name(int signal);
};

}  // namespace tallyfold::batch
