/*
 * Drives the results window mostly as a user would: the main window makes a run from two small
 * input files, "Draw Graph" opens the results, and the tests find controls by object name and
 * press them. init() builds a fresh folder, store and main window for each test, and cleanup()
 * takes them down in the opposite order. RunTo() has to come before PressDrawGraph(), since the
 * button is hidden until a run has ended. Messages, file names, picture sizes and the folder
 * opener are replaced by canned ones, so no dialog waits for an answer. One test builds its
 * windows straight from a RunRecord, to fix the ratios exactly.
 */
#include "app/ResultsWindow.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/FilePicker.h"
#include "app/MessagePresenter.h"
#include "app/frmROC.h"
#include "store/Schema.h"

using tallyfold::app::FilePicker;
using tallyfold::app::frmROC;
using tallyfold::app::MessagePresenter;
using tallyfold::app::ResultsWindow;

namespace {

// Returns at once where a real message box would block, and keeps the texts in order so that tests
// can check both what was said and that nothing else was.
class RecordingPresenter : public MessagePresenter {
 public:
  QStringList messages;
  void Show(QWidget*, const QString& text) override { messages << text; }
};

// Each prompt uses up one answer from the front of the list; a list that has run out counts as a
// cancel too. A test can thus queue several names for one press and see from the empty list that
// all were asked for.
class CannedPicker : public FilePicker {
 public:
  QStringList answers;  // an empty one is a cancel
  QString nextFilter;   // the filter the user picks, when not the first

 protected:
  std::optional<QString> Prompt(QWidget*, Form) override {
    // nextFilter is not cleared here, so it applies to every later prompt until the test changes
    // it.
    if (!nextFilter.isEmpty()) SetSelectedFilter(nextFilter);
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }
};

void WriteText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The hand-worked curve of the main window's tests: at the floor 0.5 pass 0
// gives 0.68 under the curve and 0.48 under the diagonal.
const QByteArray kAreas = "Class,Pixels\r\n1,4\r\n2,3\r\n3,2\r\n4,1\r\n";
// Added up from class 4 down, the area shares are 0.1, 0.3, 0.6 and 1 and the presence shares 0.3,
// 0.7, 0.9 and 1. The curve crosses the floor 0.5 at area 0.2. From there the trapezoids are 0.1 x
// 0.6 + 0.3 x 0.8 + 0.4 x 0.95 = 0.68, and the diagonal gives (1 - 0.2 x 0.2) / 2 = 0.48.
const QByteArray kPresences = "ID,Class\r\n1,1\r\n2,2\r\n3,2\r\n4,3\r\n5,3\r\n6,3\r\n7,3\r\n8,4\r\n9,4\r\n10,4\r\n";

}  // namespace

class ResultsWindowTest : public QObject {
  Q_OBJECT

 public slots:
  // The desktop's file manager, as the test sees it.
  void openUrl(const QUrl& url) { openedUrls << url; }

 private slots:
  void init();
  void cleanup();
  void drawGraphShowsTheLastRun();
  void savePicture();
  void aNewRunClosesIt();
  void copyAndTheShareAtMostOne();
  void fitsTheScreen();
  void saveSummaryAndEsc();

 private:
  QString Path(const QString& name) const { return dir_->filePath(name); }
  // Also used for runs that are refused: WaitForRun() must return true for those as well, so a
  // caller learns the outcome from the messages or the windows, not from here.
  void RunTo(const QString& results) {
    window_->findChild<QLineEdit*>(QStringLiteral("txtOutFile"))->setText(results);
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("cmdGenerate")), Qt::LeftButton);
    QVERIFY(window_->WaitForRun(30000));
  }
  // Gives null without pressing when the button is missing, hidden or disabled, as a user could
  // not press it either. After the press the window is looked up as a child of the main window, so
  // it is not the caller's to delete.
  ResultsWindow* PressDrawGraph() {
    auto* button = window_->findChild<QPushButton*>(QStringLiteral("cmdDrawGraph"));
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    return window_->findChild<ResultsWindow*>(QStringLiteral("ResultsWindow"));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<frmROC> window_;
  // Owned by window_; it dangles once window_ is reset, until the next init().
  RecordingPresenter* presenter_ = nullptr;
  QList<QUrl> openedUrls;
};

void ResultsWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // The store has to be in the folder before Load(), which opens it from there.
  tallyfold::store::CreateStoreFile(std::filesystem::path(Path(QStringLiteral("dbROC.mdb")).toStdString()));
  auto presenter = std::make_unique<RecordingPresenter>();
  // The plain pointer is taken before the move below hands the presenter to the window.
  presenter_ = presenter.get();
  window_ = std::make_unique<frmROC>(std::filesystem::path(dir_->path().toStdString()), std::move(presenter),
                                     std::make_unique<CannedPicker>());
  QVERIFY(window_->Load());
  window_->show();
  WriteText(Path(QStringLiteral("presences.csv")), kPresences);
  WriteText(Path(QStringLiteral("areas.csv")), kAreas);
  window_->findChild<QLineEdit*>(QStringLiteral("txtFlName"))->setText(Path(QStringLiteral("presences.csv")));
  window_->findChild<QLineEdit*>(QStringLiteral("txtThresholdName"))->setText(Path(QStringLiteral("areas.csv")));
  window_->findChild<QLineEdit*>(QStringLiteral("txtIterations"))->setText(QStringLiteral("20"));
  window_->findChild<QLineEdit*>(QStringLiteral("txtAUC"))->setText(QStringLiteral("0.5"));
  openedUrls.clear();
}

void ResultsWindowTest::cleanup() {
  // The main window goes first, so that it has let go of the store before dir_ removes the folder.
  window_.reset();
  for (QWidget* top : QApplication::topLevelWidgets()) top->close();
  // Widgets released with deleteLater() are normally deleted only back in the event loop. Sending
  // these events here deletes them now, so none lives on into the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dir_.reset();
}

void ResultsWindowTest::drawGraphShowsTheLastRun() {
  QVERIFY(PressDrawGraph() == nullptr);  // hidden before a run
  RunTo(Path(QStringLiteral("results.csv")));
  QCOMPARE(presenter_->messages, QStringList{QStringLiteral("Done!!")});

  ResultsWindow* results = PressDrawGraph();
  QVERIFY(results != nullptr);
  QVERIFY(results->isVisible());
  // It is a child of the main window, yet a window of its own that does not block it.
  QVERIFY(results->isWindow());
  QVERIFY(!results->isModal());
  auto* pictures = results->findChild<QWidget*>(QStringLiteral("pictures"));
  QVERIFY(pictures != nullptr);
  QVERIFY(pictures->width() >= 600 && pictures->height() >= 400);
  // Drawn: the pictures are more than a white ground.
  const QImage drawn = pictures->grab().toImage();
  // Looks at every second pixel both ways, a quarter of them, and counts greys below 100 of 255.
  // More than 500 such samples cannot come from a blank picture.
  int dark = 0;
  for (int y = 0; y < drawn.height(); y += 2) {
    for (int x = 0; x < drawn.width(); x += 2) dark += qGray(drawn.pixel(x, y)) < 100 ? 1 : 0;
  }
  QVERIFY2(dark > 500, qPrintable(QString::number(dark)));

  auto* summary = results->findChild<QTableWidget*>(QStringLiteral("summary"));
  QVERIFY(summary != nullptr);
  QMap<QString, QString> figures;
  for (int row = 0; row < summary->rowCount(); ++row) {
    figures[summary->item(row, 0)->text()] = summary->item(row, 1)->text();
  }
  // 20 iterations and pass 0 make 21 passes.
  QCOMPARE(figures.value(QStringLiteral("Passes run")), QStringLiteral("21"));
  // 0.68 / 0.48 from the hand-worked curve; pass 0 does not depend on the random draws.
  QCOMPARE(figures.value(QStringLiteral("Iteration 0 ratio")), QStringLiteral("1.41666666666667"));
  QCOMPARE(figures.value(QStringLiteral("Bootstrap passes")), QStringLiteral("20"));
  QCOMPARE(figures.value(QStringLiteral("Points used")), QStringLiteral("10"));
  QCOMPARE(figures.value(QStringLiteral("Classes used")), QStringLiteral("4"));
  // These figures come from random draws and no seed is set, so only their presence is checked.
  for (const char* label :
       {"Mean ratio", "Median ratio", "2.5 % quantile", "97.5 % quantile", "Share of ratios at most 1 (p-value)"}) {
    QVERIFY2(!figures.value(QString::fromUtf8(label)).isEmpty(), label);
  }

  // A second press shows the same window again.
  results->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ResultsWindow* again = PressDrawGraph();
  QVERIFY(again != nullptr);
  QVERIFY(again->isVisible());
  QCOMPARE(window_->findChildren<ResultsWindow*>().size(), 1);

  // Within the screen, and a word when the desktop cannot open the folder.
  const QRect screenRoom = again->screen()->availableGeometry();
  QVERIFY(screenRoom.contains(again->geometry().topLeft()));
  // A window wider than the screen's free room cannot fit, so then only its corner is checked.
  if (again->width() <= screenRoom.width()) QVERIFY(screenRoom.contains(again->geometry()));
  QStringList folders;
  QString failure;
  // `failure` is captured by reference: empty, it reports success and no message may follow;
  // filled in before the second press, it has to reach the presenter word for word.
  again->SetFolderOpener([&](const QString& folder, const std::function<void(const QString&)>& done) {
    folders << folder;
    done(failure);
  });
  auto* open = again->findChild<QPushButton*>(QStringLiteral("cmdOpenFolder"));
  QTest::mouseClick(open, Qt::LeftButton);
  QCOMPARE(folders, QStringList{dir_->path()});
  QCOMPARE(presenter_->messages.size(), 1);
  failure = QStringLiteral("The desktop could not open the folder");
  QTest::mouseClick(open, Qt::LeftButton);
  QCOMPARE(presenter_->messages.back(), failure);
}

void ResultsWindowTest::copyAndTheShareAtMostOne() {
  // 1000 bootstrap ratios, none at most 1: the window gives the bound.
  tallyfold::analysis::RunRecord record;
  record.points = 10;
  record.classes = 4;
  // 1001 ratios from 1.2 to 1.3. The first belongs to pass 0 and is no bootstrap ratio, which
  // leaves the 1000 in the expected texts.
  for (int pass = 0; pass <= 1000; ++pass) record.ratios.push_back(1.2 + pass * 1e-4);
  // Declared before the windows that hold its address, so it is destroyed after them.
  RecordingPresenter presenter;
  ResultsWindow owned(record, Path(QStringLiteral("results.csv")), std::nullopt, &presenter);
  ResultsWindow* results = &owned;
  results->show();
  auto* summary = results->findChild<QTableWidget*>(QStringLiteral("summary"));
  int shareRow = -1;
  for (int row = 0; row < summary->rowCount(); ++row) {
    if (summary->item(row, 0)->text() == QLatin1String("Share of ratios at most 1 (p-value)")) shareRow = row;
  }
  QVERIFY(shareRow >= 0);
  // A count of 0 is given as below 1 / 1000, not as 0.
  QCOMPARE(summary->item(shareRow, 1)->text(), QStringLiteral("< 0.001 (0 of 1000)"));
  QVERIFY(results->findChild<QLabel*>(QStringLiteral("lblWarning")) == nullptr);
  // One ratio at most 1 turns the bound into the plain share, 1 / 1000 = 0.001. The window already
  // open must not change with the record, which the last check of this test confirms.
  record.ratios[7] = 0.9;
  record.inputNotes = tallyfold::importer::InputNotes{63, 12, 0};
  ResultsWindow one(record, Path(QStringLiteral("results.csv")), std::nullopt, &presenter);
  QCOMPARE(one.findChild<QTableWidget*>(QStringLiteral("summary"))->item(shareRow, 1)->text(),
           QStringLiteral("0.001 (1 of 1000)"));
  // A note that is not 0 is a warning above the table.
  auto* warning = one.findChild<QLabel*>(QStringLiteral("lblWarning"));
  QVERIFY(warning != nullptr);
  QCOMPARE(warning->text(), QStringLiteral("12 of 63 presence values are not classes of the area file: are the two "
                                           "files from the same model?"));

  summary->setFocus();
  summary->clearSelection();
  // The Rows flag widens each single cell to its whole row, and Select without Clear keeps the
  // earlier choice. Rows 0 and 2 end up selected from different columns, and row 1 must be missing
  // from the copied text.
  summary->selectionModel()->select(summary->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  summary->selectionModel()->select(summary->model()->index(2, 1),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(summary, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Passes run\t1001\nBootstrap passes\t1000\n"));
  QTest::mouseClick(results->findChild<QPushButton*>(QStringLiteral("cmdCopySummary")), Qt::LeftButton);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), summary->rowCount());
  QCOMPARE(lines[shareRow], QStringLiteral("Share of ratios at most 1 (p-value)\t< 0.001 (0 of 1000)"));
}

void ResultsWindowTest::savePicture() {
  RunTo(Path(QStringLiteral("results.csv")));
  ResultsWindow* results = PressDrawGraph();
  QVERIFY(results != nullptr);
  auto picker = std::make_unique<CannedPicker>();
  CannedPicker* canned = picker.get();
  results->SetPicker(std::move(picker));
  QCOMPARE(canned->Folder(), dir_->path());
  QCOMPARE(canned->Filters(),
           (QStringList{QStringLiteral("SVG picture (*.svg)"), QStringLiteral("PNG picture (*.png)")}));
  auto* save = results->findChild<QPushButton*>(QStringLiteral("cmdSavePicture"));
  QCOMPARE(save->text(), QStringLiteral("Save picture\u2026"));

  // Pixels, and dots per inch.
  std::optional<tallyfold::app::PictureChoice> size = tallyfold::app::PictureChoice{QSize(1600, 700), 96};
  // The asker reads `size` by reference at each press, so changing or resetting it below decides
  // the next answer.
  results->SetSizeAsker([&](QWidget*) { return size; });
  const QString png = Path(QStringLiteral("run.png"));
  // The first press takes one name, the second the empty one, and the third all the remaining
  // three: the existing PNG, the unsupported ending and at last the SVG.
  canned->answers = {png, QString(), png, Path(QStringLiteral("run.gif")), Path(QStringLiteral("run.svg"))};
  QTest::mouseClick(save, Qt::LeftButton);
  QCOMPARE(QImage(png).size(), QSize(1600, 700));
  auto* saved = results->findChild<QLabel*>(QStringLiteral("lblSaved"));
  QCOMPARE(saved->text(), QStringLiteral("Picture saved as %1").arg(QDir::toNativeSeparators(png)));
  QTest::mouseClick(save, Qt::LeftButton);  // cancelled
  // A name taken, then one without a picture's ending: asked again each time.
  QTest::mouseClick(save, Qt::LeftButton);
  QVERIFY(canned->answers.isEmpty());
  QVERIFY(QFile::exists(Path(QStringLiteral("run.svg"))));

  // A name without an ending takes the filter's; the print size as asked.
  size = tallyfold::app::PictureChoice{QSize(3300, 1500), 300};
  canned->answers = {Path(QStringLiteral("print"))};
  canned->nextFilter = QStringLiteral("PNG picture (*.png)");
  QTest::mouseClick(save, Qt::LeftButton);
  const QImage print(Path(QStringLiteral("print.png")));
  QCOMPARE(print.size(), QSize(3300, 1500));
  // 300 dots per inch / 0.0254 metres per inch = 11811 dots per metre, rounded.
  QCOMPARE(print.dotsPerMeterX(), 11811);
  // Cancelling the size writes nothing.
  size.reset();
  canned->answers = {Path(QStringLiteral("none.svg"))};
  QTest::mouseClick(save, Qt::LeftButton);
  QVERIFY(!QFile::exists(Path(QStringLiteral("none.svg"))));
  QVERIFY(!QFile::exists(Path(QStringLiteral("run.gif"))));
  // The cancel says nothing and writes nothing; the name taken is refused.
  QCOMPARE(presenter_->messages,
           (QStringList{QStringLiteral("Done!!"), QStringLiteral("Picture file exists. Give a different name."),
                        QStringLiteral("Give the picture a name ending in .svg or .png.")}));
}

void ResultsWindowTest::aNewRunClosesIt() {
  RunTo(Path(QStringLiteral("first.csv")));
  QVERIFY(PressDrawGraph() != nullptr);
  // A run refused by its checks leaves it alone.
  const QPointer<ResultsWindow> before = window_->findChild<ResultsWindow*>();
  RunTo(Path(QStringLiteral("first.csv")));  // exists: refused
  // Carries out any pending deletion first, so that a window wrongly closed by the refused run
  // would be noticed by the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(before != nullptr && before->isVisible());
  // With 0 iterations only pass 0 runs, which makes the second run's table different from the
  // first's.
  window_->findChild<QLineEdit*>(QStringLiteral("txtIterations"))->setText(QStringLiteral("0"));
  RunTo(Path(QStringLiteral("second.csv")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(window_->findChild<ResultsWindow*>() == nullptr);

  // Now it shows the second run: pass 0 alone.
  ResultsWindow* results = PressDrawGraph();
  QVERIFY(results != nullptr);
  auto* summary = results->findChild<QTableWidget*>(QStringLiteral("summary"));
  // Rows 0 and 2 are "Passes run" and "Bootstrap passes".
  QCOMPARE(summary->item(0, 1)->text(), QStringLiteral("1"));
  QCOMPARE(summary->item(2, 1)->text(), QStringLiteral("0"));

  // Nor does it outlive the main window: the program ends with the
  // reference details window.
  const QPointer<ResultsWindow> open = results;
  window_->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Deleted or merely hidden, both are accepted; the QPointer turns null by itself on deletion.
  QVERIFY(open == nullptr || !open->isVisible());
}

// On 1024 x 768 no side of the main window has room: the window stays within
// the screen, over as little of the main window as it can, and can be made
// smaller still (its content scrolls). On 1600 x 1000 it goes beside the main
// window without covering it, as a column (figures under the pictures) where
// the room beside it is narrow.
void ResultsWindowTest::fitsTheScreen() {
  RunTo(Path(QStringLiteral("results.csv")));
  ResultsWindow* results = PressDrawGraph();
  QVERIFY(results != nullptr);
  // An assumed window frame, 8 pixels of width and 30 of height in all, so the result does not
  // depend on the platform's real one.
  const QSize frame(8, 30);
  struct Case {
    QRect room;
    QRect main;
    bool covers;  // whether there is no room beside the main window
  };
  // In the first case the main window leaves 210 pixels on its left, 209 on its right, 150 above
  // and 148 below, too little for a window. In the second the right side has 1024 - 605 = 419,
  // enough for a column of at least 400. In the last there are 497 and 498 at the sides.
  const Case cases[] = {
      {QRect(0, 0, 1024, 768), QRect(210, 150, 605, 470), true},
      {QRect(0, 24, 1024, 744), QRect(0, 24, 605, 470), false},  // a column on its right
      {QRect(0, 0, 1600, 1000), QRect(0, 0, 605, 470), false},
      {QRect(0, 0, 1600, 1000), QRect(995, 0, 605, 470), false},    // room on its left
      {QRect(0, 0, 1600, 1000), QRect(497, 265, 605, 470), false},  // a column beside it
  };
  for (const Case& c : cases) {
    results->PlaceBeside(c.main, c.room, frame);
    // pos() is the corner with the frame, while size() leaves the frame out, so the frame is added
    // to get the outer rectangle.
    const QRect outer(results->pos(), results->size() + frame);
    QVERIFY2(c.room.contains(outer), qPrintable(QStringLiteral("%1 x %2").arg(c.room.width()).arg(c.room.height())));
    if (!c.covers) QVERIFY(!outer.intersects(c.main));
    if (!c.covers) QVERIFY(outer.width() >= 400 && outer.height() >= 420);  // no sliver
  }
  QVERIFY(results->minimumSizeHint().width() < 400 && results->minimumSizeHint().height() < 300);
  // Every button is on the scrolled content, so within reach.
  auto* scroll = results->findChild<QWidget*>(QStringLiteral("scroll"));
  QVERIFY(scroll != nullptr);
  for (QPushButton* button : results->findChildren<QPushButton*>()) QVERIFY(scroll->isAncestorOf(button));
}

void ResultsWindowTest::saveSummaryAndEsc() {
  RunTo(Path(QStringLiteral("results.csv")));
  ResultsWindow* results = PressDrawGraph();
  QVERIFY(results != nullptr);
  auto picker = std::make_unique<CannedPicker>();
  CannedPicker* canned = picker.get();
  results->SetPicker(std::move(picker));
  WriteText(Path(QStringLiteral("taken.tsv")), "mine");
  // One press uses both names: the existing file is refused and asked about again, then "summary"
  // gets the ending .tsv.
  canned->answers = {Path(QStringLiteral("taken.tsv")), Path(QStringLiteral("summary"))};
  QTest::mouseClick(results->findChild<QPushButton*>(QStringLiteral("cmdSaveSummary")), Qt::LeftButton);
  QCOMPARE(presenter_->messages.back(), QStringLiteral("Summary file exists. Give a different name."));
  QFile taken(Path(QStringLiteral("taken.tsv")));
  QVERIFY(taken.open(QIODevice::ReadOnly));
  QCOMPARE(taken.readAll(), QByteArray("mine"));
  QFile summary(Path(QStringLiteral("summary.tsv")));
  QVERIFY(summary.open(QIODevice::ReadOnly));
  // The file is a heading line followed by the summary with all its rows, whatever is selected.
  QCOMPARE(QString::fromUtf8(summary.readAll()), QStringLiteral("Figure\tValue\n") + results->SummaryText(false));

  const QPointer<ResultsWindow> open = results;
  QTest::keyClick(results, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(open == nullptr || !open->isVisible());
}

int main(int argc, char** argv) {
  // Lets the tests run without a display unless the caller has chosen a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Tests close their windows and go on; without this, closing the last one would ask the
  // application to quit and could cut short a later wait in an event loop.
  app.setQuitOnLastWindowClosed(false);
  ResultsWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ResultsWindow_test.moc"
