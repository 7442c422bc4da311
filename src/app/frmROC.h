#pragma once

// The main window: the settings of a run, the four file pickers, "Generate",
// "Draw Graph" (shown once a run is done: it opens the results window), the
// status label, the run's progress bar and "Stop". It owns the window's state
// and with it the store connection, checks each box when the user leaves it,
// and hosts the run: the core reaches it only through RunHost.
//
// A run goes on a thread of its own, so the window stays responsive. The
// run's calls that touch widgets (its messages, the checks, the settings) are
// carried out on the window's thread, the run waiting for them; the status
// label and the progress bar are brought up to date at most ten times a
// second; the bound and the threshold are read live from values the window's
// thread takes from their boxes when an edit is finished (Enter, Tab, the box
// losing the focus), and the check box as it is clicked.
//
// Beside Stop, in room the form left free: the optional calibration file
// (for the omission rate at the threshold) and the optional seed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "analysis/StoreState.h"
#include "app/FilePicker.h"
#include "app/MessagePresenter.h"
#include "checks/FieldChecks.h"
#include "common/RunHost.h"
#include "import/InputRows.h"
#include "maps/PrepareInputs.h"
#include "store/StoreLock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tallyfold::app {

class MapDialog;
class ResultsWindow;

class frmROC : public QWidget, public RunHost {
  Q_OBJECT

 public:
  // Builds the controls with their start texts. `storeFolder` holds the
  // store file (the program's folder when empty); `presenter` shows every
  // message box and `picker` is the shared file dialog (the real ones when
  // null). Call Load before showing the window.
  explicit frmROC(std::filesystem::path storeFolder = {}, std::unique_ptr<MessagePresenter> presenter = nullptr,
                  std::unique_ptr<FilePicker> picker = nullptr);
  ~frmROC() override;

  // Sizes the window, disables "Draw Graph", opens the store and sets up the
  // file dialog. When the store cannot be opened it shows why and returns
  // false: the program is to end without showing the window.
  bool Load();

  // The folder the file dialog opens in, in place of the store's folder (an
  // installed window's store sits in a data folder the user never looks in).
  void SetDialogFolder(const std::filesystem::path& folder);

  StoreState& State() { return state_; }
  bool RunInProgress() const { return running_; }
  // Processes events until the run in progress has ended (true) or `ms`
  // milliseconds have passed (false). For tests and benchmarks.
  bool WaitForRun(int ms);
  // A fixed seed for the runs from now on, in place of the clock. For tests.
  void SetSeed(std::optional<std::uint64_t> seed) { seed_ = seed; }

  // RunHost: the run's view of this window.
  RunSettings Settings() override;
  LiveSettings& Live() override;
  void ShowMessage(const std::string& text) override;
  bool StopAfterPass() override { return stop_; }
  void SetStatus(const std::string& caption) override;
  void ShowSaving(std::int64_t rows, std::int64_t total) override {
    savingRows_ = rows;
    savingTotal_ = total;
  }
  void SetBusyPointer(bool busy) override;
  void SetWindowHeight(int twips) override;
  void SetDrawGraphEnabled(bool enabled) override;
  void PumpEvents() override;
  bool ValidateInput() override;
  std::string TimeOfDay() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void SetOuterSize(int widthTwips, int heightTwips);
  void PickInto(QLineEdit* box, const QString& title, FilePicker::Form form);
  void OnSaveClicked();
  void OnFromMap();
  void OnGenerate();
  void OnStop();
  void RunOnItsThread();
  void OnRunEnded(analysis::RunEnd end, analysis::RunRecord record);
  // The latest status caption and the passes written, into Label7 and the
  // progress bar.
  void ShowProgress();
  // What the bound and threshold boxes hold, taken for the run: at its start
  // whatever they hold (the run's checks refuse a bad text), during the run
  // only a whole bound and a threshold from 0 to 1; another text is left to
  // the box's check and the run goes on with the value it had.
  void UpdateLiveValues(bool atStart = false);
  // The end of a run on the bar and under it: when the threshold changed,
  // which passes used which; the notes on inputs that did not match.
  void ShowRunEnd(analysis::RunEnd end, const QString& thresholds, const QStringList& notes);
  // The warnings of the run's input notes; none when the notes are all zero.
  static QStringList InputNotes(const analysis::RunRecord& record);
  // The omission rate of the calibration values, after a run that has them.
  void AddOmission(analysis::RunRecord& record, const std::vector<importer::PresenceRow>& presences);
  // The checks of the calibration and seed boxes, before a run.
  bool CheckExtraBoxes();
  // The omission threshold of `record` as a value of the map its tables came
  // from; empty when they came from no map this window prepared.
  QString MapValueOf(const analysis::RunRecord& record) const;
  // A check refused the run: Stop is disabled and the bar says so.
  void Refusing();
  // The checks before a run, on the window's thread.
  bool CheckBeforeRun();
  // Runs `work` on the window's thread and waits for it; an exception it
  // throws is thrown here.
  template <typename Work>
  void OnWindowThread(Work&& work);
  void OnDrawGraph();
  void CloseResults();
  // The field check of `box`; its complaint, if any, shows once the focus
  // has settled.
  void CheckBox(Box box);
  void Complain(const checks::Complaint& complaint);
  // After a run every box's text is taken as seen: none complains again
  // about what it holds now.
  void QuietAll();
  // Enter on a button presses it; Enter in a box presses "Generate" once
  // the box's own check lets it. True when the key was taken.
  bool TakeEnter(QObject* watched);
  void MoveFocus(Box box);
  void ShowBox(const QString& text);
  QLineEdit* BoxWidget(Box box) const;
  std::string Text(Box box) const;
  bool SaveChecked() const;
  std::optional<Box> BoxOf(const QObject* widget) const;

  // The live reads of a run, from the boxes.
  class LiveBoxes : public LiveSettings {
   public:
    explicit LiveBoxes(frmROC& window) : window_(window) {}
    // On the run's thread: the values the window's thread keeps.
    double Bound() override;
    double Threshold() override;
    bool Save() override;

   private:
    frmROC& window_;
  };
  LiveBoxes live_{*this};

  // One run per store: held from Load for as long as the window's
  // connection can be open, so it outlives state_.
  std::optional<store::StoreLock> storeLock_;
  StoreState state_;
  std::unique_ptr<MessagePresenter> presenter_;
  std::unique_ptr<FilePicker> picker_;
  qreal dpi_;

  std::atomic<bool> running_{false};
  bool closeAfterRun_ = false;
  std::thread runThread_;
  std::atomic<bool> stop_{false};
  // The live reads: what the boxes hold as numbers, or why they hold none.
  std::atomic<double> liveBound_{0};
  std::atomic<double> liveThreshold_{0};
  std::atomic<bool> liveSave_{false};
  std::mutex liveMutex_;
  std::optional<std::string> boundFailure_;
  std::optional<std::string> thresholdFailure_;
  double startBound_ = 0;  // the bound the run began with
  // The calibration values and the threshold's text they are taken at, read
  // by the checks before a run that has a calibration file.
  std::optional<std::vector<std::int32_t>> calibration_;
  std::string calibrationThreshold_;
  // A check before the run refused it: nothing is to stop.
  bool refusing_ = false;
  // What the run's thread last reported, for the window's thread to show.
  std::mutex statusMutex_;
  std::optional<std::string> pendingStatus_;
  std::atomic<std::int32_t> passesWritten_{0};
  std::atomic<bool> passesOver_{false};
  // How far the end-of-run write of the store got; no total before it starts.
  std::atomic<std::int64_t> savingRows_{0};
  std::atomic<std::int64_t> savingTotal_{0};
  std::chrono::steady_clock::time_point passesStarted_;
  std::int32_t passesAtStart_ = -1;
  QTimer* progressTimer_ = nullptr;
  bool busy_ = false;
  // A field check's message is waiting or showing, or the window moves the
  // focus itself: the boxes the focus leaves meanwhile (for the message box,
  // back to the box) were not left by the user, and a press on a button that
  // took the focus from the complaining box is not carried out.
  bool checking_ = false;
  // The text each box last complained about, or held after a run: the same
  // text raises no second complaint. Dropped when the box's text changes.
  std::map<Box, QString> quiet_;
  // Our own boxes and dialogs take the activation away; getting it back from
  // them is not the user coming back to the window.
  int ownDialogs_ = 0;
  // Message boxes up, the run's own among them; read by the run's thread.
  std::atomic<int> boxesUp_{0};
  bool deactivatedByOwnDialog_ = false;

  QLabel* Label1;
  QLineEdit* txtFlName;
  QPushButton* cmdOpen1;
  QPushButton* cmdFromMap;
  QLabel* Label2;
  QLineEdit* txtThresholdName;
  QPushButton* cmdOpen2;
  QLabel* Label6;
  QLineEdit* txtTestPercent;
  QLabel* Label3;
  QLineEdit* txtIterations;
  QLabel* Label5;
  QLineEdit* txtAUC;
  QLabel* Label4;
  QLineEdit* txtOutFile;
  QPushButton* cmdSave1;
  QCheckBox* chkSave;
  QLineEdit* txtCoorfile;
  QPushButton* cmdCoorFile;
  QPushButton* cmdGenerate;
  QPushButton* cmdDrawGraph;
  QLabel* Label7;
  QProgressBar* prgRun;
  QPushButton* cmdStop;
  QLabel* lblCalibration;
  QLineEdit* txtCalibration;
  QPushButton* cmdCalibration;
  QLabel* lblSeed;
  QLineEdit* txtSeed;
  QLabel* lblInputNotes;

  // The last run that ended "Done" (or stopped after pass 0 or later), for
  // "Draw Graph".
  analysis::RunRecord lastRun_;
  QString lastResultsFile_;
  std::optional<QString> lastCoordinatesFile_;
  QString lastStopped_;       // "stopped after pass k" for a stopped run
  RunSettings lastSettings_;  // the paths the run in progress writes
  std::optional<std::uint64_t> seed_;
  QPointer<ResultsWindow> results_;
  QPointer<MapDialog> mapDialog_;  // kept, with its values, while the program runs
  // The map values of the classes of the tables "From a map…" wrote last,
  // for the omission threshold as the map's own value.
  QString mapAreas_;
  std::vector<maps::ClassValues> mapClasses_;
  bool mapFloat32_ = false;
};

}  // namespace tallyfold::app
