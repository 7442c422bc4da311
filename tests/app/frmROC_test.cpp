#include "app/frmROC.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "analysis/RunDriver.h"
#include "analysis/StoreEngine.h"
#include "app/FilePicker.h"
#include "app/MapDialog.h"
#include "app/MessagePresenter.h"
#include "app/ResultsWindow.h"
#include "app/Twips.h"
#include "app/WindowLook.h"
#include "app/frmAck.h"
#include "store/Schema.h"
#include "support/RecordingHost.h"
#include "support/StoreRows.h"

using tallyfold::app::FilePicker;
using tallyfold::app::frmROC;
using tallyfold::app::MessagePresenter;
using tallyfold::app::TwipsToPixels;

namespace {

// Records every message. Like a real modal box it takes the activation while
// it is up and hands it back to the window when it closes, so the window sees
// the focus moves and activations a box causes.
class RecordingPresenter : public MessagePresenter {
 public:
  QStringList messages;
  std::function<void(const QString&)> onShow;  // runs while the "box" is up

  void Show(QWidget* parent, const QString& text) override {
    // The text is stored before the box opens, so code in onShow already finds its own message at
    // the back of the list.
    messages << text;
    QWidget box;
    box.setWindowTitle(QStringLiteral("box"));
    box.resize(120, 60);
    box.show();
    box.activateWindow();
    // A failed QVERIFY returns from Show at this point: the test is marked failed, onShow does not
    // run, and box is destroyed with the function.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    if (onShow) onShow(text);
    box.close();
    // The activation comes back later, as it does from a window manager.
    if (parent != nullptr && parent->isVisible()) parent->activateWindow();
  }

  // Questions are kept apart from messages, so a test can require that a message list is exact
  // while a question was asked as well.
  QStringList questions;
  // Read at the moment of the question. A test may change it between two closes to say No first
  // and Yes afterwards.
  bool answer = true;  // Yes
  bool Ask(QWidget*, const QString& text) override {
    questions << text;
    return answer;
  }
};

// Canned dialog answers: a file name, or no value for a cancel.
class CannedPicker : public FilePicker {
 public:
  // Taken from the front, one for each prompt. An empty queue counts as a cancel, so a test that
  // expects no further dialog need not fill it.
  std::deque<std::optional<QString>> answers;
  QStringList titles;
  std::vector<Form> forms;

 protected:
  std::optional<QString> Prompt(QWidget*, Form form) override {
    // Title and form are noted before the answer is looked at, so cancelled prompts are recorded
    // too and an empty titles list proves that no picker was opened.
    titles << Title();
    forms.push_back(form);
    if (answers.empty()) return std::nullopt;
    // Both parts of the answer are copied out before pop_front, which destroys the element that
    // front refers to.
    const bool confirmed = answers.front().has_value();
    const QString name = answers.front().value_or(QString());
    answers.pop_front();
    if (!confirmed) return std::nullopt;
    return name;
  }
};

// Uses the same conversion and screen resolution for expected places, so the layout tests hold on
// any screen. At 1440 twips to the inch and 96 dots per inch, 375 twips are 25 pixels.
int Px(int twips) { return TwipsToPixels(twips, QGuiApplication::primaryScreen()->logicalDotsPerInch()); }

// WriteOnly empties an existing file first, so a second call replaces the content. Without the
// Text flag the bytes go out unchanged and "\r\n" stays as given; the file is flushed and closed
// when the function returns.
void WriteText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Gives an empty array both for a file that cannot be opened and for an empty one; a test that
// must tell them apart uses QFile::exists. Line ends are not translated, so lines split at '\n'
// still carry their '\r'.
QByteArray ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// tallyfold-run with `arguments`: what it printed, "label: value" lines.
QString RunBatch(const QStringList& arguments) {
  QProcess batch;
  batch.start(QStringLiteral(TALLYFOLD_RUN_PROGRAM), arguments);
  if (!batch.waitForFinished(60000) || batch.exitStatus() != QProcess::NormalExit || batch.exitCode() != 0) {
    qWarning("%s", batch.readAllStandardError().constData());
    return QStringLiteral("tallyfold-run failed");
  }
  return QString::fromUtf8(batch.readAllStandardOutput());
}

// The value of a "label: value" line of the batch program, or of a
// "label<TAB>value" line of the results window's summary.
QString Figure(const QString& lines, const QString& label, QChar after) {
  for (const QString& line : lines.split(QLatin1Char('\n'))) {
    if (line.startsWith(label + after)) return line.mid(label.size() + 1).trimmed();
  }
  return QStringLiteral("(no %1)").arg(label);
}

}  // namespace

class frmROCTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controls_data();
  void controls();
  void windowFrame();
  void saveCheckBoxKeepsText();
  void fieldChecks_data();
  void fieldChecks();
  void messageAndFocusMoveStartNoFurtherCheck();
  void validateInput_data();
  void validateInput();
  void pickers_data();
  void pickers();
  void cancelledPicker();
  void pickerStartsInTheBoxFolder();
  void realDialog();
  void storeAtStart_data();
  void storeAtStart();
  void storeInUse();
  void activationShowsIteration();
  void closingShowsReferenceDetails();
  void wholeRun();
  void enterPressesAndNoComplaintAfterRun();
  void fromAMapFillsBothBoxes();
  void omissionFromAMapAsTheBatchProgram();
  void seededRunAsTheBatchProgram();
  void thresholdTypedDuringTheRunIsAnnounced();
  void pressesAndCloseDuringRun();
  void refusedRunBarSaysNotStarted();
  void endedDuringTheRun_data();
  void endedDuringTheRun();
  void storeAsTheStoreEngineLeavesIt();
  void failureBeforeTheFirstLineLeavesNoFile();
  void ellipsisDrawnWithoutTheSymbolGlyph();
  void complaintCancelsThePress_data();
  void complaintCancelsThePress();
  void outputPathsCheckedBeforeAnyFile();
  void dropOnPathBox_data();
  void dropOnPathBox();
  void darkPalette();
  void messageBoxRoomForCaption();
  void compactionLeftoverToldInTheStatus();

 private:
  // A missing control fails the test function and hands back a stand-in, so
  // the function runs to its end instead of the whole program stopping.
  template <class T>
  T* Child(const char* name) {
    if (T* child = window_->findChild<T*>(QString::fromUtf8(name))) return child;
    QTest::qFail(qPrintable(QStringLiteral("no control %1").arg(QString::fromUtf8(name))), __FILE__, __LINE__);
    // Kept in standIns_ so that the pointer stays valid until cleanup. T must be a widget that can
    // be built without arguments.
    standIns_.push_back(std::make_unique<T>());
    return static_cast<T*>(standIns_.back().get());
  }
  QLineEdit* Box(const char* name) { return Child<QLineEdit>(name); }
  // A press on "Generate" outside a run waits for the run it starts to end.
  void Click(const char* name) {
    auto* button = window_->findChild<QAbstractButton*>(QString::fromUtf8(name));
    QVERIFY2(button != nullptr, name);
    QVERIFY2(button->isEnabled(), name);
    // Must be read before the press, because the press itself may start a run. When a test presses
    // from inside a run's message box this is true, and the wait below is skipped: waiting there
    // would hold up the very run it waits for.
    const bool inRun = window_->RunInProgress();
    QTest::mouseClick(button, Qt::LeftButton);
    if (!inRun && QByteArray(name) == "cmdGenerate") QVERIFY(window_->WaitForRun(30000));
  }
  // Leaves the focused box for `target` the way a user does, with the mouse,
  // and lets the check that this starts run.
  void LeaveFor(QWidget* target) {
    QTest::mouseClick(target, Qt::LeftButton);
    // Either outcome ends the wait: the target keeps the focus, or a complaint was shown and the
    // focus may be on its way back. A message from earlier in the test satisfies this at once, so
    // tests that already have one wait again themselves.
    QTRY_VERIFY(target->hasFocus() || !presenter_->messages.isEmpty());
    QCoreApplication::sendPostedEvents();
  }
  void Focus(QWidget* widget) {
    // Sets the focus without a mouse press, so a button can be given the focus without being
    // triggered.
    widget->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    // Lets a check that the previous box posted on losing the focus run now, not in the middle of
    // the test's next step.
    QCoreApplication::sendPostedEvents();
  }
  QString Path(const QString& name) const { return dir_->filePath(name); }
  // For tests where the file's presence matters and not its content. It creates the file and
  // returns its full path, ready to be typed into a box.
  QString ExistingFile(const QString& name) {
    WriteText(Path(name), "x\r\n");
    return Path(name);
  }
  void CloseReferenceWindows();

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<frmROC> window_;
  std::vector<std::unique_ptr<QWidget>> standIns_;
  // Both pointers refer to objects handed over to window_ in init. They are valid just as long as
  // that window lives, so a test that resets window_ must not use them afterwards.
  RecordingPresenter* presenter_ = nullptr;
  CannedPicker* picker_ = nullptr;
};

void frmROCTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // The store has to be there before Load, which fails with a message when the file is missing, as
  // storeAtStart shows.
  tallyfold::store::CreateStoreFile(std::filesystem::path(Path(QStringLiteral("dbROC.mdb")).toStdString()));
  auto presenter = std::make_unique<RecordingPresenter>();
  auto picker = std::make_unique<CannedPicker>();
  // Taken before the unique_ptrs are moved into the window; after the move they are null.
  presenter_ = presenter.get();
  picker_ = picker.get();
  window_ = std::make_unique<frmROC>(std::filesystem::path(dir_->path().toStdString()), std::move(presenter),
                                     std::move(picker));
  QVERIFY(window_->Load());
  window_->show();
  window_->activateWindow();
  // Without an active window the focus moves in the tests would not take effect, so the fixture
  // waits for activation before a test begins.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void frmROCTest::cleanup() {
  // Undoes the default locale that a fieldChecks row may have set, which would otherwise apply to
  // the tests after it.
  QLocale::setDefault(QLocale::system());
  // The order matters: the window goes first because it holds the store open inside dir_, and the
  // folder is removed last, when nothing uses its files.
  window_.reset();
  standIns_.clear();
  CloseReferenceWindows();
  dir_.reset();
}

void frmROCTest::CloseReferenceWindows() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Reference windows are top-level and not owned by the fixture, so they are found by object
    // name. Left open, one from an earlier test would satisfy the search in
    // closingShowsReferenceDetails.
    if (top->objectName() == QLatin1String("frmAck")) top->close();
  }
  // deleteLater, which Qt also uses for windows set to be deleted on close, just posts an event.
  // Delivering it here makes such windows go before the next test looks at the top-level widgets.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void frmROCTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("place");   // twips
  QTest::addColumn<bool>("mayGrow");  // a label may take more room for a wide font
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("tip");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<bool>("hidden");
  QTest::addColumn<double>("points");  // 0: the window's font
  // The given drive folder where "\\" separates, else the same names under
  // the home folder.
  const QString folder =
      std::filesystem::path::preferred_separator == '\\'
          ? QStringLiteral("C:\\D\\Projects\\Tallyfold\\Testing files\\")
          : QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Projects/Tallyfold/Testing files/"));
  const QString pred = folder + QStringLiteral("MyPred.txt");
  const QString prop = folder + QStringLiteral("MyProp.txt");
  const QString ren = folder + QStringLiteral("Ren1.txt");
  const QString outTip = QStringLiteral("Type output file name or select by clicking button next to me.");
  const QString dots = QString(QChar(0x2026));
  auto row = [](const char* name, QRect place, bool grow, const QString& text, const QString& tip, bool enabled,
                bool hidden, double points) {
    QTest::newRow(name) << QString::fromUtf8(name) << place << grow << text << tip << enabled << hidden << points;
  };
  // A place reads x, y, width, height in twips. At 96 dots per inch this label starts at 16, 16
  // and is at least 25 pixels high; being a label it may grow.
  row("Label1", {240, 240, 1335, 375}, true, "Presences file", "", true, false, 0);
  row("txtFlName", {2760, 240, 4335, 375}, false, pred, "Type file name or select by clicking button next to me.", true,
      false, 0);
  row("cmdOpen1", {7080, 240, 375, 375}, false, dots, "Select Presences file.", true, false, 14.25);
  row("Label2", {240, 840, 1335, 375}, true, "Area-dependent suitability File", "", true, false, 0);
  row("txtThresholdName", {2760, 840, 4335, 375}, false, prop, "", true, false, 0);
  row("cmdOpen2", {7080, 840, 375, 375}, false, dots, "Select Area dependent file.", true, false, 14.25);
  row("Label6", {240, 1440, 1695, 375}, true, "Proportion of points in bootstrap (1 - 100)", "", true, false, 0);
  row("txtTestPercent", {2760, 1440, 4695, 375}, false, "50", "Percentage of points in bootstrap", true, false, 0);
  row("Label3", {240, 2040, 2055, 615}, true, "Resampling with replacement i.e no of repeatation (1-10000)", "", true,
      false, 0);
  row("txtIterations", {2760, 2040, 4695, 375}, false, "1000", "No of iterations", true, false, 0);
  row("Label5", {240, 2760, 2655, 255}, true, "1- omission threshold greater than", "", true, false, 0);
  row("txtAUC", {2760, 2640, 4695, 375}, false, "0.95", "Threshold value", true, false, 0);
  row("Label4", {240, 3240, 1335, 375}, true, "Output File", "", true, false, 0);
  row("txtOutFile", {2760, 3240, 4335, 375}, false, ren, outTip, true, false, 0);
  row("cmdSave1", {7080, 3240, 375, 375}, false, dots, "Select Output file.", true, false, 14.25);
  row("chkSave", {240, 3840, 2295, 375}, true, "Save Iteration coordinates ?", "", true, false, 0);
  // The coordinates box and its picker begin disabled, in step with the unticked check box,
  // although the box already holds a default name equal to that of the output file.
  row("txtCoorfile", {2760, 3840, 4335, 375}, false, ren, outTip, false, false, 0);
  row("cmdCoorFile", {7080, 3840, 375, 375}, false, dots, "Select Iteration coordinates file.", false, false, 14.25);
  row("cmdGenerate", {2760, 4440, 2895, 495}, false, "Generate", "Start program", true, false, 12);
  row("cmdDrawGraph", {5820, 4440, 2775, 495}, false, "Draw Graph", "", false, true, 12);
  row("Label7", {240, 5040, 3135, 855}, false, "", "", true, false, 8.25);
}

void frmROCTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, place);
  QFETCH(bool, mayGrow);
  QFETCH(QString, text);
  QFETCH(QString, tip);
  QFETCH(bool, enabled);
  QFETCH(bool, hidden);
  QFETCH(double, points);

  // Before the window is shown: activation writes the status label. One
  // window per store, so the fixture's goes first.
  window_.reset();
  frmROC window(std::filesystem::path(dir_->path().toStdString()), std::make_unique<RecordingPresenter>(),
                std::make_unique<CannedPicker>());
  QVERIFY(window.Load());
  auto* control = window.findChild<QWidget*>(name);
  QVERIFY2(control != nullptr, qPrintable(name));

  const QRect expected(Px(place.x()), Px(place.y()), Px(place.width()), Px(place.height()));
  if (mayGrow) {
    // Same corner; whatever the text needs stays left of the boxes.
    QCOMPARE(control->pos(), expected.topLeft());
    QVERIFY(control->height() >= expected.height());
    // The boxes begin at x = 2760 twips, 184 pixels at 96 dots per inch. right() is the last pixel
    // inside the label, so a label ending at 183 still passes.
    QVERIFY(control->geometry().right() < Px(2760));
  } else {
    QCOMPARE(control->geometry(), expected);
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QVERIFY(label->heightForWidth(label->width()) <= label->height());  // nothing cut off
  } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
    QCOMPARE(box->text(), text);
  } else {
    QCOMPARE(qobject_cast<QAbstractButton*>(control)->text(), text);
  }
  QCOMPARE(control->toolTip(), tip);
  QCOMPARE(control->isEnabled(), enabled);
  // isHidden is asked instead of isVisible because the window has not been shown: a child of an
  // unshown window is not visible whatever its own state, while isHidden tells whether the control
  // itself was hidden.
  QCOMPARE(control->isHidden(), hidden);
  if (points > 0) {
    QCOMPARE(control->font().pointSizeF(), points);
    QVERIFY(control->font().bold());
    if (text == QString(QChar(0x2026))) {
      // Whatever "Symbol" resolves to here, the font the picker got draws it.
      QVERIFY(QFontMetrics(control->font()).inFontUcs4(0x2026));
    } else {
      QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));  // asked for; Qt falls back
    }
  }
}

void frmROCTest::windowFrame() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("Partial ROC"));
  QVERIFY(!window_->windowIcon().isNull());
  const Qt::WindowFlags flags = window_->windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  // The client area: the outer 8925 by 6270 twips less the frame it was
  // drawn for (3 pixels a side, a 19 pixel caption).
  const QSize client(Px(8835), Px(5895));
  QCOMPARE(window_->size(), client);
  // Minimum and maximum equal to the size mean that the user cannot resize the window.
  QCOMPARE(window_->minimumSize(), client);
  QCOMPARE(window_->maximumSize(), client);
  QCOMPARE(Child<QLabel>("Label7")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(picker_->Folder(), QDir::homePath());
  QCOMPARE(picker_->Title(), QStringLiteral("Open File"));
}

void frmROCTest::saveCheckBoxKeepsText() {
  auto* coordinates = Box("txtCoorfile");
  auto* picker = Child<QPushButton>("cmdCoorFile");
  Click("chkSave");
  QVERIFY(coordinates->isEnabled());
  QVERIFY(picker->isEnabled());
  // Typed while the box is enabled, so the last comparison shows that unticking disables the box
  // but does not clear or reset it.
  coordinates->setText(QStringLiteral("/somewhere/coordinates.csv"));
  Click("chkSave");
  QVERIFY(!coordinates->isEnabled());
  QVERIFY(!picker->isEnabled());
  QCOMPARE(coordinates->text(), QStringLiteral("/somewhere/coordinates.csv"));
}

void frmROCTest::fieldChecks_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("text");  // "@name": a file of that name in the test folder
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("focus");   // empty: where the user moved it
  QTest::addColumn<QString>("locale");  // the user's number format; empty: the system's
  const QString percent = QStringLiteral("Please enter valid number between 1 - 100");
  const QString floorMessage = QStringLiteral("Please enter valid number between 0 - 1");
  const QString number = QStringLiteral("Please enter valid number");
  // One path component of 300 characters, beyond the 255 that common file systems allow, so asking
  // whether it exists gives an error and not a plain no.
  const QString tooLong = QStringLiteral("/") + QString(300, QLatin1Char('n'));
  auto row = [](const char* tag, const char* box, const QString& text, const QString& message, const char* focus,
                const char* locale = "") {
    QTest::newRow(tag) << QString::fromUtf8(box) << text << message << QString::fromUtf8(focus)
                       << QString::fromUtf8(locale);
  };
  row("percent 100", "txtTestPercent", "100", "", "");
  row("percent 1", "txtTestPercent", "1", "", "");
  // The limits are inclusive, as the two rows above show, so the values nearest outside are tried:
  // 100.5 and 0.5 must both be refused.
  row("percent 100.5", "txtTestPercent", "100.5", percent, "txtTestPercent");
  row("percent 0.5", "txtTestPercent", "0.5", percent, "txtTestPercent");
  row("floor 1", "txtAUC", "1", "", "");
  row("floor 0", "txtAUC", "0", "", "");
  row("floor 1.01", "txtAUC", "1.01", floorMessage, "txtAUC");
  row("floor negative", "txtAUC", "-0.2", floorMessage, "txtAUC");
  row("floor text", "txtAUC", "high", floorMessage, "txtAUC");
  // "Numeric" follows the user's format, yet the run reads only up to a
  // comma: "0,95" would run with 0, "1,000" with 1, "1,5" with 1.
  row("floor decimal comma", "txtAUC", "0,95", floorMessage, "txtAUC", "de_DE");
  row("floor thousands comma", "txtAUC", "0,95", floorMessage, "txtAUC", "en_US");
  // The counterpart of the comma rows: under a locale that writes decimals with a comma, a point
  // is still accepted and read as 0.95.
  row("floor decimal point, decimal comma locale", "txtAUC", "0.95", "", "", "de_DE");
  row("iterations thousands comma", "txtIterations", "1,000", number, "txtIterations", "en_US");
  row("iterations thousands point", "txtIterations", "1.000", number, "txtIterations", "de_DE");
  row("percent decimal comma", "txtTestPercent", "1,5", percent, "txtTestPercent", "en_US");
  row("iterations empty", "txtIterations", "", number, "txtIterations");
  // Zero, negative and very large counts pass without a message here although the label names a
  // range of 1 to 10000; being a number is enough for this check.
  row("iterations 0", "txtIterations", "0", "", "");
  row("iterations negative", "txtIterations", "-5", "", "");
  row("iterations 20000", "txtIterations", "20000", "", "");
  // For the file checks the focus column is empty: the message is shown, yet the focus stays where
  // the user moved it. The number checks bring it back to the box.
  row("output exists", "txtOutFile", "@out.csv", "Output File exists. Give a different name.", "");
  row("output new", "txtOutFile", "/no/such/folder/out.csv", "", "");
  row("area missing", "txtThresholdName", "/no/such/folder/area.csv",
      "Area-Dependant file do not exist. Please check the name.", "");
  row("area exists", "txtThresholdName", "@area.csv", "", "");
  // The existence test itself fails (the name is too long): no message.
  row("area path untestable", "txtThresholdName", tooLong, "", "");
  // Leaving the presences box raises no message even for a missing file. That file is looked for
  // by ValidateInput instead.
  row("presences never checked", "txtFlName", "/no/such/folder/p.csv", "", "");
}

void frmROCTest::fieldChecks() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  QFETCH(QString, message);
  QFETCH(QString, focus);
  QFETCH(QString, locale);
  // Replaced before it is typed, so the closing comparison of the box's text works on the real
  // path and not on the "@" form.
  if (text.startsWith(QLatin1Char('@'))) text = ExistingFile(text.mid(1));
  if (!locale.isEmpty()) QLocale::setDefault(QLocale(locale));

  QLineEdit* left = Box(box.toUtf8().constData());
  // Somewhere to go that has no check of its own.
  QLineEdit* target = box == QLatin1String("txtCoorfile") ? Box("txtFlName") : Box("txtCoorfile");
  // The coordinates box starts disabled, and a click on a disabled box would not move the focus.
  target->setEnabled(true);
  if (box == QLatin1String("txtFlName")) target = Box("txtTestPercent");
  Focus(left);
  left->setText(text);
  LeaveFor(target);

  QCOMPARE(presenter_->messages, message.isEmpty() ? QStringList() : QStringList{message});
  QWidget* expected = focus.isEmpty() ? static_cast<QWidget*>(target) : Box(focus.toUtf8().constData());
  // Retried, because the focus is brought back to a refused box after the message has closed and
  // the activation has returned.
  QTRY_COMPARE(QApplication::focusWidget(), expected);
  QCOMPARE(left->text(), text);  // a check never changes the text
}

void frmROCTest::messageAndFocusMoveStartNoFurtherCheck() {
  // Two bad boxes: going from one to the other must give one message, not a
  // message for each box the focus passes on its way back.
  QLineEdit* floorBox = Box("txtAUC");
  QLineEdit* percent = Box("txtTestPercent");
  // Set without the focus in the box, so this bad value has had no check yet. It would raise the
  // percent message if the focus passing through the box on its way back counted as leaving it.
  percent->setText(QStringLiteral("0.5"));
  Focus(floorBox);
  floorBox->setText(QStringLiteral("2"));
  LeaveFor(percent);
  QTRY_COMPARE(QApplication::focusWidget(), floorBox);
  // Gives a wrongly triggered second check time to appear; a comparison made at once could pass
  // before it had run.
  QTest::qWait(50);
  QCoreApplication::sendPostedEvents();
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Please enter valid number between 0 - 1")});

  // The same text raises no second complaint; a changed one does.
  LeaveFor(percent);
  QTest::qWait(50);
  QCoreApplication::sendPostedEvents();
  QCOMPARE(presenter_->messages.size(), 1);
  QVERIFY(percent->hasFocus());
  // Repaired before the focus moves on, since leaving this box with 0.5 would add a message of its
  // own and spoil the count.
  percent->setText(QStringLiteral("50"));
  Focus(floorBox);
  floorBox->setText(QStringLiteral("3"));
  LeaveFor(percent);
  QTRY_COMPARE(presenter_->messages.size(), 2);
  QCOMPARE(presenter_->messages.back(), QStringLiteral("Please enter valid number between 0 - 1"));
}

void frmROCTest::validateInput_data() {
  QTest::addColumn<bool>("presences");  // whether the file exists
  QTest::addColumn<bool>("output");
  QTest::addColumn<bool>("area");
  QTest::addColumn<bool>("save");
  QTest::addColumn<bool>("coordinates");
  QTest::addColumn<QString>("message");  // empty: the run may go on
  QTest::addColumn<QString>("focus");
  // The rows fix the order of the checks by breaking several things at once: here presences and
  // output are both wrong, and the message must be about the presences file.
  QTest::newRow("presences missing, output exists")
      << false << true << true << false << false << "Presences File do not exist. Please check."
      << "txtFlName";
  // Three things are wrong in this row, and the output file is named before the missing area file
  // and the existing coordinates file.
  QTest::newRow("output exists") << true << true << false << true << true
                                 << "Output File exists. Give a different name."
                                 << "txtOutFile";
  QTest::newRow("area missing") << true << false << false << true << true
                                << "Area-Dependent File do not exist. Please check."
                                << "txtThresholdName";
  QTest::newRow("coordinates exist, saving")
      << true << false << true << true << true << "Iteration file exists. Give a different name."
      << "txtCoorfile";
  // An existing coordinates file matters just when saving is ticked; with the box unticked the
  // same file lets the run go on.
  QTest::newRow("coordinates exist, not saving") << true << false << true << false << true << ""
                                                 << "";
  QTest::newRow("all well, saving") << true << false << true << true << false << ""
                                    << "";
}

void frmROCTest::validateInput() {
  QFETCH(bool, presences);
  QFETCH(bool, output);
  QFETCH(bool, area);
  QFETCH(bool, save);
  QFETCH(bool, coordinates);
  QFETCH(QString, message);
  QFETCH(QString, focus);
  auto place = [&](const char* box, const char* name, bool exists) {
    // The path lies in the test folder either way. It is the creation of the file that makes the
    // difference between existing and missing.
    Box(box)->setText(exists ? ExistingFile(QString::fromUtf8(name)) : Path(QString::fromUtf8(name)));
  };
  place("txtFlName", "p.csv", presences);
  place("txtOutFile", "out.csv", output);
  place("txtThresholdName", "a.csv", area);
  place("txtCoorfile", "coor.csv", coordinates);
  if (save) Click("chkSave");
  // Puts the focus on a button, so that no path box is left when ValidateInput moves the focus,
  // and a message can come from the validation alone.
  Focus(Child<QPushButton>("cmdGenerate"));

  QCOMPARE(window_->ValidateInput(), message.isEmpty());
  QCOMPARE(presenter_->messages, message.isEmpty() ? QStringList() : QStringList{message});
  if (!focus.isEmpty()) QTRY_COMPARE(QApplication::focusWidget(), Box(focus.toUtf8().constData()));
  // Moving the focus there is the window's doing, not the user leaving a box.
  QTest::qWait(20);
  QCoreApplication::sendPostedEvents();
  QCOMPARE(presenter_->messages.size(), message.isEmpty() ? 0 : 1);
}

void frmROCTest::pickers_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("box");
  QTest::newRow("presences") << "cmdOpen1"
                             << "Open Presences file" << true << "txtFlName";
  QTest::newRow("area") << "cmdOpen2"
                        << "Open area dependant file" << true << "txtThresholdName";
  QTest::newRow("output") << "cmdSave1"
                          << "Save output file as" << false << "txtOutFile";
  QTest::newRow("coordinates") << "cmdCoorFile"
                               << "Save output file as" << false << "txtCoorfile";
}

void frmROCTest::pickers() {
  QFETCH(QString, button);
  QFETCH(QString, title);
  QFETCH(bool, open);
  QFETCH(QString, box);
  if (button == QLatin1String("cmdCoorFile")) Click("chkSave");
  // The dialog is answered with a path that need not exist; the picker's choice is put into the
  // box as it is.
  picker_->answers.emplace_back(Path(QStringLiteral("chosen.csv")));
  Click(button.toUtf8().constData());
  QCOMPARE(picker_->titles, QStringList{title});
  // Open and Save are told apart because a save form must accept a new name, while an open form
  // asks for an existing file.
  QCOMPARE(picker_->forms.front(), open ? FilePicker::Form::Open : FilePicker::Form::Save);
  QCOMPARE(Box(box.toUtf8().constData())->text(), Path(QStringLiteral("chosen.csv")));
}

void frmROCTest::cancelledPicker() {
  // Before any file was confirmed, a cancel leaves the box as it was.
  picker_->answers = {std::nullopt, Path(QStringLiteral("presences.csv")), std::nullopt, std::nullopt};
  const QString before = Box("txtOutFile")->text();
  Click("cmdOpen2");
  const QString areas = Box("txtThresholdName")->text();
  QVERIFY(areas != Path(QStringLiteral("presences.csv")));
  // Afterwards an open picker gives the last file confirmed in any picker,
  // but an output picker never takes an input file's name.
  Click("cmdOpen1");
  QCOMPARE(Box("txtFlName")->text(), Path(QStringLiteral("presences.csv")));
  Click("cmdSave1");
  QCOMPARE(Box("txtOutFile")->text(), before);
  // The second cancel on this button, now with a confirmed file behind it. The first left the box
  // alone; this one puts presences.csv into it.
  Click("cmdOpen2");
  QCOMPARE(Box("txtThresholdName")->text(), Path(QStringLiteral("presences.csv")));
}

void frmROCTest::pickerStartsInTheBoxFolder() {
  // The box's folder when it exists, else the last choice's, else home; an
  // output picker starts with no existing file's name.
  picker_->answers = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // A folder that does not exist, whatever the machine's home holds.
  Box("txtFlName")->setText(Path(QStringLiteral("no such folder/MyPred.txt")));
  // The prompt is cancelled, but the start folder was worked out before it and can still be read
  // from the picker afterwards.
  Click("cmdOpen1");
  QCOMPARE(picker_->StartFolder(), QDir::homePath());
  const QString results = ExistingFile(QStringLiteral("r.csv"));
  // The folder exists, so it is used, but r.csv exists too and its name must not be offered for
  // output. The next step types new.csv, which does not exist, and that name is offered.
  Box("txtOutFile")->setText(results);
  Click("cmdSave1");
  QCOMPARE(picker_->StartFolder(), dir_->path());
  QCOMPARE(picker_->StartName(), QString());
  Box("txtOutFile")->setText(Path(QStringLiteral("new.csv")));
  Click("cmdSave1");
  QCOMPARE(picker_->StartName(), QStringLiteral("new.csv"));
  // Replaces what is left of the cancels with one confirmed choice and one cancel, so that the
  // picker has a last choice to fall back on.
  picker_->answers = {ExistingFile(QStringLiteral("p.csv")), std::nullopt};
  Click("cmdOpen1");
  Box("txtThresholdName")->setText(QStringLiteral("/no/such/folder/a.csv"));
  Click("cmdOpen2");
  // The typed folder does not exist, so the folder of p.csv is used in its place, and an open
  // picker offers that file as well.
  QCOMPARE(picker_->StartFolder(), dir_->path());
  QCOMPARE(picker_->StartName(), Path(QStringLiteral("p.csv")));
}

void frmROCTest::realDialog() {
  // The dialog itself, as the four pickers share it: the filter, the folder
  // of load and the forms' rules, and a cancel handing back the last choice.
  FilePicker picker(dir_->path());
  const QString chosen = ExistingFile(QStringLiteral("chosen.csv"));
  struct Seen {
    QString title;
    QStringList filters;
    QString selectedFilter;
    QString folder;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
    bool confirmsOverwrite;
  };
  std::vector<Seen> seen;
  auto answer = [&](bool confirm) {
    // Must be scheduled before Pick, which blocks in the dialog's own event loop; the timer fires
    // inside that loop. confirm is captured by value because the outer call has returned by then.
    QTimer::singleShot(0, this, [&, confirm] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      seen.push_back({dialog->windowTitle(), dialog->nameFilters(), dialog->selectedNameFilter(),
                      dialog->directory().path(), dialog->acceptMode(), dialog->fileMode(),
                      !dialog->testOption(QFileDialog::DontConfirmOverwrite)});
      if (confirm) {
        dialog->selectFile(chosen);
        // Called by name through the meta-object because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        dialog->reject();
      }
    });
  };
  picker.SetTitle(QStringLiteral("Open Presences file"));
  answer(true);
  QCOMPARE(picker.Pick(window_.get(), FilePicker::Form::Open), std::optional<QString>(chosen));
  picker.SetTitle(QStringLiteral("Save output file as"));
  answer(false);
  // A cancelled save form gives no value, even though chosen.csv was confirmed just before with
  // the same picker.
  QCOMPARE(picker.Pick(window_.get(), FilePicker::Form::Save), std::optional<QString>());

  QCOMPARE(seen.size(), 2u);
  QCOMPARE(seen[0].title, QStringLiteral("Open Presences file"));
  QCOMPARE(seen[0].filters,
           (QStringList{QStringLiteral("Comma delimated Files (*.csv)"), QStringLiteral("All files (*)")}));
  QCOMPARE(seen[0].selectedFilter, QStringLiteral("Comma delimated Files (*.csv)"));
  QCOMPARE(seen[0].folder, dir_->path());
  QCOMPARE(seen[0].accept, QFileDialog::AcceptOpen);
  QCOMPARE(seen[0].mode, QFileDialog::ExistingFile);
  QCOMPARE(seen[1].title, QStringLiteral("Save output file as"));
  QCOMPARE(seen[1].filters, seen[0].filters);
  QCOMPARE(seen[1].accept, QFileDialog::AcceptSave);
  // The dialog does not ask about overwriting. An existing output file is refused by the window's
  // own check, so a yes here would lead nowhere.
  QVERIFY(!seen[1].confirmsOverwrite);
}

void frmROCTest::storeAtStart_data() {
  QTest::addColumn<QByteArray>("content");  // empty: no store file at all
  QTest::addColumn<QString>("message");     // "%1": the store's path
  QTest::newRow("missing") << QByteArray() << "The working store %1 does not exist";
  QTest::newRow("not a store") << QByteArray("not a store, just text\n") << "The working store %1 cannot be read";
}

void frmROCTest::storeAtStart() {
  QFETCH(QByteArray, content);
  QFETCH(QString, message);
  // A folder of its own, because the fixture's already has a good store that the fixture's window
  // holds open.
  QTemporaryDir folder;
  const QString store = folder.filePath(QStringLiteral("dbROC.mdb"));
  if (!content.isEmpty()) WriteText(store, content);
  auto presenter = std::make_unique<RecordingPresenter>();
  RecordingPresenter* messages = presenter.get();
  // Built without a picker, which the constructor allows; Load fails before one could be needed.
  frmROC window(std::filesystem::path(folder.path().toStdString()), std::move(presenter));
  QVERIFY(!window.Load());
  QVERIFY(!window.isVisible());
  QCOMPARE(messages->messages.size(), 1);
  // Compared as a beginning, so the message may go on with the reason the store could not be read.
  QVERIFY2(messages->messages.front().startsWith(message.arg(store)), qPrintable(messages->messages.front()));
}

void frmROCTest::storeInUse() {
  // The fixture's window holds the store for as long as it is open.
  auto presenter = std::make_unique<RecordingPresenter>();
  RecordingPresenter* messages = presenter.get();
  // A second window on the same folder. Its Load must report the conflict and return false while
  // the first window keeps working.
  frmROC second(std::filesystem::path(dir_->path().toStdString()), std::move(presenter));
  QVERIFY(!second.Load());
  QCOMPARE(messages->messages.size(), 1);
  QVERIFY2(messages->messages.front().endsWith(QStringLiteral(" is in use by another run")),
           qPrintable(messages->messages.front()));
}

void frmROCTest::activationShowsIteration() {
  // A number no run has produced, so the label can show it only if activation reads the shared
  // state anew.
  window_->State().currentIteration = 7;
  // Going to another window does not leave the box.
  Focus(Box("txtAUC"));
  // A value its check refuses. Qt reports a focus loss on deactivation too, so a check that
  // ignored the reason would complain here.
  Box("txtAUC")->setText(QStringLiteral("2"));
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  // The label is written when the activation arrives, which may be a little after the window
  // counts as active, hence the retry.
  QTRY_COMPARE(Child<QLabel>("Label7")->text(), QStringLiteral("Current Iteration no is 7"));
  QCoreApplication::sendPostedEvents();
  QCOMPARE(presenter_->messages, QStringList());
  QVERIFY(Box("txtAUC")->hasFocus());
}

void frmROCTest::closingShowsReferenceDetails() {
  window_->close();
  QVERIFY(!window_->isVisible());
  QWidget* ack = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Visibility is part of the test: a reference window that exists but was not shown does not
    // count.
    if (top->objectName() == QLatin1String("frmAck") && top->isVisible()) ack = top;
  }
  QVERIFY(ack != nullptr);
  QCOMPARE(ack->windowTitle(), QStringLiteral("Reference Details"));
}

namespace {

// A curve worked out by hand: four classes with 40, 30, 20 and 10 per cent of
// the map (classes 1 to 4) and ten points, 1, 2, 4 and 3 of them in classes 1
// to 4. At the floor 0.5 pass 0 gives 0.68 under the curve and 0.48 under the
// diagonal.
const QByteArray kAreas = "Class,Pixels\r\n1,4\r\n2,3\r\n3,2\r\n4,1\r\n";
const QByteArray kPresences = "ID,Class\r\n1,1\r\n2,2\r\n3,2\r\n4,3\r\n5,3\r\n6,3\r\n7,3\r\n8,4\r\n9,4\r\n10,4\r\n";

}  // namespace

void frmROCTest::wholeRun() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  // The count is the number of the last pass, not the number of passes: 2 gives passes 0, 1 and 2.
  Box("txtIterations")->setText(QStringLiteral("2"));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Click("chkSave");
  Box("txtCoorfile")->setText(Path(QStringLiteral("coordinates.csv")));
  QStringList statuses;  // Label7 as each box of the run found it
  // The label is read while the box is up. Its text is compared again after the box has closed, to
  // see that the returning activation did not replace it.
  presenter_->onShow = [&](const QString&) { statuses << Child<QLabel>("Label7")->text(); };

  Click("cmdGenerate");

  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
  // The window has grown from 5895 to 6345 twips inside, 30 pixels at 96 dots per inch; 375 is
  // again the caption and frame, 285 + 90.
  QCOMPARE(window_->size(), QSize(Px(8835), Px(6720 - 375)));
  // The start line has no space before its time and the end line has one. A dot does not match a
  // line feed, so the pattern asks for these three lines.
  const QRegularExpression finished(QStringLiteral("^Start time\\S.*\nEnd time \\S.*\nDone$"));
  QVERIFY2(finished.match(statuses.front()).hasMatch(), qPrintable(statuses.front()));
  // Closing the box gives the activation back; that must not wipe the times.
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  QCoreApplication::processEvents();
  QCOMPARE(Child<QLabel>("Label7")->text(), statuses.front());
  QVERIFY(Child<QPushButton>("cmdDrawGraph")->isEnabled());
  QVERIFY(Child<QPushButton>("cmdDrawGraph")->isVisible());
  // The counter stands one past the last pass: passes 0 to 2 leave it at 3.
  QCOMPARE(window_->State().currentIteration, 3);
  QVERIFY(window_->State().dbConnection.IsOpen());
  QVERIFY(QApplication::overrideCursor() == nullptr);

  const QList<QByteArray> results = ReadText(Path(QStringLiteral("results.csv"))).split('\n');
  QCOMPARE(results.size(), 5);  // header, passes 0 to 2, nothing after the last line end
  QCOMPARE(results[0], QByteArray("IterationNo,AUCatValue 0.5,AUCAt 0.5,Ratio\r"));
  // Pass 0 is the one that can be compared with the hand calculation: 0.68 / 0.48 =
  // 1.41666666666667 in 15 significant digits.
  QCOMPARE(results[1], QByteArray("0,0.68,0.48,1.41666666666667\r"));
  // The values of the later passes depend on the random draw, so their pass numbers alone are
  // checked.
  QVERIFY(results[2].startsWith("1,"));
  QVERIFY(results[3].startsWith("2,"));
  const QByteArray coordinates = ReadText(Path(QStringLiteral("coordinates.csv")));
  // Pass 0 begins at the crossing (0.2, 0.5) and not at the first class's point (0.1, 0.3), which
  // lies below the floor. The header is written again before the points of each pass.
  QVERIFY(
      coordinates.startsWith("IterationNo, Xcor, Ycor\r\n0,0.2, 0.5 \r\n0,0.3, 0.7 \r\n0,0.6, 0.9 \r\n0,1, 1 \r\n"
                             "IterationNo, Xcor, Ycor\r\n1,"));
}

void frmROCTest::enterPressesAndNoComplaintAfterRun() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("2"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  auto* generate = Child<QPushButton>("cmdGenerate");
  Focus(generate);
  QTest::keyClick(generate, Qt::Key_Return);
  // The key press does not go through Click, so the test has to wait for the run itself.
  QVERIFY(window_->WaitForRun(30000));
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
  QVERIFY(QFile::exists(Path(QStringLiteral("results.csv"))));

  // The results file just written is no news: leaving its box is quiet.
  QLineEdit* output = Box("txtOutFile");
  // The output file exists now, which normally brings the message on leaving. The size stays 1
  // because the window knows this file as its own last result.
  Focus(output);
  LeaveFor(Box("txtAUC"));
  QTest::qWait(20);
  QCoreApplication::sendPostedEvents();
  QCOMPARE(presenter_->messages.size(), 1);

  // A complaint never cancels "Draw Graph".
  Focus(Box("txtAUC"));
  Box("txtAUC")->setText(QStringLiteral("2"));
  // Pressed with the bad value 2 in the threshold box: the complaint comes as message 2, and the
  // results window must open all the same.
  QTest::mouseClick(Child<QPushButton>("cmdDrawGraph"), Qt::LeftButton);
  QTRY_COMPARE(presenter_->messages.size(), 2);
  QTRY_VERIFY(window_->findChild<QWidget*>(QStringLiteral("ResultsWindow")) != nullptr);

  // Keypad Enter in a box presses "Generate" once the box's check lets it:
  // the bad threshold has had its complaint, and the run refuses it.
  Box("txtOutFile")->setText(Path(QStringLiteral("results2.csv")));
  // Leaves the threshold box with 2 still in it. That text has had its complaint, so the move adds
  // no message and the count is still 2.
  Focus(Box("txtIterations"));
  QTest::keyClick(Box("txtIterations"), Qt::Key_Enter, Qt::KeypadModifier);
  // One Enter adds two messages: the validation names the bad threshold, then the general refusal
  // follows. Neither results2.csv nor a run comes of it, so the name is still free for the next
  // press.
  QTRY_COMPARE(presenter_->messages.size(), 4);
  QCOMPARE(presenter_->messages[2], QStringLiteral("Please enter valid number between 0 - 1"));
  QCOMPARE(presenter_->messages[3], QStringLiteral("Please check given input values"));
  QVERIFY(window_->WaitForRun(30000));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  // Enter in the corrected box itself. Its value is checked first, passes, and then the run
  // starts.
  QTest::keyClick(Box("txtAUC"), Qt::Key_Enter, Qt::KeypadModifier);
  QTRY_COMPARE(presenter_->messages.size(), 5);
  QCOMPARE(presenter_->messages.back(), QStringLiteral("Done!!"));
  QVERIFY(QFile::exists(Path(QStringLiteral("results2.csv"))));
}

namespace {

// The results lines after the header, each one's pass number.
std::vector<int> PassNumbers(const QString& path) {
  std::vector<int> numbers;
  const QList<QByteArray> lines = ReadText(path).split('\n');
  // Starts at 1 to pass over the header. The empty piece after the last line end is skipped below,
  // so a header alone gives an empty list.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (!lines[i].isEmpty()) numbers.push_back(lines[i].left(lines[i].indexOf(',')).toInt());
  }
  return numbers;
}

// What Label7 counts while the passes run.
int PassesShown(QLabel* label) {
  static const QRegularExpression count(QStringLiteral("^Current Iteration no is (\\d+)$"));
  const QRegularExpressionMatch match = count.match(label->text());
  // Gives -1 while the label shows something else, such as the text before the first pass, so a
  // comparison with a pass number fails until counting has begun.
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

void frmROCTest::fromAMapFillsBothBoxes() {
  for (const char* name : {"suitability.asc", "occurrences.csv"}) {
    QVERIFY(QFile::copy(QStringLiteral(TALLYFOLD_EXAMPLES_DIR "/") + QString::fromUtf8(name),
                        Path(QString::fromUtf8(name))));
  }
  Click("cmdFromMap");
  auto* dialog = window_->findChild<tallyfold::app::MapDialog*>();
  QVERIFY(dialog != nullptr);
  dialog->SetMap(Path(QStringLiteral("suitability.asc")));
  dialog->SetRecords(Path(QStringLiteral("occurrences.csv")));
  QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("cboX"))->currentText(), QStringLiteral("longitude"));
  QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("cboY"))->currentText(), QStringLiteral("latitude"));
  QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("txtFolder"))->text(), dir_->path());

  auto prepare = [&] {
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdPrepare")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Preparing(), 20000);
  };
  prepare();
  QCOMPARE(presenter_->messages, QStringList());
  QCOMPARE(dialog->Report(), QStringLiteral("59 of 63 records used; 4 left out"));
  QCOMPARE(dialog->LeftOutText().count(QLatin1Char('\n')), 4);
  QCOMPARE(Box("txtFlName")->text(), Path(QStringLiteral("suitability.presences.csv")));
  QCOMPARE(Box("txtThresholdName")->text(), Path(QStringLiteral("suitability.areas.csv")));
  QVERIFY(ReadText(Path(QStringLiteral("suitability.areas.csv"))).startsWith("Class,Pixels\r\n"));
  const QByteArray presences = ReadText(Path(QStringLiteral("suitability.presences.csv")));
  QCOMPARE(presences.count('\n'), 60);  // the header and 59 records

  // A second preparation writes over nothing.
  prepare();
  QCOMPARE(Box("txtFlName")->text(), Path(QStringLiteral("suitability-2.presences.csv")));
  QCOMPARE(ReadText(Path(QStringLiteral("suitability.presences.csv"))), presences);
  QCOMPARE(ReadText(Path(QStringLiteral("suitability-2.presences.csv"))), presences);
  // Closed, it keeps what it holds for the next time.
  dialog->close();
  QVERIFY(!dialog->isVisible());
  Click("cmdFromMap");
  QCOMPARE(window_->findChild<tallyfold::app::MapDialog*>(), dialog);
  QVERIFY(dialog->isVisible());
  QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("txtMap"))->text(), Path(QStringLiteral("suitability.asc")));
  dialog->close();
}

// Calibration records placed on the example map give the omission rate the
// batch program gives from the same map and records, and, with the same
// seed, the same results file. The dialog's pickers start with no file of
// another box, in the folder last used.
void frmROCTest::omissionFromAMapAsTheBatchProgram() {
  for (const char* name : {"suitability.asc", "occurrences.csv"}) {
    QVERIFY(QFile::copy(QStringLiteral(TALLYFOLD_EXAMPLES_DIR "/") + QString::fromUtf8(name),
                        Path(QString::fromUtf8(name))));
  }
  // The first 30 records stand in for the calibration records.
  const QList<QByteArray> records = ReadText(Path(QStringLiteral("occurrences.csv"))).split('\n');
  WriteText(Path(QStringLiteral("calibration.csv")), records.mid(0, 31).join('\n') + '\n');

  Click("cmdFromMap");
  auto* dialog = window_->findChild<tallyfold::app::MapDialog*>();
  QVERIFY(dialog != nullptr);
  auto picker = std::make_unique<CannedPicker>();
  CannedPicker* canned = picker.get();
  dialog->SetPicker(std::move(picker));
  canned->answers = {Path(QStringLiteral("suitability.asc")), Path(QStringLiteral("occurrences.csv")),
                     Path(QStringLiteral("calibration.csv"))};
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdMap")), Qt::LeftButton);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdRecords")), Qt::LeftButton);
  QCOMPARE(canned->StartName(), QString());  // not the map
  QCOMPARE(canned->StartFolder(), dir_->path());
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdCalibration")), Qt::LeftButton);
  QCOMPARE(canned->StartName(), QString());
  dialog->findChild<QCheckBox*>(QStringLiteral("chkClassesOut"))->setChecked(true);
  dialog->findChild<QCheckBox*>(QStringLiteral("chkLeftOutOut"))->setChecked(true);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdPrepare")), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!dialog->Preparing(), 20000);
  QCOMPARE(presenter_->messages, QStringList());
  QCOMPARE(Box("txtCalibration")->text(), Path(QStringLiteral("suitability.calibration.csv")));
  QCOMPARE(ReadText(Path(QStringLiteral("suitability.left-out.csv"))).count('\n'), 5);  // the header and 4
  dialog->close();

  Box("txtIterations")->setText(QStringLiteral("10"));
  Box("txtAUC")->setText(QStringLiteral("0.95"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Box("txtSeed")->setText(QStringLiteral("5"));
  Click("cmdGenerate");
  QVERIFY(window_->WaitForRun(30000));
  Click("cmdDrawGraph");
  auto* results = window_->findChild<tallyfold::app::ResultsWindow*>();
  QVERIFY(results != nullptr);
  const QString summary = results->SummaryText(/*selectedOnly=*/false);

  const QString batch = RunBatch({"--model", Path("suitability.asc"), "--occurrences", Path("occurrences.csv"),
                                  "--calibration-occurrences", Path("calibration.csv"), "--iterations", "10",
                                  "--threshold", "0.95", "--seed", "5", "--out", Path("batch.csv")});
  for (const char* label : {"Calibration records", "Omission threshold value", "Omission rate"}) {
    QCOMPARE(Figure(summary, QString::fromUtf8(label), QLatin1Char('\t')),
             Figure(batch, QString::fromUtf8(label), QLatin1Char(':')));
  }
  QCOMPARE(ReadText(Path(QStringLiteral("results.csv"))), ReadText(Path(QStringLiteral("batch.csv"))));
  // The threshold as the map value the classes file gives its class.
  const QString threshold = Figure(summary, QStringLiteral("Omission threshold value"), QLatin1Char('\t'));
  const QString classes = QString::fromUtf8(ReadText(Path(QStringLiteral("suitability.classes.csv"))));
  const QString classId = threshold.section(QStringLiteral("(class "), 1).chopped(1);
  QCOMPARE(threshold, Figure(classes, classId, QLatin1Char(',')) + QStringLiteral(" (class ") + classId + ')');
}

// With a seed the window writes what tallyfold-run writes with it; inputs
// that do not match are told under the bar.
void frmROCTest::seededRunAsTheBatchProgram() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences + "11,9\r\n");  // 9 is no class of the areas
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("30"));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Click("chkSave");
  Box("txtCoorfile")->setText(Path(QStringLiteral("coordinates.csv")));
  Box("txtSeed")->setText(QStringLiteral("18446744073709551615"));
  Click("cmdGenerate");
  QVERIFY(window_->WaitForRun(30000));
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
  RunBatch({"--presences", Path("presences.csv"), "--areas", Path("areas.csv"), "--iterations", "30", "--threshold",
            "0.5", "--coordinates", Path("batch-coordinates.csv"), "--seed", "18446744073709551615", "--out",
            Path("batch.csv")});
  QCOMPARE(ReadText(Path(QStringLiteral("results.csv"))), ReadText(Path(QStringLiteral("batch.csv"))));
  QCOMPARE(ReadText(Path(QStringLiteral("coordinates.csv"))), ReadText(Path(QStringLiteral("batch-coordinates.csv"))));
  auto* notes = Child<QLabel>("lblInputNotes");
  QVERIFY(notes->isVisible());
  QVERIFY2(notes->text().startsWith(QStringLiteral("1 of 11 presence values are not classes of the area file")),
           qPrintable(notes->text()));
  QVERIFY(notes->geometry().top() >= Child<QProgressBar>("prgRun")->geometry().bottom());
  QVERIFY(window_->rect().contains(notes->geometry()));

  // A seed that is no whole number of 64 bits refuses the run.
  Box("txtOutFile")->setText(Path(QStringLiteral("second.csv")));
  Click("chkSave");
  Box("txtSeed")->setText(QStringLiteral("18446744073709551616"));
  Click("cmdGenerate");
  QVERIFY(window_->WaitForRun(30000));
  QCOMPARE(presenter_->messages.value(1),
           QStringLiteral("The seed 18446744073709551616 is not a whole number from 0 to 18446744073709551615."));
  QVERIFY(!QFile::exists(Path(QStringLiteral("second.csv"))));
}

// A threshold typed during a run: its partial texts ("0" of "0.95") are never
// taken, and the end says which passes used which threshold, exactly: each
// stretch of the results is what a seeded batch run at its threshold writes.
void frmROCTest::thresholdTypedDuringTheRunIsAnnounced() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("100000000"));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Box("txtSeed")->setText(QStringLiteral("11"));
  QTest::mouseClick(Child<QPushButton>("cmdGenerate"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(PassesShown(Child<QLabel>("Label7")) > 3, 20000);
  QLineEdit* threshold = Box("txtAUC");
  Focus(threshold);
  threshold->selectAll();
  QTest::keyClicks(threshold, QStringLiteral("0.95"));
  QTest::keyClick(threshold, Qt::Key_Return);
  const int typedAt = PassesShown(Child<QLabel>("Label7"));
  QTRY_VERIFY_WITH_TIMEOUT(PassesShown(Child<QLabel>("Label7")) > typedAt + 3, 20000);
  Click("cmdStop");
  QVERIFY(window_->WaitForRun(20000));
  const int passes = window_->State().currentIteration;

  static const QRegularExpression stretches(
      QStringLiteral("threshold 0.5 for passes 0\u2013(\\d+), 0.95 from pass (\\d+)"));
  // On the bar where it has room, else on the line under it; always on its tip.
  const QString shown =
      Child<QProgressBar>("prgRun")->text() + QLatin1Char('\n') + Child<QLabel>("lblInputNotes")->text().toLower();
  const QRegularExpressionMatch match = stretches.match(Child<QProgressBar>("prgRun")->toolTip());
  QVERIFY2(match.hasMatch(), qPrintable(Child<QProgressBar>("prgRun")->toolTip()));
  QVERIFY2(shown.contains(match.captured(0)), qPrintable(shown));
  const int last = match.captured(1).toInt();
  QCOMPARE(match.captured(2).toInt(), last + 1);
  QVERIFY(last + 1 < passes);
  const QString iterations = QString::number(passes - 1);
  for (const char* at : {"0.5", "0.95"}) {
    RunBatch({"--presences", Path("presences.csv"), "--areas", Path("areas.csv"), "--iterations", iterations,
              "--threshold", at, "--seed", "11", "--out", Path(QStringLiteral("at-%1.csv").arg(at))});
  }
  const QList<QByteArray> window = ReadText(Path(QStringLiteral("results.csv"))).split('\n');
  const QList<QByteArray> low = ReadText(Path(QStringLiteral("at-0.5.csv"))).split('\n');
  const QList<QByteArray> high = ReadText(Path(QStringLiteral("at-0.95.csv"))).split('\n');
  QCOMPARE(window.size(), low.size());
  QCOMPARE(window.front(), low.front());  // the header keeps the threshold at the start
  for (qsizetype i = 1; i < window.size(); ++i) {
    const bool before = i - 1 <= last;  // line i holds pass i - 1
    QVERIFY2(window[i] == (before ? low[i] : high[i]), qPrintable(QStringLiteral("line %1").arg(i)));
  }

  Click("cmdDrawGraph");
  auto* results = window_->findChild<tallyfold::app::ResultsWindow*>();
  QVERIFY(results != nullptr);
  QVERIFY(results->findChild<QLabel*>(QStringLiteral("lblThresholds")) != nullptr);
  const QString summary = results->SummaryText(/*selectedOnly=*/false);
  QCOMPARE(Figure(summary, QStringLiteral("Thresholds"), QLatin1Char('\t')), match.captured(0));
  QVERIFY(summary.startsWith(QStringLiteral("Warning\t")));
}

void frmROCTest::refusedRunBarSaysNotStarted() {
  Box("txtFlName")->setText(Path(QStringLiteral("missing.csv")));
  // While the refusal is up there is nothing to stop, and nothing is prepared.
  QStringList whileUp;
  presenter_->onShow = [&](const QString&) {
    whileUp << (Child<QPushButton>("cmdStop")->isEnabled() ? QStringLiteral("Stop enabled") : QString())
            << Child<QProgressBar>("prgRun")->text();
  };
  Click("cmdGenerate");
  presenter_->onShow = nullptr;
  QCOMPARE(presenter_->messages.value(0), QStringLiteral("Presences File do not exist. Please check."));
  QCOMPARE(whileUp.mid(0, 2), (QStringList{QString(), QStringLiteral("not started")}));
  // The bar read "preparing" while the inputs were checked.
  QCOMPARE(Child<QProgressBar>("prgRun")->text(), QStringLiteral("not started"));
}

void frmROCTest::pressesAndCloseDuringRun() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  // Pass 0 alone, so the run reaches its final box quickly and that box is where the presses below
  // happen.
  Box("txtIterations")->setText(QStringLiteral("0"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  bool stillShown = false;
  presenter_->onShow = [&](const QString&) {
    // Inside the run: a second press must not start a run inside it (that
    // one would refuse the output file the first has just written), and a
    // close asks, then waits for the run to end.
    Click("cmdGenerate");
    // The close is answered with Yes but put off, as the run is still waiting for its box to
    // return. The window must therefore be visible still on the next line.
    window_->close();
    stillShown = window_->isVisible();
  };

  Click("cmdGenerate");

  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
  // One question and one message: the nested press added neither a refusal nor a second "Done!!".
  QCOMPARE(presenter_->questions, QStringList{QStringLiteral("A run is in progress. Stop it and close?")});
  QVERIFY(stillShown);
  // Now the postponed close takes place. It leads to the reference window just as an ordinary
  // close does.
  QTRY_VERIFY(!window_->isVisible());
  bool ackShown = false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    ackShown = ackShown || (top->objectName() == QLatin1String("frmAck") && top->isVisible());
  }
  QVERIFY(ackShown);
}

// A long run on a small pair, ended three ways in the middle: "Stop", a
// smaller bound typed into the box, and closing the window. Each leaves the
// passes written, in order with none missing or computed ahead, and Esc ends
// none of them.
void frmROCTest::endedDuringTheRun_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Stop") << QStringLiteral("stop");
  QTest::newRow("a smaller bound") << QStringLiteral("bound");
  QTest::newRow("closing, No then Yes") << QStringLiteral("close");
}

void frmROCTest::endedDuringTheRun() {
  QFETCH(QString, how);
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("100000000"));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  auto* stop = Child<QPushButton>("cmdStop");
  QVERIFY(!stop->isEnabled());

  QTest::mouseClick(Child<QPushButton>("cmdGenerate"), Qt::LeftButton);
  QVERIFY(window_->RunInProgress());
  QVERIFY(stop->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(PassesShown(Child<QLabel>("Label7")) > 3, 20000);
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  QTest::qWait(50);
  QVERIFY(window_->RunInProgress());
  QVERIFY(Child<QProgressBar>("prgRun")->text().startsWith(QStringLiteral("pass ")));

  if (how == QLatin1String("stop")) {
    Click("cmdStop");
  } else if (how == QLatin1String("bound")) {
    // Typed in full, a larger bound lets the run go on: none of the texts on
    // the way ("2", "20", ...) ends it, nor does an empty box.
    QLineEdit* bound = Box("txtIterations");
    Focus(bound);
    bound->selectAll();
    QTest::keyClick(bound, Qt::Key_Delete);
    QTest::keyClicks(bound, QStringLiteral("200000000"));
    QTest::keyClick(bound, Qt::Key_Tab);
    const int typedAt = PassesShown(Child<QLabel>("Label7"));
    QTRY_VERIFY_WITH_TIMEOUT(PassesShown(Child<QLabel>("Label7")) > typedAt + 3, 20000);
    QVERIFY(window_->RunInProgress());
    bound->setText(QStringLiteral("2"));
    QTest::keyClick(bound, Qt::Key_Return);
  } else {
    presenter_->answer = false;
    window_->close();
    QTest::qWait(50);
    QVERIFY(window_->RunInProgress());
    presenter_->answer = true;
    window_->close();
  }
  QVERIFY(window_->WaitForRun(20000));

  const int passes = window_->State().currentIteration;
  QVERIFY(passes > 3);
  const std::vector<int> numbers = PassNumbers(Path(QStringLiteral("results.csv")));
  QCOMPARE(static_cast<int>(numbers.size()), passes);
  for (int i = 0; i < passes; ++i) QCOMPARE(numbers[static_cast<std::size_t>(i)], i);
  QVERIFY(!stop->isEnabled());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  const QString stopped = QStringLiteral("Stopped after pass %1 of 100000000").arg(passes - 1);
  if (how == QLatin1String("bound")) {
    QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
    QCOMPARE(Child<QProgressBar>("prgRun")->text(),
             QStringLiteral("ended at pass %1: the bound was lowered to 2").arg(passes - 1));
  } else {
    QCOMPARE(presenter_->messages, QStringList{stopped});
    if (how == QLatin1String("stop")) QCOMPARE(Child<QLabel>("Label7")->text(), stopped);
  }
  QCOMPARE(window_->isVisible(), how != QLatin1String("close"));
  if (how == QLatin1String("stop")) {
    Click("cmdDrawGraph");
    auto* results = window_->findChild<QWidget*>(QStringLiteral("ResultsWindow"));
    QVERIFY(results != nullptr);
    QVERIFY2(results->windowTitle().endsWith(QStringLiteral("stopped after pass %1").arg(passes - 1)),
             qPrintable(results->windowTitle()));
    // The store holds the run's ratios.
    QCOMPARE(window_->State().dbConnection.Query("SELECT count(*) FROM RatioTable").Whole(1), passes);
  }
}

// The store after a seeded window run holds, table by table, what the store
// engine leaves for the same inputs and seed.
void frmROCTest::storeAsTheStoreEngineLeavesIt() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("5"));
  Box("txtAUC")->setText(QStringLiteral("0.5"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  window_->SetSeed(7);
  Click("cmdGenerate");
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});

  QTemporaryDir other;
  tallyfold::StoreState state;
  state.storeFolder = other.path().toStdString();
  tallyfold::store::CreateStoreFile(state.StorePath());
  state.dbConnection = tallyfold::store::Connection::Open(state.StorePath());
  tallyfold::testing::RecordingHost host;
  host.seed = 7;
  host.boxes = {{tallyfold::Box::FlName, Path(QStringLiteral("presences.csv")).toStdString()},
                {tallyfold::Box::ThresholdName, Path(QStringLiteral("areas.csv")).toStdString()},
                {tallyfold::Box::TestPercent, "50"},
                {tallyfold::Box::Iterations, "5"},
                {tallyfold::Box::AUC, "0.5"},
                {tallyfold::Box::OutFile, other.filePath(QStringLiteral("results.csv")).toStdString()}};
  QVERIFY(tallyfold::analysis::RunGenerate(state, host) == tallyfold::analysis::RunEnd::Done);
  const std::vector<std::string> window = tallyfold::testing::StoreRows(window_->State().dbConnection);
  QVERIFY(window == tallyfold::testing::StoreRows(state.dbConnection));
  QVERIFY(window.size() > 20);
  QCOMPARE(ReadText(Path(QStringLiteral("results.csv"))), ReadText(other.filePath(QStringLiteral("results.csv"))));
}

void frmROCTest::failureBeforeTheFirstLineLeavesNoFile() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  // No map area: the run fails after it has created both output files.
  WriteText(Path(QStringLiteral("areas.csv")), "Class,Pixels\r\n1,0\r\n2,0\r\n");
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("2"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Click("chkSave");
  Box("txtCoorfile")->setText(Path(QStringLiteral("coordinates.csv")));

  Click("cmdGenerate");

  QCOMPARE(presenter_->messages.size(), 2);
  // The general message comes first, then the particular one with the cause.
  QCOMPARE(presenter_->messages[0], QStringLiteral("Error occured.!!! Exiting."));
  QVERIFY2(presenter_->messages[1].contains(QStringLiteral("add up to 0")), qPrintable(presenter_->messages[1]));
  QVERIFY(!QFile::exists(Path(QStringLiteral("results.csv"))));
  QVERIFY(!QFile::exists(Path(QStringLiteral("coordinates.csv"))));

  // Nothing is left to refuse the next press.
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  presenter_->messages.clear();
  Click("cmdGenerate");
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
  // The threshold box was not touched, so the header carries its default 0.95.
  QVERIFY(ReadText(Path(QStringLiteral("results.csv"))).startsWith("IterationNo,AUCatValue 0.95,"));
}

namespace {

// Pixels of the button's text colour in its middle: the glyph was drawn.
int GlyphPixels(QWidget* button) {
  const QImage image = button->grab().toImage();
  const QColor text = button->palette().color(QPalette::ButtonText);
  int count = 0;
  // Reads the middle half each way to keep the button's frame out of the count. A 25 by 25 image
  // is read from 6 to 17 in both directions.
  for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
    for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Smoothed glyph edges lie between the text and background colours, so a lightness near that
      // of the text is accepted instead of an exact match.
      if (std::abs(pixel.lightness() - text.lightness()) < 60) ++count;
    }
  }
  return count;
}

}  // namespace

void frmROCTest::ellipsisDrawnWithoutTheSymbolGlyph() {
  // The URW symbol font (fonts-urw-base35) is symbol-encoded: no U+2026.
  QFont symbol(QStringLiteral("Standard Symbols PS"));
  symbol.setPointSizeF(14.25);
  symbol.setBold(true);
  // If the font is not installed, Qt substitutes another that may have the glyph. The case to be
  // tested does not arise then, so the test is skipped and not failed.
  if (QFontMetrics(symbol).inFontUcs4(0x2026)) QSKIP("needs a font without U+2026 (fonts-urw-base35)");
  const QFont font = tallyfold::app::FontWithGlyph(symbol, 0x2026);
  QVERIFY(QFontMetrics(font).inFontUcs4(0x2026));
  // Size and weight must survive the change of family, or the buttons would look different
  // wherever the fallback is used.
  QCOMPARE(font.pointSizeF(), 14.25);
  QVERIFY(font.bold());
  QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));  // the window's own, with its fallback

  // Enables cmdCoorFile, so that its glyph is drawn in the colour of an active button like the
  // other three.
  Click("chkSave");  // a disabled picker draws its glyph grey
  for (const char* name : {"cmdOpen1", "cmdOpen2", "cmdSave1", "cmdCoorFile"}) {
    QVERIFY2(GlyphPixels(Child<QPushButton>(name)) > 0, name);
  }
}

void frmROCTest::complaintCancelsThePress_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("Generate") << "cmdGenerate";
  QTest::newRow("presences picker") << "cmdOpen1";
  QTest::newRow("results picker") << "cmdSave1";
}

void frmROCTest::complaintCancelsThePress() {
  QFETCH(QString, button);
  // Everything else is ready for a run, so a press carried out would make files.
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  // Pass 0 alone, so the permitted press at the end writes its file quickly.
  Box("txtIterations")->setText(QStringLiteral("0"));
  Box("txtOutFile")->setText(Path(QStringLiteral("results.csv")));
  Click("chkSave");
  Box("txtCoorfile")->setText(Path(QStringLiteral("coordinates.csv")));
  // Waits in the queue for the picker rows. The cancelled press must not take it; titles staying
  // empty shows that no picker was opened.
  picker_->answers.emplace_back(Path(QStringLiteral("chosen.csv")));
  QLineEdit* threshold = Box("txtAUC");
  Focus(threshold);
  threshold->setText(QStringLiteral("2"));

  auto* pressed = Child<QPushButton>(button.toUtf8().constData());
  // The press takes the focus from the threshold box, and that starts the check of the bad value
  // before the button can act.
  QTest::mouseClick(pressed, Qt::LeftButton);
  QTRY_COMPARE(presenter_->messages.size(), 1);
  // Time for a press that was delayed instead of cancelled to show itself through a second
  // message, a title or a file.
  QTest::qWait(20);
  QCoreApplication::processEvents();

  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Please enter valid number between 0 - 1")});
  QCOMPARE(picker_->titles, QStringList());
  QVERIFY(!QFile::exists(Path(QStringLiteral("results.csv"))));
  QVERIFY(!QFile::exists(Path(QStringLiteral("coordinates.csv"))));
  QTRY_COMPARE(QApplication::focusWidget(), threshold);
  // A button whose press was broken off must not stay drawn as pressed down.
  QVERIFY(!pressed->isDown());

  // Once the box is right, the next press is carried out.
  threshold->setText(QStringLiteral("0.5"));
  QTest::mouseClick(pressed, Qt::LeftButton);
  // One condition serves the three rows: a picker leaves a title, while "Generate" leaves the
  // results file.
  QTRY_VERIFY(!picker_->titles.isEmpty() || QFile::exists(Path(QStringLiteral("results.csv"))));
}

void frmROCTest::outputPathsCheckedBeforeAnyFile() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  // The default texts: one name for both files.
  Box("txtOutFile")->setText(Path(QStringLiteral("Ren1.txt")));
  // Neither path exists yet, so a test for existing files would let both through. The names have
  // to be compared with each other before the first file is created.
  Box("txtCoorfile")->setText(Path(QStringLiteral("Ren1.txt")));
  Click("chkSave");

  Click("cmdGenerate");

  QCOMPARE(presenter_->messages,
           (QStringList{QStringLiteral("Iteration file %1 is the Output File. Give a different name.")
                            .arg(Path(QStringLiteral("Ren1.txt"))),
                        QStringLiteral("Please check given input values")}));
  // The refusal has to come before a file is created; otherwise an empty Ren1.txt would block the
  // next press.
  QVERIFY(!QFile::exists(Path(QStringLiteral("Ren1.txt"))));
  QTRY_COMPARE(QApplication::focusWidget(), Box("txtCoorfile"));
}

void frmROCTest::dropOnPathBox_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("message");  // the box's own check, run on the dropped path
  QTest::newRow("presences") << "txtFlName"
                             << "";
  QTest::newRow("area") << "txtThresholdName"
                        << "";
  QTest::newRow("existing output") << "txtOutFile"
                                   << "Output File exists. Give a different name.";
}

void frmROCTest::dropOnPathBox() {
  QFETCH(QString, box);
  QFETCH(QString, message);
  QLineEdit* target = Box(box.toUtf8().constData());
  const QString file = ExistingFile(QStringLiteral("dropped.csv"));
  QMimeData data;
  // The remote item comes first on purpose: the box has to pass over it and take the local file,
  // not simply the first entry.
  data.setUrls({QUrl(QStringLiteral("https://example.org/remote.csv")), QUrl::fromLocalFile(file)});
  // A line edit accepts dropped text by itself and would insert this URL at the cursor. Offering
  // it shows that the path handling comes before that behaviour.
  data.setText(QUrl::fromLocalFile(file).toString());
  const QPoint middle = target->rect().center();

  QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // A drop follows only where the drag was accepted on entering, so both events are sent, in the
  // order a desktop would send them.
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QVERIFY(drop.isAccepted());
  QCoreApplication::processEvents();

  QCOMPARE(target->text(), QDir::toNativeSeparators(file));  // the whole box, not text inserted into it
  // The check runs on the drop itself, without the focus leaving the box. For the output box the
  // dropped file exists, so it is refused at once.
  QCOMPARE(presenter_->messages, message.isEmpty() ? QStringList() : QStringList{message});

  // Nothing but remote items: no path to put there.
  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.org/remote.csv"))});
  QDragEnterEvent refused(middle, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &refused);
  QVERIFY(!refused.isAccepted());
}

void frmROCTest::darkPalette() {
  using tallyfold::app::ContrastRatio;
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
  dark.setColor(QPalette::WindowText, Qt::white);
  // The palette belongs to the application, so the fixture's window changes with it. Its label is
  // looked at again at the end, after the change back.
  QApplication::setPalette(dark);
  // Load is not called: colours need no store, and the fixture's window is holding the one in this
  // folder.
  frmROC window(std::filesystem::path(dir_->path().toStdString()), std::make_unique<RecordingPresenter>(),
                std::make_unique<CannedPicker>());
  tallyfold::app::frmAck ack;
  QCoreApplication::processEvents();
  auto* status = window.findChild<QLabel*>(QStringLiteral("Label7"));
  auto* heading = ack.findChild<QLabel*>(QStringLiteral("Label1"));
  for (QLabel* label : {status, heading}) {
    const QColor text = label->palette().color(QPalette::WindowText);
    // By the WCAG formula pure blue on this grey reaches about 1.6 to 1, so the windows must
    // choose a lighter blue to pass.
    QVERIFY2(ContrastRatio(text, QColor(0x2d, 0x2d, 0x2d)) >= 4.5, qPrintable(text.name()));
    QVERIFY(text.blue() > text.red() && text.blue() > text.green());  // still blue
  }
  // The desktop turning light again while the windows are open brings the
  // blue back, as on the light palette from the start.
  QApplication::setPalette(before);
  QCoreApplication::processEvents();
  QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(heading->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(Child<QLabel>("Label7")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

// A ttt.mdb left by a killed compaction is removed by the next one, which
// tells it once in the status below the run's times (the whole message on
// its tip); one that no compaction removes (a link) is told at every run and
// left alone.
void frmROCTest::compactionLeftoverToldInTheStatus() {
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  WriteText(Path(QStringLiteral("ttt.mdb")), "left by a killed compaction");
  Box("txtFlName")->setText(Path(QStringLiteral("presences.csv")));
  Box("txtThresholdName")->setText(Path(QStringLiteral("areas.csv")));
  Box("txtIterations")->setText(QStringLiteral("2"));
  const QString copy = QDir(dir_->path()).canonicalPath() + QStringLiteral("/ttt.mdb");
  struct Case {
    const char* results;
    QString tip;
    QString line;
  };
  const Case cases[] = {
      {"results1.csv",
       QStringLiteral("a copy ") + copy +
           QStringLiteral(" that an interrupted compaction had left beside the store was removed, and the store is "
                          "compacted again"),
       QStringLiteral("\nDone\nRemoved a stale ttt.mdb")},
      {"results2.csv", QString(), QStringLiteral("\nDone")},  // told once
      {"results3.csv",
       QStringLiteral("a copy ") + copy +
           QStringLiteral(" from an interrupted compaction was left beside the store; the store is not compacted "
                          "until it is removed"),
       QStringLiteral("\nDone\nNot compacted: ttt.mdb left")},
  };
  for (const Case& c : cases) {
    if (c.line.endsWith(QStringLiteral("left"))) {
      QVERIFY(QFile::link(Path(QStringLiteral("elsewhere.mdb")), Path(QStringLiteral("ttt.mdb"))));
    }
    presenter_->messages.clear();
    Box("txtOutFile")->setText(Path(QString::fromUtf8(c.results)));
    Click("cmdGenerate");
    QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});
    const QString status = Child<QLabel>("Label7")->text();
    QVERIFY2(status.startsWith(QStringLiteral("Start time")), qPrintable(status));
    QVERIFY2(status.endsWith(c.line), qPrintable(status));
    QCOMPARE(Child<QLabel>("Label7")->toolTip(), c.tip);
  }
  QVERIFY(QFileInfo(Path(QStringLiteral("ttt.mdb"))).isSymLink());
  QVERIFY(!QFileInfo::exists(Path(QStringLiteral("elsewhere.mdb"))));
}

void frmROCTest::messageBoxRoomForCaption() {
  int width = 0;
  // Scheduled before Show, which blocks until the box is closed. The timer fires inside the box's
  // event loop, reads its width and then closes it.
  QTimer::singleShot(0, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    width = box->width();
    box->accept();
  });
  // The real presenter this time, since the recording one never builds a QMessageBox.
  MessagePresenter().Show(window_.get(), QStringLiteral("Done!!"));
  QFont caption = QApplication::font();
  caption.setBold(true);
  // The caption, and beside it an icon and three frame buttons of its height.
  const QFontMetrics metrics(caption);
  // With a caption 80 pixels wide and 16 high, the box must be at least 80 + 4 * 16 = 144 pixels
  // wide. Should the timer's check fail, width is still 0 and this fails as well.
  QVERIFY2(width >= metrics.horizontalAdvance(QStringLiteral("Partial ROC")) + 4 * metrics.height(),
           qPrintable(QString::number(width)));
}

int main(int argc, char** argv) {
  // The platform plugin is chosen while QApplication is constructed, so the variable has to be set
  // first. A platform named from outside is kept, which allows a run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Many tests close the last visible window. By default Qt would then ask the application to
  // quit, in the middle of the remaining tests.
  app.setQuitOnLastWindowClosed(false);
  frmROCTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "frmROC_test.moc"
