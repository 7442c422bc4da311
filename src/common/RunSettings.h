#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tallyfold {

// What a run is given, taken once when it has passed its checks. The bound
// and the threshold are not here: a run reads them live (LiveSettings).
struct RunSettings {
  std::string presences;    // the presences file
  std::string areas;        // the area-dependent suitability file
  std::string results;      // the results file
  std::string coordinates;  // the coordinates file, opened when `save` is set
  double percent = 50;      // share of the points each bootstrap pass draws
  bool save = false;        // "Save Iteration coordinates ?" at the start
  // A fixed seed makes a run reproducible; without one the generator is
  // seeded from the clock.
  std::optional<std::uint64_t> seed;
};

// What a run reads again while it goes, in pass order: the iteration bound at
// every loop test, the threshold in every pass, the save flag whenever
// coordinates are written. Called on the run's own thread; an implementation
// that reads a window's boxes keeps values the window's thread set. A value
// that has no number (a bound too large for any) throws Error.
class LiveSettings {
 public:
  virtual ~LiveSettings() = default;
  virtual double Bound() = 0;
  virtual double Threshold() = 0;
  virtual bool Save() = 0;
};

// The bound and the threshold of a run whose settings never change.
struct FixedValues {
  double bound = 1000;      // the iteration bound: passes 0 to the bound
  double threshold = 0.95;  // the sensitivity floor, 1 - omission threshold
};

// The live reads of a run whose settings never change.
class FixedSettings : public LiveSettings {
 public:
  FixedSettings(const FixedValues& values, const RunSettings& settings) : values_(values), settings_(settings) {}
  double Bound() override { return values_.bound; }
  double Threshold() override { return values_.threshold; }
  bool Save() override { return settings_.save; }

 private:
  FixedValues values_;
  const RunSettings& settings_;
};

}  // namespace tallyfold
