// The main window as the run's host: starting the run on its own thread,
// the calls the run makes of the window, and waiting for its end.

#include <chrono>
#include <exception>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTime>
#include <QTimer>

#include "analysis/StoredMemoryEngine.h"
#include "app/frmROC.h"
#include "app/frmROCParts.h"
#include "cli/WholeNumber.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

using window::FromStd;
using window::kIterationCaption;
using window::kOuterWidth;

namespace {

// The system's long time format without its time zone: hours, minutes and
// seconds as the user is used to reading them.
QString TimeFormat() {
  const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  QString kept;
  bool quoted = false;
  for (QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    kept += c;
  }
  return kept.trimmed();
}

}  // namespace

void frmROC::OnGenerate() {
  // The window stays responsive during a run, so a second press can arrive.
  if (running_) return;
  if (runThread_.joinable()) runThread_.join();
  running_ = true;
  stop_ = false;
  refusing_ = false;
  calibration_.reset();
  lblInputNotes->hide();
  lblInputNotes->clear();
  UpdateLiveValues(/*atStart=*/true);
  startBound_ = liveBound_;
  passesWritten_ = 0;
  passesOver_ = false;
  savingTotal_ = 0;
  passesAtStart_ = -1;
  prgRun->setValue(0);
  prgRun->setFormat(QString());
  cmdStop->setEnabled(true);
  progressTimer_->start();
  runThread_ = std::thread([this] { RunOnItsThread(); });
}

void frmROC::RunOnItsThread() {
  analysis::RunRecord record;
  analysis::RunEnd end = analysis::RunEnd::Failed;
  try {
    analysis::StoredMemoryEngine engine(state_.dbConnection);
    end = analysis::RunWithEngine(engine, state_, *this, &record);
    // The input notes come with the record (the driver takes them from the
    // rows the run read); the omission rate from the same rows.
    if (end == analysis::RunEnd::Done || end == analysis::RunEnd::Stopped) {
      AddOmission(record, engine.Memory().Presences());
    }
  } catch (const std::exception& failure) {
    const std::string text = failure.what();
    try {
      ShowMessage(text);
    } catch (...) {
    }
  }
  QMetaObject::invokeMethod(
      this, [this, end, record = std::move(record)]() mutable { OnRunEnded(end, std::move(record)); },
      Qt::QueuedConnection);
}

void frmROC::OnStop() {
  if (running_) stop_ = true;
}

bool frmROC::WaitForRun(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (running_ && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (running_) QThread::msleep(1);
  }
  return !running_;
}

template <typename Work>
void frmROC::OnWindowThread(Work&& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

RunSettings frmROC::Settings() {
  RunSettings settings;
  OnWindowThread([&] {
    settings.presences = Text(Box::FlName);
    settings.areas = Text(Box::ThresholdName);
    settings.results = Text(Box::OutFile);
    settings.coordinates = Text(Box::Coorfile);
    settings.save = SaveChecked();
    settings.seed = seed_;
    if (const auto seed = cli::ParseWhole<std::uint64_t>(txtSeed->text().trimmed().toStdString())) settings.seed = seed;
    lastSettings_ = settings;
    // The run has passed its checks: the results of the one before go.
    CloseResults();
    settings.percent = TextNumber(Text(Box::TestPercent));
    // The bound and the threshold are read live; a box that holds no number
    // ends the run here, before any file is made.
    live_.Bound();
    live_.Threshold();
  });
  return settings;
}

void frmROC::ShowMessage(const std::string& text) {
  const bool fromRun = QThread::currentThread() != thread();
  // A box already up (a complaint, the close question) is answered first: a
  // run's box opened over it would take its input away, so the run waits.
  for (bool shown = false; !shown;) {
    OnWindowThread([&] {
      if (fromRun && boxesUp_ > 0) return;
      ShowProgress();  // the label as the run left it, under the box
      ShowBox(FromStd(text));
      shown = true;
    });
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void frmROC::SetStatus(const std::string& caption) {
  // Any caption but the pass count comes once the passes are over.
  if (running_ && caption.rfind(kIterationCaption, 0) != 0) passesOver_ = true;
  {
    const std::lock_guard lock(statusMutex_);
    pendingStatus_ = caption;
  }
  if (QThread::currentThread() == thread()) ShowProgress();
}

void frmROC::SetBusyPointer(bool busy) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, busy] { SetBusyPointer(busy); }, Qt::QueuedConnection);
    return;
  }
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void frmROC::SetWindowHeight(int twips) {
  OnWindowThread([&] { SetOuterSize(kOuterWidth, twips); });
}

void frmROC::SetDrawGraphEnabled(bool enabled) {
  OnWindowThread([&] {
    cmdDrawGraph->setEnabled(enabled);
    if (enabled) cmdDrawGraph->show();  // hidden until the first run is done
  });
}

// The window's thread pumps its own events all along; the run only reports
// how far it got.
void frmROC::PumpEvents() { passesWritten_ = state_.currentIteration; }

bool frmROC::ValidateInput() {
  bool valid = false;
  OnWindowThread([&] { valid = CheckBeforeRun(); });
  return valid;
}

std::string frmROC::TimeOfDay() { return QLocale::system().toString(QTime::currentTime(), TimeFormat()).toStdString(); }

}  // namespace tallyfold::app
