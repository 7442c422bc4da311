#include "app/frmROC.h"

#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/AppIcon.h"
#include "app/ManyModelsDialog.h"
#include "app/MapDialog.h"
#include "app/ResultsWindow.h"
#include "app/Twips.h"
#include "app/WindowLook.h"
#include "app/frmAck.h"
#include "app/frmROCParts.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

using window::FromStd;
using window::kBlue;
using window::kIterationCaption;
using window::kOuterHeight;
using window::kOuterWidth;

namespace {

// The controls were placed for a frame of 3 pixels on each side under a 19
// pixel caption, so that is what the client area gives up to the frame,
// whatever frame this desktop draws.
constexpr int kFrameWidth = 90;
constexpr int kFrameHeight = 375;

}  // namespace

frmROC::frmROC(std::filesystem::path storeFolder, std::unique_ptr<MessagePresenter> presenter,
               std::unique_ptr<FilePicker> picker)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      presenter_(presenter ? std::move(presenter) : std::make_unique<MessagePresenter>()),
      picker_(picker ? std::move(picker) : std::make_unique<FilePicker>()),
      dpi_(screen()->logicalDotsPerInch()) {
  state_.storeFolder = storeFolder.empty() ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
                                           : std::move(storeFolder);
  setObjectName(QStringLiteral("frmROC"));
  setWindowTitle(QString::fromUtf8(kAppTitle));
  setWindowIcon(AppIcon());
  setFont(WindowFont(kWindowFontPoints));
  BuildControls();
  SetOuterSize(kOuterWidth, kOuterHeight);
}

frmROC::~frmROC() {
  if (running_) {
    // The run's thread may wait on this one: stop it and serve it to its end.
    stop_ = true;
    while (!WaitForRun(1000)) {
    }
  }
  if (runThread_.joinable()) runThread_.join();
  if (busy_) QApplication::restoreOverrideCursor();
}

bool frmROC::Load() {
  SetOuterSize(kOuterWidth, kOuterHeight);
  cmdDrawGraph->setEnabled(false);
  try {
    storeLock_.emplace(state_.StorePath());
    state_.dbConnection = store::Connection::Open(state_.StorePath());
  } catch (const std::exception& failure) {
    ShowBox(QString::fromUtf8(failure.what()));
    return false;
  }
  picker_->SetTitle(QStringLiteral("Open File"));
  // A box's folder or an earlier choice comes first; the program's own
  // folder holds nothing of the user's.
  picker_->SetFolder(QDir::homePath());
  return true;
}

void frmROC::SetDialogFolder(const std::filesystem::path& folder) {
  picker_->SetFolder(QString::fromStdString(folder.string()));
}

void frmROC::SetOuterSize(int widthTwips, int heightTwips) {
  setFixedSize(ToPixels(widthTwips - kFrameWidth, heightTwips - kFrameHeight, dpi_));
}

void frmROC::PickInto(QLineEdit* box, const QString& title, FilePicker::Form form) {
  picker_->SetTitle(title);
  ++ownDialogs_;
  const std::optional<QString> name = picker_->Pick(this, form, box->text());
  --ownDialogs_;
  // Cancelled before any file was confirmed: the box keeps what it holds.
  if (name) box->setText(QDir::toNativeSeparators(*name));
}

void frmROC::OnSaveClicked() {
  const bool save = chkSave->isChecked();
  txtCoorfile->setEnabled(save);
  cmdCoorFile->setEnabled(save);
}

void frmROC::OnFromMap() {
  if (mapDialog_ != nullptr && mapDialog_->isVisible()) return;
  if (mapDialog_ == nullptr) {
    // Made once: opened again, it shows what the user chose before.
    mapDialog_ = new MapDialog(presenter_.get(), this);
    mapDialog_->setWindowModality(Qt::WindowModal);
    connect(mapDialog_, &MapDialog::Prepared, this,
            [this](const QString& presences, const QString& areas, const QString& calibration) {
              txtFlName->setText(presences);
              txtThresholdName->setText(areas);
              if (!calibration.isEmpty()) txtCalibration->setText(calibration);
              mapAreas_ = areas;
              mapClasses_ = mapDialog_->ClassValuesWritten();
              mapFloat32_ = mapDialog_->ValuesAreFloat32();
            });
    connect(mapDialog_, &QDialog::finished, this, [this] { --ownDialogs_; });
  }
  ++ownDialogs_;
  mapDialog_->open();
}

void frmROC::OnManyModels() {
  auto* dialog = new ManyModelsDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void frmROC::OnDrawGraph() {
  if (results_ == nullptr) {
    results_ = new ResultsWindow(lastRun_, lastResultsFile_, lastCoordinatesFile_, presenter_.get(), this);
    results_->setAttribute(Qt::WA_DeleteOnClose);
    // A stopped run's results say so where the window is named.
    if (!lastStopped_.isEmpty())
      results_->setWindowTitle(results_->windowTitle() + QStringLiteral(", ") + lastStopped_);
  }
  results_->show();
  results_->raise();
  results_->activateWindow();
}

void frmROC::CloseResults() {
  if (results_ != nullptr) delete results_.data();
}

void frmROC::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    SetReadableTextColor(Label7, kBlue);  // the desktop went dark or light
  } else if (event->type() == QEvent::ActivationChange) {
    if (!isActiveWindow()) {
      if (ownDialogs_ > 0) deactivatedByOwnDialog_ = true;
    } else if (deactivatedByOwnDialog_) {
      // Back from our own box, "Done!!" among them: the user never left, and
      // the run's start and end times stay in the status label.
      deactivatedByOwnDialog_ = false;
    } else if (!running_) {  // during a run the status label is the run's
      Label7->setText(QString::fromUtf8(kIterationCaption) + FromStd(NumberText(state_.currentIteration)));
      Label7->repaint();
      repaint();
    }
  }
  QWidget::changeEvent(event);
}

void frmROC::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run still needs its host: it stops after the pass in progress, and
    // the window closes once it has ended.
    event->ignore();
    if (closeAfterRun_) return;
    ++boxesUp_;
    ++ownDialogs_;
    const bool yes = presenter_->Ask(this, QStringLiteral("A run is in progress. Stop it and close?"));
    --ownDialogs_;
    --boxesUp_;
    if (yes && running_) {
      closeAfterRun_ = true;
      stop_ = true;
    } else if (yes) {
      close();
    }
    return;
  }
  CloseResults();
  auto* ack = new frmAck();
  ack->setAttribute(Qt::WA_DeleteOnClose);
  ack->show();
  event->accept();
}

}  // namespace tallyfold::app
