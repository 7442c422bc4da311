#include "app/frmROC.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include "analysis/Omission.h"
#include "analysis/RunDriver.h"
#include "analysis/StoredMemoryEngine.h"
#include "app/AppIcon.h"
#include "app/ManyModelsDialog.h"
#include "app/MapDialog.h"
#include "app/ResultsWindow.h"
#include "app/Twips.h"
#include "app/WindowLook.h"
#include "app/WrappingCheckBox.h"
#include "app/frmAck.h"
#include "checks/FieldChecks.h"
#include "checks/InputChecks.h"
#include "cli/WholeNumber.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "store/CompactDB.h"

namespace tallyfold::app {

namespace {

// The window's outer size at load. The controls were placed for a frame of 3
// pixels on each side under a 19 pixel caption, so that is what the client
// area gives up to the frame, whatever frame this desktop draws.
constexpr int kOuterWidth = 8925;  // twips
constexpr int kOuterHeight = 6270;
constexpr int kFrameWidth = 90;
constexpr int kFrameHeight = 375;

// Where the labels' column ends, short of the boxes at 2760.
constexpr int kLabelColumnRight = 2700;

// The run's height (as the run sets it), and the height of a line under the
// bar (the notes on inputs that did not match, the thresholds of the passes).
constexpr int kRunHeight = 6720;
constexpr int kNoteLineHeight = 255;

constexpr const char* kIterationCaption = "Current Iteration no is ";
constexpr const char* kCompactionLeftoverLine = "Not compacted: ttt.mdb left";
constexpr const char* kCompactionReclaimedLine = "Removed a stale ttt.mdb";
constexpr const char* kDefaultFolder = R"(C:\D\Projects\Tallyfold\Testing files\)";
// Below the home folder, where a drive path would name a file in the
// working folder.
constexpr const char* kDefaultUnderHome = "Projects/Tallyfold/Testing files/";
// U+2026, the Unicode form of the Symbol font's ellipsis: the picker buttons'
// one character.
constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr char32_t kEllipsisCode = 0x2026;
const QColor kBlue(0, 0, 255);

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// The folder of the path boxes' start texts, ending in a separator.
QString StartFolder() {
  if constexpr (std::filesystem::path::preferred_separator == '\\') return QString::fromUtf8(kDefaultFolder);
  return QDir::toNativeSeparators(QDir::homePath() + QLatin1Char('/') + QString::fromUtf8(kDefaultUnderHome));
}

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

// The user's number format, for the "numeric" test of the number boxes. The
// default locale is the system's; only tests set another.
checks::NumberFormat SystemNumberFormat() {
  const QLocale locale;
  checks::NumberFormat format;
  format.decimalPoint = locale.decimalPoint().toStdString();
  format.groupSeparator = locale.groupSeparator().toStdString();
  format.minusSign = locale.negativeSign().toStdString();
  format.plusSign = locale.positiveSign().toStdString();
  return format;
}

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

// Long by design: one statement per control, in the window's tab order, each
// with its place in twips; split up, the tab order would no longer read off it.
void frmROC::BuildControls() {
  auto place = [&](QWidget* widget, const char* name, TwipsRect rect) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(ToPixels(rect, dpi_));
  };
  auto label = [&](const char* name, TwipsRect rect, const char* text) {
    auto* widget = new QLabel(this);
    place(widget, name, rect);
    SetLabelText(widget, QString::fromUtf8(text));
    return widget;
  };
  auto box = [&](const char* name, TwipsRect rect, const QString& text, const char* tip) {
    auto* widget = new QLineEdit(text, this);
    place(widget, name, rect);
    if (tip != nullptr) widget->setToolTip(QString::fromUtf8(tip));
    widget->installEventFilter(this);
    return widget;
  };
  auto button = [&](const char* name, TwipsRect rect, const QString& text, const char* tip) {
    auto* widget = new QPushButton(text, this);
    place(widget, name, rect);
    if (tip != nullptr) widget->setToolTip(QString::fromUtf8(tip));
    widget->installEventFilter(this);  // a complaint cancels the press
    return widget;
  };
  auto picker = [&](const char* name, TwipsRect rect, const char* tip) {
    auto* widget = button(name, rect, QString::fromUtf8(kEllipsis), tip);
    QFont font = WindowFont(14.25, /*bold=*/true);
    font.setFamily(QStringLiteral("Symbol"));
    widget->setFont(FontWithGlyph(font, kEllipsisCode));
    return widget;
  };
  const QString folder = StartFolder();
  const char* outputTip = "Type output file name or select by clicking button next to me.";

  // Created row by row, which is also the tab order.
  Label1 = label("Label1", {240, 240, 1335, 375}, "Presences file");
  txtFlName = box("txtFlName", {2760, 240, 4335, 375}, folder + QStringLiteral("MyPred.txt"),
                  "Type file name or select by clicking button next to me.");
  cmdOpen1 = picker("cmdOpen1", {7080, 240, 375, 375}, "Select Presences file.");
  cmdFromMap = button("cmdFromMap", {7515, 240, 1245, 375}, QStringLiteral("From a map\u2026"),
                      "Make the presences and area-dependent files from a suitability map and occurrence records.");
  Label2 = label("Label2", {240, 840, 1335, 375}, "Area-dependent suitability File");
  txtThresholdName = box("txtThresholdName", {2760, 840, 4335, 375}, folder + QStringLiteral("MyProp.txt"), nullptr);
  cmdOpen2 = picker("cmdOpen2", {7080, 840, 375, 375}, "Select Area dependent file.");
  auto* cmdManyModels = button("cmdManyModels", {7515, 840, 1245, 375}, QStringLiteral("Many models\u2026"),
                               "Evaluate every model of a manifest and choose among them.");
  connect(cmdManyModels, &QPushButton::clicked, this, [this] {
    auto* dialog = new ManyModelsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
  });
  Label6 = label("Label6", {240, 1440, 1695, 375}, "Proportion of points in bootstrap (1 - 100)");
  txtTestPercent =
      box("txtTestPercent", {2760, 1440, 4695, 375}, QStringLiteral("50"), "Percentage of points in bootstrap");
  Label3 = label("Label3", {240, 2040, 2055, 615}, "Resampling with replacement i.e no of repeatation (1-10000)");
  txtIterations = box("txtIterations", {2760, 2040, 4695, 375}, QStringLiteral("1000"), "No of iterations");
  Label5 = label("Label5", {240, 2760, 2655, 255}, "1- omission threshold greater than");
  txtAUC = box("txtAUC", {2760, 2640, 4695, 375}, QStringLiteral("0.95"), "Threshold value");
  Label4 = label("Label4", {240, 3240, 1335, 375}, "Output File");
  txtOutFile = box("txtOutFile", {2760, 3240, 4335, 375}, folder + QStringLiteral("Ren1.txt"), outputTip);
  cmdSave1 = picker("cmdSave1", {7080, 3240, 375, 375}, "Select Output file.");
  auto* save = new WrappingCheckBox(QStringLiteral("Save Iteration coordinates ?"), this);
  chkSave = save;
  place(chkSave, "chkSave", {240, 3840, 2295, 375});
  chkSave->installEventFilter(this);
  txtCoorfile = box("txtCoorfile", {2760, 3840, 4335, 375}, txtOutFile->text(), outputTip);
  txtCoorfile->setEnabled(false);
  cmdCoorFile = picker("cmdCoorFile", {7080, 3840, 375, 375}, "Select Iteration coordinates file.");
  cmdCoorFile->setEnabled(false);
  cmdGenerate = button("cmdGenerate", {2760, 4440, 2895, 495}, QStringLiteral("Generate"), "Start program");
  cmdGenerate->setFont(WindowFont(12, /*bold=*/true));
  cmdGenerate->setDefault(true);  // Enter in a box presses it
  // Beside "Generate", inside the window: at its first place it would reach
  // past the window's right edge.
  cmdDrawGraph = button("cmdDrawGraph", {5820, 4440, 2775, 495}, QStringLiteral("Draw Graph"), nullptr);
  cmdDrawGraph->setFont(WindowFont(12, /*bold=*/true));
  cmdDrawGraph->hide();
  Label7 = label("Label7", {240, 5040, 3135, 855}, "");
  // In the free room right of the status label, under "Generate": enabled
  // only while a run is in progress.
  cmdStop =
      button("cmdStop", {4320, 5040, 1335, 495}, QStringLiteral("Stop"), "End the run after the pass in progress");
  cmdStop->setEnabled(false);
  cmdStop->setAutoDefault(false);
  // Right of Stop, in the room left free under "Draw Graph": both optional.
  lblCalibration = label("lblCalibration", {5820, 5040, 1200, 375}, "Calibration file");
  txtCalibration = box("txtCalibration", {7035, 5040, 1305, 375}, QString(),
                       "Calibration (training) records in the presences file's form, for the omission rate at the "
                       "threshold. Optional.");
  txtCalibration->setPlaceholderText(QStringLiteral("none"));
  cmdCalibration = picker("cmdCalibration", {8385, 5040, 375, 375}, "Select Calibration file.");
  lblSeed = label("lblSeed", {5820, 5520, 1200, 375}, "Seed");
  txtSeed = box("txtSeed", {7035, 5520, 1725, 375}, QString(),
                "A whole number from 0 to 18446744073709551615: the same seed and inputs give the same files. "
                "Empty: seeded from the clock.");
  txtSeed->setPlaceholderText(QStringLiteral("from the clock"));
  for (QLabel* beside : {lblCalibration, lblSeed}) beside->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Under the status label, in the room the run's taller window gives.
  prgRun = new QProgressBar(this);
  place(prgRun, "prgRun", {240, 5955, 8355, 300});
  prgRun->setRange(0, 1000);
  prgRun->setValue(0);
  prgRun->setTextVisible(true);
  prgRun->setFormat(QString());
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);  // at most ten updates a second
  connect(progressTimer_, &QTimer::timeout, this, &frmROC::ShowProgress);
  Label7->setFont(WindowFont(8.25, /*bold=*/true));
  SetReadableTextColor(Label7, kBlue);
  // Under the bar, shown (the window grown for it) after a run whose inputs
  // did not match.
  lblInputNotes = label("lblInputNotes", {240, 6300, 8355, 255}, "");
  lblInputNotes->hide();

  // What a wide fallback font needs beyond the given places: the labels'
  // column ends short of the boxes, and each row ends where the next begins.
  auto room = [&](int top, int nextTop) { return ToPixels(kLabelColumnRight - 240, nextTop - top, dpi_); };
  FitLabelText(Label1, room(240, 840));
  FitLabelText(Label2, room(840, 1440));
  FitLabelText(Label6, room(1440, 2040));
  FitLabelText(Label3, room(2040, 2640));
  FitLabelText(Label5, room(2760, 3240));
  FitLabelText(Label4, room(3240, 3840));
  save->FitInto(room(3840, 4440));

  connect(cmdOpen1, &QPushButton::clicked, this,
          [this] { PickInto(txtFlName, QStringLiteral("Open Presences file"), FilePicker::Form::Open); });
  connect(cmdOpen2, &QPushButton::clicked, this,
          [this] { PickInto(txtThresholdName, QStringLiteral("Open area dependant file"), FilePicker::Form::Open); });
  connect(cmdSave1, &QPushButton::clicked, this,
          [this] { PickInto(txtOutFile, QStringLiteral("Save output file as"), FilePicker::Form::Save); });
  connect(cmdCoorFile, &QPushButton::clicked, this,
          [this] { PickInto(txtCoorfile, QStringLiteral("Save output file as"), FilePicker::Form::Save); });
  connect(cmdCalibration, &QPushButton::clicked, this,
          [this] { PickInto(txtCalibration, QStringLiteral("Open Calibration file"), FilePicker::Form::Open); });
  connect(cmdFromMap, &QPushButton::clicked, this, &frmROC::OnFromMap);
  connect(chkSave, &QCheckBox::clicked, this, &frmROC::OnSaveClicked);
  for (Box box :
       {Box::FlName, Box::ThresholdName, Box::TestPercent, Box::Iterations, Box::AUC, Box::OutFile, Box::Coorfile}) {
    connect(BoxWidget(box), &QLineEdit::textChanged, this, [this, box] { quiet_.erase(box); });
  }
  connect(cmdGenerate, &QPushButton::clicked, this, &frmROC::OnGenerate);
  connect(cmdStop, &QPushButton::clicked, this, &frmROC::OnStop);
  // A run sees a typed bound or threshold once it is typed in full (the box
  // left, or Enter), never the partial texts on the way ("2" of "2000000");
  // the check box as it is clicked.
  connect(chkSave, &QCheckBox::toggled, this, [this](bool checked) { liveSave_ = checked; });
  connect(cmdDrawGraph, &QPushButton::clicked, this, &frmROC::OnDrawGraph);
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

void frmROC::OnRunEnded(analysis::RunEnd end, analysis::RunRecord record) {
  if (runThread_.joinable()) runThread_.join();
  progressTimer_->stop();
  ShowProgress();
  cmdStop->setEnabled(false);
  SetBusyPointer(false);
  const std::int32_t passes = state_.currentIteration;
  const QStringList notes = InputNotes(record);
  const QString thresholds = ThresholdStretchesText(record);
  if (end == analysis::RunEnd::Done || (end == analysis::RunEnd::Stopped && passes > 0)) {
    lastStopped_ =
        end == analysis::RunEnd::Stopped ? QStringLiteral("stopped after pass %1").arg(passes - 1) : QString();
    lastResultsFile_ = QString::fromStdString(lastSettings_.results);
    lastCoordinatesFile_ =
        lastSettings_.save ? std::optional<QString>(QString::fromStdString(lastSettings_.coordinates)) : std::nullopt;
    // From a map the threshold is the map's value too, as tallyfold-run tells it.
    if (const QString mapValue = MapValueOf(record); !mapValue.isEmpty())
      record.omission->thresholdMapText = mapValue.toStdString();
    lastRun_ = std::move(record);
    // Told in the status, below the run's times, at every run it stays: one
    // short line (the label has room for four), the whole of it on the label's tip.
    // A stale copy that the compaction removed is told once, the same way.
    const auto reclaimed = ReclaimedCompactionLeftover(state_.storeFolder, state_.storeFileName);
    const auto leftover = CompactionLeftover(state_.storeFolder, state_.storeFileName);
    const auto note = leftover ? leftover : reclaimed;
    Label7->setToolTip(note ? FromStd(*note) : QString());
    if (note) {
      SetStatus(Label7->text().toStdString() + "\r" + (leftover ? kCompactionLeftoverLine : kCompactionReclaimedLine));
    }
  }
  if (end == analysis::RunEnd::Stopped) {
    prgRun->setFormat(passes > 0 ? QStringLiteral("stopped after pass %1").arg(passes - 1)
                                 : QStringLiteral("stopped before pass 0"));
  } else if (end == analysis::RunEnd::Refused || end == analysis::RunEnd::FileMissing) {
    // The bar said "preparing" while the inputs were checked.
    prgRun->setFormat(QStringLiteral("not started"));
  } else if (end == analysis::RunEnd::Failed) {
    prgRun->setFormat(passesAtStart_ >= 0 ? QStringLiteral("failed at pass %1").arg(passes) : QStringLiteral("failed"));
  }
  ShowRunEnd(end, thresholds, notes);
  running_ = false;
  QuietAll();  // the results file just written is no news in its box
  if (closeAfterRun_) close();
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

void frmROC::ShowRunEnd(analysis::RunEnd end, const QString& thresholds, const QStringList& notes) {
  QStringList under = notes;
  prgRun->setToolTip(QString());
  if (!thresholds.isEmpty() && (end == analysis::RunEnd::Done || end == analysis::RunEnd::Stopped)) {
    const QString whole = prgRun->format() + QStringLiteral("; ") + thresholds;
    // What the bar has no room for goes on the line under it.
    if (prgRun->fontMetrics().horizontalAdvance(whole) <= prgRun->width() - prgRun->fontMetrics().height()) {
      prgRun->setFormat(whole);
    } else {
      prgRun->setFormat(prgRun->format() + QStringLiteral("; mixed thresholds, see below"));
      under.prepend(thresholds.left(1).toUpper() + thresholds.mid(1));
    }
    prgRun->setToolTip(thresholds);
  }
  if (under.isEmpty()) return;
  SetLabelText(lblInputNotes, under.join(QLatin1Char('\n')));
  lblInputNotes->setToolTip(under.join(QLatin1Char('\n')));
  const int lines = static_cast<int>(under.size());
  lblInputNotes->setGeometry(ToPixels({240, 6300, 8355, kNoteLineHeight * lines}, dpi_));
  SetOuterSize(kOuterWidth, kRunHeight + kNoteLineHeight * lines + 60);
  lblInputNotes->show();
}

QStringList frmROC::InputNotes(const analysis::RunRecord& record) {
  QStringList warnings;
  if (record.inputNotes) {
    for (const std::string& warning : importer::InputWarnings(*record.inputNotes)) warnings << FromStd(warning);
  }
  return warnings;
}

void frmROC::AddOmission(analysis::RunRecord& record, const std::vector<importer::PresenceRow>& presences) {
  if (!calibration_) return;
  // As tallyfold-run takes it: the run's own presence values, at the
  // threshold's decimal text.
  try {
    record.omission = analysis::OmissionAt(calibrationThreshold_, *calibration_, analysis::ClassValuesOf(presences));
  } catch (const std::exception&) {
    // No presence value: the run has said so itself.
  }
}

QString frmROC::MapValueOf(const analysis::RunRecord& record) const {
  // Only for the tables "From a map…" wrote last, whose classes it knows.
  if (!record.omission || !record.omission->thresholdValue || mapClasses_.empty() ||
      QDir::fromNativeSeparators(QString::fromStdString(lastSettings_.areas)) !=
          QDir::fromNativeSeparators(mapAreas_)) {
    return {};
  }
  const std::int32_t value = *record.omission->thresholdValue;
  const auto found = std::lower_bound(mapClasses_.begin(), mapClasses_.end(), value,
                                      [](const maps::ClassValues& row, std::int32_t id) { return row.classId < id; });
  if (found == mapClasses_.end() || found->classId != value) return {};
  // As the classes file writes them.
  const auto text = [this](double mapValue) {
    std::array<char, 64> digits{};
    const char* end = mapFloat32_ ? std::to_chars(digits.begin(), digits.end(), static_cast<float>(mapValue)).ptr
                                  : std::to_chars(digits.begin(), digits.end(), mapValue).ptr;
    return QString::fromLatin1(digits.data(), end - digits.data());
  };
  if (found->from == found->to) return text(found->from);
  return text(found->from) + QStringLiteral(" to ") + text(found->to);
}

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
  for (Box box :
       {Box::FlName, Box::ThresholdName, Box::TestPercent, Box::Iterations, Box::AUC, Box::OutFile, Box::Coorfile}) {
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

QLineEdit* frmROC::BoxWidget(Box box) const {
  switch (box) {
    case Box::FlName:
      return txtFlName;
    case Box::ThresholdName:
      return txtThresholdName;
    case Box::TestPercent:
      return txtTestPercent;
    case Box::Iterations:
      return txtIterations;
    case Box::AUC:
      return txtAUC;
    case Box::OutFile:
      return txtOutFile;
    case Box::Coorfile:
      return txtCoorfile;
  }
  return txtFlName;
}

std::optional<Box> frmROC::BoxOf(const QObject* widget) const {
  for (Box box :
       {Box::FlName, Box::ThresholdName, Box::TestPercent, Box::Iterations, Box::AUC, Box::OutFile, Box::Coorfile}) {
    if (BoxWidget(box) == widget) return box;
  }
  return std::nullopt;
}

std::string frmROC::Text(Box box) const { return BoxWidget(box)->text().toStdString(); }

bool frmROC::SaveChecked() const { return chkSave->isChecked(); }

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

std::string frmROC::TimeOfDay() { return QLocale::system().toString(QTime::currentTime(), TimeFormat()).toStdString(); }

}  // namespace tallyfold::app
