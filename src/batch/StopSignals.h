#pragma once

// SIGINT, SIGTERM and SIGHUP ask a batch program to stop: the step or pass in
// progress ends, then the program ends through its failure path, so that its
// temporaries go and an output it had not finished is removed. A second
// signal ends the program at once, by the signal's own action, after its
// handler has removed the files still pending (common/PendingFiles.h).

#include <string>
#include <string_view>

namespace tallyfold::batch {

class StopSignals {
 public:
  // Installs the handlers; the destructor puts the earlier ones back. One at
  // a time. `program` starts the notice the first signal writes.
  explicit StopSignals(std::string_view program = "tallyfold-run");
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
