#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Omission.h"
#include "analysis/PartialAreaResult.h"
#include "import/InputNotes.h"

namespace tallyfold::analysis {

// What a finished run hands to its fronts for the summary and the pictures;
// every engine fills it the same way.
struct RunRecord {
  std::int32_t points = 0;   // presence points read (pass 0's sample)
  std::int32_t classes = 0;  // class ranks of the area axis
  double threshold = 0;      // the threshold of the results header
  // The threshold the passes used, a stretch per change: from `firstPass` on
  // until the next stretch. One stretch when it never changed during the run.
  struct ThresholdStretch {
    std::int32_t firstPass = 0;
    double threshold = 0;
  };
  std::vector<ThresholdStretch> thresholds;
  // Ratio of every completed pass, indexed by pass number.
  std::vector<double> ratios;
  // The two partial areas of every completed pass, as its results line has
  // them: a front that hands the passes on needs no results file to read back.
  std::vector<double> modelAreas;
  std::vector<double> randomAreas;
  // Pass 0's integration and its whole curve, from the lowest class (the
  // whole map) down to the origin, in the order of decreasing x.
  // Set by the front before the run: whether pass 0's curve and walk are
  // kept (a picture or a front that hands the curve on needs them). Without
  // them firstCurve and firstPass's walk stay empty; fullArea is kept anyway.
  bool keepFirstCurve = true;
  std::optional<PartialAreaResult> firstPass;
  std::vector<Point> firstCurve;
  // The area under pass 0's whole curve (FullArea), when the run had one.
  std::optional<double> fullArea;
  // Why a run that is not done ended: the messages its steps showed and the
  // failure's description, in order, without the driver's fixed texts
  // ("Error occured.!!! Exiting.", "Done!!"). Empty for a done run.
  std::vector<std::string> ending;
  // Set by the front when calibration records were given.
  std::optional<Omission> omission;
  // Set by the front after a run on the two files.
  std::optional<importer::InputNotes> inputNotes;
};

}  // namespace tallyfold::analysis
