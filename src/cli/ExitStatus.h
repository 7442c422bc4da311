#pragma once

// How every program ends, the one rule for all of them.

namespace tallyfold::cli {

inline constexpr int kDone = 0;            // the work is done (and --help, --version)
inline constexpr int kNotDone = 1;         // refused, a missing file, or a failure
inline constexpr int kBadCommandLine = 2;  // said before anything is made
inline constexpr int kSignalBase = 128;    // + N: stopped by signal N, the shell's convention

}  // namespace tallyfold::cli
