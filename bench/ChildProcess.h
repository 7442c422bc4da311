#pragma once

// Runs a program as a child process and measures it: its wall time and its
// own peak resident size, which a child has apart from the bench.

#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::bench {

struct ChildMeasure {
  double seconds;
  long peakKiB;
};

// Runs args[0] with args, its output thrown away, and waits for it. A run that
// does not exit with 0 ends the bench with exit 1 and "<failure>: program exit N".
// searchPath looks a bare name up in PATH, as for tools like gdalinfo.
ChildMeasure RunChild(const std::vector<std::string>& args, std::string_view failure = "run failed",
                      bool searchPath = false);

// The middle value; of an even count, the mean of the two middle ones.
double Median(std::vector<double> values);

}  // namespace tallyfold::bench
