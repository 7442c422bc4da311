/*
 * Parses a coordinates text file line by line into one vector of points per bootstrap pass. Header
 * lines separate the blocks, lines of pass 0 are checked but dropped, and a change of pass number
 * opens a new curve. A malformed line ends the read with an Error giving its line number, so the
 * caller gets no partial result.
 */
#include "analysis/CoordinatesFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "common/Error.h"

namespace tallyfold::analysis {

namespace {

constexpr std::string_view kBlockHeader = "IterationNo, Xcor, Ycor";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \r") - first + 1);
}

bool ReadReal(std::string_view text, double* value) {
  // strtod needs a terminated string, which a view into the line does not give.
  const std::string copy(Trim(text));
  if (copy.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(copy.c_str(), &end);
  // The whole text must be used up, so 0.5x is refused.
  return end == copy.c_str() + copy.size();
}

}  // namespace

std::vector<std::vector<Point>> ReadBootstrapCurves(const std::filesystem::path& path, std::size_t most) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error("Cannot read the coordinates file " + path.string(), std::strerror(errno));
  std::vector<std::vector<Point>> curves;
  std::string line;
  long long lineNo = 0;
  long long pass = -1;
  while (std::getline(file, line)) {
    ++lineNo;
    const std::string_view text = Trim(line);
    if (text.empty()) continue;
    if (text == kBlockHeader) {
      // Forgetting the pass lets the next block start its own curve even if it repeats the
      // previous pass number.
      pass = -1;
      continue;
    }
    const std::size_t first = text.find(',');
    const std::size_t second = first == std::string_view::npos ? first : text.find(',', first + 1);
    long long iteration = 0;
    double x = 0;
    double y = 0;
    const std::string_view number = Trim(text.substr(0, first));
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), iteration);
    // The missing comma is tested first because the substr calls rely on both positions. The line
    // "3,0.25, 1 " gives pass 3 and the point (0.25, 1).
    if (second == std::string_view::npos || ec != std::errc() || end != number.data() + number.size() ||
        !ReadReal(text.substr(first + 1, second - first - 1), &x) || !ReadReal(text.substr(second + 1), &y)) {
      throw Error("Cannot read the coordinates file " + path.string(),
                  "line " + std::to_string(lineNo) + " is not a point line");
    }
    if (iteration == 0) continue;
    if (iteration != pass) {
      // Lines after this one are neither read nor checked.
      if (curves.size() == most) break;
      curves.emplace_back();
      pass = iteration;
    }
    curves.back().emplace_back(x, y);
  }
  // getline also stops on a read failure, which must not pass for the end of the file.
  if (file.bad()) throw Error("Cannot read the coordinates file " + path.string(), std::strerror(errno));
  return curves;
}

}  // namespace tallyfold::analysis
