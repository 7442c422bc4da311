#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tallyfold {

// What a run is given, taken once when it has passed its checks.
struct RunSettings {
  std::string presences;     // the presences file
  std::string areas;         // the area-dependent suitability file
  std::string results;       // the results file
  std::string coordinates;   // the coordinates file, opened when `save` is set
  double percent = 50;       // share of the points each bootstrap pass draws
  double iterations = 1000;  // the iteration bound at the start
  double threshold = 0.95;   // the sensitivity floor, 1 - omission threshold
  bool save = false;         // "Save Iteration coordinates ?" at the start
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

// The live reads of a run whose settings never change.
class FixedSettings : public LiveSettings {
 public:
  explicit FixedSettings(const RunSettings& settings) : settings_(settings) {}
  double Bound() override { return settings_.iterations; }
  double Threshold() override { return settings_.threshold; }
  bool Save() override { return settings_.save; }

 private:
  const RunSettings& settings_;
};

}  // namespace tallyfold
