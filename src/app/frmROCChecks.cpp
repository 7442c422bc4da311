// The main window's boxes: the field check when a box is left, Enter and
// file drops, and the checks before a run.

#include <cstddef>
#include <exception>
#include <optional>

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "analysis/Omission.h"
#include "app/frmROC.h"
#include "app/frmROCParts.h"
#include "checks/InputChecks.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

using window::FromStd;
using window::SystemNumberFormat;

namespace {

// Buttons a complaint never cancels: the user means them whatever a box says.
bool NeverCancelled(const QObject* widget) {
  const QString name = widget->objectName();
  return name == QLatin1String("cmdDrawGraph") || name == QLatin1String("cmdStop");
}

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool IsPathBox(Box box) {
  return box == Box::FlName || box == Box::ThresholdName || box == Box::OutFile || box == Box::Coorfile;
}

// The first local file among dropped items, as the box shows paths.
std::optional<QString> DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile());
  }
  return std::nullopt;
}

}  // namespace

bool frmROC::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusOut: {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Only a move inside the window leaves a box; a box or another program
      // taking the activation does not.
      const bool left = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
      if (const std::optional<Box> box = BoxOf(watched); left && box) {
        // The user has finished an edit of the bound or the threshold; a
        // box or another program taking the activation in the middle of
        // one does not finish it. Enter finishes it too (TakeEnter).
        if (*box == Box::Iterations || *box == Box::AUC) UpdateLiveValues();
        CheckBox(*box);
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // The press moved the focus out of a box whose check complains: the
      // user reads the message first and presses again.
      if (checking_ && qobject_cast<QAbstractButton*>(watched) != nullptr && !NeverCancelled(watched)) return true;
      break;
    case QEvent::KeyPress:
      if (IsEnter(event) && TakeEnter(watched)) return true;
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (const std::optional<Box> box = BoxOf(watched); box && IsPathBox(*box)) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DroppedFile(drag->mimeData())) return false;
        drag->acceptProposedAction();
        return true;
      }
      break;
    case QEvent::Drop:
      if (const std::optional<Box> box = BoxOf(watched); box && IsPathBox(*box)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<QString> file = DroppedFile(drop->mimeData());
        if (!file) return false;
        drop->acceptProposedAction();
        BoxWidget(*box)->setText(*file);
        CheckBox(*box);
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void frmROC::CheckBox(Box box) {
  if (checking_) return;
  const QString text = BoxWidget(box)->text();
  if (const auto quiet = quiet_.find(box); quiet != quiet_.end() && quiet->second == text) return;
  std::optional<checks::Complaint> complaint = checks::CheckField(box, text.toStdString(), SystemNumberFormat());
  if (!complaint) return;
  quiet_[box] = text;
  checking_ = true;
  // After the focus has settled: a box shown inside the focus change would
  // take the focus in the middle of it.
  QMetaObject::invokeMethod(
      this, [this, complaint = std::move(*complaint)] { Complain(complaint); }, Qt::QueuedConnection);
}

void frmROC::QuietAll() {
  for (Box box : window::kBoxes) {
    quiet_[box] = BoxWidget(box)->text();
  }
}

bool frmROC::TakeEnter(QObject* watched) {
  if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
    if (button->isEnabled()) button->click();
    return true;
  }
  const std::optional<Box> box = BoxOf(watched);
  // Enter finishes an edit of the bound or the threshold as leaving the box does.
  if (box && (*box == Box::Iterations || *box == Box::AUC)) UpdateLiveValues();
  if (watched == txtCalibration || watched == txtSeed) {
    if (!checking_ && cmdGenerate->isEnabled() && cmdGenerate->isVisible()) cmdGenerate->click();
    return true;
  }
  if (!box || checking_ || !cmdGenerate->isEnabled() || !cmdGenerate->isVisible()) return false;
  // The focus stays in the box, so its check is made here, as leaving it would.
  const QString text = BoxWidget(*box)->text();
  const auto quiet = quiet_.find(*box);
  if (quiet == quiet_.end() || quiet->second != text) {
    if (auto complaint = checks::CheckField(*box, text.toStdString(), SystemNumberFormat())) {
      quiet_[*box] = text;
      checking_ = true;
      Complain(*complaint);
      return true;
    }
  }
  cmdGenerate->click();
  return true;
}

void frmROC::Complain(const checks::Complaint& complaint) {
  ShowBox(FromStd(complaint.message));
  if (complaint.focus) MoveFocus(*complaint.focus);
  checking_ = false;
}

void frmROC::MoveFocus(Box box) {
  const bool wasChecking = checking_;
  checking_ = true;
  BoxWidget(box)->setFocus(Qt::OtherFocusReason);
  checking_ = wasChecking;
}

void frmROC::ShowBox(const QString& text) {
  ++boxesUp_;
  ++ownDialogs_;
  if (running_) cmdStop->setEnabled(false);  // the box is to be answered first
  presenter_->Show(this, text);
  --ownDialogs_;
  --boxesUp_;
}

QLineEdit* frmROC::BoxWidget(Box box) const {
  // In the order of Box's enumerators.
  static constexpr QLineEdit* frmROC::*kMembers[] = {
      &frmROC::txtFlName, &frmROC::txtThresholdName, &frmROC::txtTestPercent, &frmROC::txtIterations,
      &frmROC::txtAUC,    &frmROC::txtOutFile,       &frmROC::txtCoorfile};
  return this->*kMembers[static_cast<std::size_t>(box)];
}

std::optional<Box> frmROC::BoxOf(const QObject* widget) const {
  for (Box box : window::kBoxes) {
    if (BoxWidget(box) == widget) return box;
  }
  return std::nullopt;
}

std::string frmROC::Text(Box box) const { return BoxWidget(box)->text().toStdString(); }

bool frmROC::SaveChecked() const { return chkSave->isChecked(); }

bool frmROC::CheckBeforeRun() {
  const checks::InputPaths paths{Text(Box::FlName), Text(Box::OutFile), Text(Box::ThresholdName), SaveChecked(),
                                 Text(Box::Coorfile)};
  const std::optional<checks::Refusal> refusal = checks::CheckInputs(paths);  // a failing path test reaches the run
  if (refusal) {
    Refusing();
    ShowBox(FromStd(refusal->message));
    MoveFocus(refusal->focus);
    return false;
  }
  // A number box complains once about a text, so the run refuses what its
  // check refuses rather than run on a number nobody typed.
  for (Box box : {Box::TestPercent, Box::Iterations, Box::AUC}) {
    if (const auto complaint = checks::CheckField(box, Text(box), SystemNumberFormat())) {
      Refusing();
      ShowBox(FromStd(complaint->message));
      MoveFocus(box);
      return false;
    }
  }
  return CheckExtraBoxes();
}

void frmROC::Refusing() {
  refusing_ = true;
  cmdStop->setEnabled(false);
  prgRun->setFormat(QStringLiteral("not started"));
}

bool frmROC::CheckExtraBoxes() {
  const auto refuse = [&](QLineEdit* box, const QString& message) {
    Refusing();
    ShowBox(message);
    const bool wasChecking = checking_;
    checking_ = true;
    box->setFocus(Qt::OtherFocusReason);
    checking_ = wasChecking;
    return false;
  };
  const std::string seed = txtSeed->text().trimmed().toStdString();
  if (!seed.empty() && !cli::ParseWhole<std::uint64_t>(seed)) {
    return refuse(txtSeed, QStringLiteral("The seed %1 is not a whole number from 0 to 18446744073709551615.")
                               .arg(txtSeed->text().trimmed()));
  }
  const std::string calibration = QDir::fromNativeSeparators(txtCalibration->text().trimmed()).toStdString();
  if (calibration.empty()) return true;
  try {
    if (auto message = checks::ForeignPathMessage(calibration)) throw Error(*message);
    calibration_ = analysis::ReadCalibrationValues(calibration);
  } catch (const std::exception& failure) {
    return refuse(txtCalibration, QString::fromUtf8(failure.what()));
  }
  // The omission threshold takes the threshold's decimal text; a text in the
  // user's own number form is taken as the number it reads as.
  calibrationThreshold_ = Text(Box::AUC);
  try {
    analysis::CalibrationValuesLeftOut(calibrationThreshold_, 0);
  } catch (const std::exception&) {
    calibrationThreshold_ = NumberText(TextNumber(calibrationThreshold_));
  }
  return true;
}

}  // namespace tallyfold::app
