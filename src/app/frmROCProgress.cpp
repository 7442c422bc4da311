// The run's progress on the window: the status label and the bar, with the
// time left, brought up to date from what the run's thread reported.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/WindowLook.h"
#include "app/frmROC.h"
#include "app/frmROCParts.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

using window::FromStd;

namespace {

// "about 12 s left", "about 3 min left".
QString TimeLeft(double seconds) {
  if (seconds < 1) return QStringLiteral("less than a second left");
  if (seconds < 90) return QStringLiteral("about %1 s left").arg(static_cast<long long>(std::lround(seconds)));
  if (seconds < 5400) return QStringLiteral("about %1 min left").arg(static_cast<long long>(std::lround(seconds / 60)));
  return QStringLiteral("about %1 h left").arg(seconds / 3600, 0, 'f', 1);
}

}  // namespace

void frmROC::ShowProgress() {
  std::optional<std::string> caption;
  {
    const std::lock_guard lock(statusMutex_);
    caption.swap(pendingStatus_);
  }
  if (caption) SetLabelText(Label7, FromStd(*caption));
  const std::int32_t written = passesWritten_;
  const auto now = std::chrono::steady_clock::now();
  if (passesAtStart_ < 0 && written > 0) {
    passesAtStart_ = written;
    passesStarted_ = now;
  }
  double bound = liveBound_;
  if (!(bound >= 0)) bound = -1;
  const double total = std::floor(std::min(bound, 2147483646.0)) + 1;  // passes the bound asks for
  // Once the last pass is written there is nothing left to stop; nor while
  // a box is up or the checks have refused the run.
  if (running_) {
    cmdStop->setEnabled(!refusing_ && boxesUp_ == 0 && !passesOver_ && !(written > 0 && written >= total));
  }
  if (total <= 0 || written == 0) {
    prgRun->setValue(0);
    if (running_) {
      prgRun->setFormat(refusing_      ? QStringLiteral("not started")
                        : written == 0 ? QStringLiteral("preparing")
                                       : QString());
    }
    return;
  }
  const double share = std::min(1.0, written / total);
  prgRun->setValue(static_cast<int>(std::lround(share * prgRun->maximum())));
  // A bound lowered below the passes written ended the run there.
  if (const double lowered = std::floor(bound);
      (passesOver_ || !running_) && !stop_ && lowered < startBound_ && written - 1 > lowered) {
    prgRun->setFormat(QStringLiteral("ended at pass %1: the bound was lowered to %2")
                          .arg(written - 1)
                          .arg(FromStd(NumberText(lowered))));
    return;
  }
  QString text = QStringLiteral("pass %1 of %2").arg(written - 1).arg(static_cast<long long>(total) - 1);
  if (running_ && !passesOver_) {
    if (const std::int64_t rows = savingTotal_; rows > 0) {
      text += QStringLiteral(", saving the working store, %1 of %2 rows")
                  .arg(static_cast<long long>(savingRows_))
                  .arg(static_cast<long long>(rows));
    } else if (stop_) {
      text += QStringLiteral(", stopping");
    } else if (written < total) {
      const double elapsed = std::chrono::duration<double>(now - passesStarted_).count();
      if (written > passesAtStart_) {
        text += QStringLiteral(", ") + TimeLeft(elapsed / (written - passesAtStart_) * (total - written));
      }
    } else {
      text += QStringLiteral(", saving the working store");
    }
  }
  prgRun->setFormat(text);
}

}  // namespace tallyfold::app
