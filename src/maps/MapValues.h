#pragma once

// A run's tables from suitability values: the model's value at every test
// record (and at every calibration record) beside the map they were taken
// from. The rule is import/ValueClasses.h's; here it meets a map's
// preparation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/ValueClasses.h"
#include "maps/PrepareInputs.h"

namespace tallyfold::maps {

struct PlacedValues {
  std::optional<std::vector<std::int32_t>> calibration;  // classes of the calibration values
  std::int64_t testOffMap = 0;                           // values that are no value of the map
  std::int64_t calibrationOffMap = 0;
};

// Puts the values on a preparation made with classValues and one value a
// class (no decimals or bins): the test values become its presences (none:
// its own records stay, by their cells' values), and the classes are
// ranked afresh where a value is none of the map's. The preparation's areas
// and class values follow. Throws Error for a value that is not finite, and
// for classes of decimals or bins.
PlacedValues PlaceValues(Preparation& preparation, const std::optional<std::vector<double>>& test,
                         const std::optional<std::vector<double>>& calibration);

// The map read for its classes alone (its records and --one-per-cell do not
// apply), then the values placed on it. Throws Error as PrepareInputs does.
Preparation PrepareValues(PrepareOptions options, const std::vector<double>& test,
                          const std::optional<std::vector<double>>& calibration, PlacedValues& placed,
                          const MapProgress& progress = {});

// The class values of a preparation made with classValues, one a class: the
// lower end of a class of --decimals or --bins.
std::vector<importer::MapValue> MapValuesOf(const Preparation& preparation);

// The omission threshold's value on the map, as the summary gives it beside
// its class: "0.5934", or "0.55 to 0.65" for a class of --decimals or --bins;
// empty when the preparation holds no class values or the class is none of
// them.
std::string ThresholdMapText(const Preparation& preparation, std::int32_t classId);

// The same as a number (a class's lower end); none as above.
std::optional<double> ThresholdMapValue(const Preparation& preparation, std::int32_t classId);

}  // namespace tallyfold::maps
