#pragma once

// What a test types into the main window's boxes for a run. The files are
// names in the test's folder (the usual three unless the test names others),
// the numbers are typed as given; a box left null keeps its text. A
// coordinates file ticks "Save Iteration coordinates ?" first, as a user does.

#include <string>
#include <vector>

namespace tallyfold::testing {

struct WindowBoxes {
  const char* presences = "presences.csv";  // txtFlName
  const char* areas = "areas.csv";          // txtThresholdName
  const char* bound = nullptr;              // txtIterations
  const char* threshold = nullptr;          // txtAUC
  const char* results = "results.csv";      // txtOutFile
  const char* coordinates = nullptr;        // txtCoorfile
  const char* seed = nullptr;               // txtSeed
};

// One step of filling the window: a box's object name and its text, or the
// check box's name ("chkSave") and no text for a click.
struct BoxStep {
  const char* control;
  std::string text;
};

inline constexpr const char* kSaveCheckBox = "chkSave";

// The steps for `boxes`, in tab order; `folder` is the test's folder.
inline std::vector<BoxStep> FillSteps(const WindowBoxes& boxes, const std::string& folder) {
  std::vector<BoxStep> steps;
  const auto add = [&](const char* control, const char* text, bool isFile) {
    if (text != nullptr) steps.push_back({control, isFile ? folder + "/" + text : std::string(text)});
  };
  add("txtFlName", boxes.presences, true);
  add("txtThresholdName", boxes.areas, true);
  add("txtIterations", boxes.bound, false);
  add("txtAUC", boxes.threshold, false);
  add("txtOutFile", boxes.results, true);
  if (boxes.coordinates != nullptr) steps.push_back({kSaveCheckBox, {}});
  add("txtCoorfile", boxes.coordinates, true);
  add("txtSeed", boxes.seed, false);
  return steps;
}

}  // namespace tallyfold::testing
