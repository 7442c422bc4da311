#pragma once

// The R side's one poll for a Ctrl-C, shared by the package's entry points.

#include <Rcpp.h>

#include <chrono>

#include "common/Error.h"

namespace tallyfold {

// Polls R for a Ctrl-C at most every tenth of a second. R_CheckUserInterrupt
// would jump over the run's destructors; inside R_ToplevelExec the jump ends
// there, and the run is ended by an exception instead.
class InterruptWatch {
 public:
  void Poll() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds(100);
    if (R_ToplevelExec([](void*) { R_CheckUserInterrupt(); }, nullptr) == FALSE) {
      interrupted_ = true;
      throw StopRequest("Interrupted");
    }
  }
  bool Interrupted() const { return interrupted_; }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
  bool interrupted_ = false;
};

}  // namespace tallyfold
