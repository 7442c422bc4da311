#pragma once

// What the main window's source files share: its sizes, its status caption
// and the number form of its boxes. For frmROC's own files only.

#include <string>

#include <QColor>
#include <QLocale>
#include <QString>

#include "checks/FieldChecks.h"

namespace tallyfold::app::window {

// The window's outer size at load.
inline constexpr int kOuterWidth = 8925;  // twips
inline constexpr int kOuterHeight = 6270;

inline constexpr const char* kIterationCaption = "Current Iteration no is ";
inline const QColor kBlue(0, 0, 255);

// The seven boxes of a run's settings, in tab order.
inline constexpr Box kBoxes[] = {Box::FlName, Box::ThresholdName, Box::TestPercent, Box::Iterations,
                                 Box::AUC,    Box::OutFile,       Box::Coorfile};

inline QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The user's number format, for the "numeric" test of the number boxes. The
// default locale is the system's; only tests set another.
inline checks::NumberFormat SystemNumberFormat() {
  const QLocale locale;
  checks::NumberFormat format;
  format.decimalPoint = locale.decimalPoint().toStdString();
  format.groupSeparator = locale.groupSeparator().toStdString();
  format.minusSign = locale.negativeSign().toStdString();
  format.plusSign = locale.positiveSign().toStdString();
  return format;
}

}  // namespace tallyfold::app::window
