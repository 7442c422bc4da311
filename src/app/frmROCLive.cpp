// The bound and the threshold a run reads live: taken from their boxes on
// the window's thread when an edit is finished, served to the run's thread.

#include <cmath>
#include <exception>
#include <mutex>

#include <QCheckBox>
#include <QLineEdit>

#include "app/frmROC.h"
#include "app/frmROCParts.h"
#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

using window::SystemNumberFormat;

namespace {

// What a run takes of a finished edit of the bound: a whole number of at
// least 0 that the box's check lets pass.
std::optional<double> TypedBound(const std::string& text) {
  try {
    if (checks::CheckField(Box::Iterations, text, SystemNumberFormat())) return std::nullopt;
    const double value = TextNumber(text);
    if (value >= 0 && value == std::floor(value)) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Of a finished edit of the threshold: a number from 0 to 1.
std::optional<double> TypedThreshold(const std::string& text) {
  try {
    if (!checks::CheckField(Box::AUC, text, SystemNumberFormat())) return TextNumber(text);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

void frmROC::UpdateLiveValues(bool atStart) {
  const auto read = [](const QLineEdit* box, std::atomic<double>& value, std::optional<std::string>& failure) {
    try {
      value = TextNumber(box->text().toStdString());
      failure.reset();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  };
  const std::lock_guard lock(liveMutex_);
  if (atStart) {
    read(txtIterations, liveBound_, boundFailure_);
    read(txtAUC, liveThreshold_, thresholdFailure_);
    liveSave_ = chkSave->isChecked();
    return;
  }
  // Once the passes are over the run reads the bound no more, and the bar
  // keeps the one they ended at.
  if (passesOver_) return;
  if (const std::optional<double> bound = TypedBound(Text(Box::Iterations))) liveBound_ = *bound;
  if (const std::optional<double> threshold = TypedThreshold(Text(Box::AUC))) liveThreshold_ = *threshold;
}

LiveSettings& frmROC::Live() { return live_; }

double frmROC::LiveBoxes::Bound() {
  const std::lock_guard lock(window_.liveMutex_);
  if (window_.boundFailure_) throw Error(*window_.boundFailure_);
  return window_.liveBound_;
}

double frmROC::LiveBoxes::Threshold() {
  const std::lock_guard lock(window_.liveMutex_);
  if (window_.thresholdFailure_) throw Error(*window_.thresholdFailure_);
  return window_.liveThreshold_;
}

bool frmROC::LiveBoxes::Save() { return window_.liveSave_; }

}  // namespace tallyfold::app
