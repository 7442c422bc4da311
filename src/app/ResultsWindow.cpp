/*
 * Shows one finished run in a window of its own: the run's pictures, a table of its figures, and
 * buttons that save, copy or open the results folder. The constructor moves the run record in,
 * builds the table first because the other parts take their width from it, then the side column,
 * then the layout inside a scroll area. The picture view keeps references to the window's record
 * and curves instead of copies. After that, resizeEvent switches between a wide and a stacked
 * arrangement, and PlaceBeside chooses a size and place next to the main window. Saving goes
 * through the replaceable picker, size question and presenter, and a name that is already taken is
 * asked for again.
 */
#include "app/ResultsWindow.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "analysis/CoordinatesFile.h"
#include "analysis/RatioSummary.h"
#include "app/FilePicker.h"
#include "app/MessagePresenter.h"
#include "common/NumberForms.h"

namespace tallyfold::app {

namespace {

const QStringList kPictureFilters = {QStringLiteral("SVG picture (*.svg)"), QStringLiteral("PNG picture (*.png)")};
constexpr const char* kPictureExists = "Picture file exists. Give a different name.";
constexpr const char* kPictureName = "Give the picture a name ending in .svg or .png.";
constexpr const char* kSummaryExists = "Summary file exists. Give a different name.";
const QStringList kSummaryFilters = {QStringLiteral("Tab-separated text (*.tsv *.txt)"),
                                     QStringLiteral("All files (*)")};
// The least room beside the main window worth placing the results in.
constexpr int kLeastUsableWidth = 640;
// PlaceBeside tests both least sizes against the room left once the window frame is taken off, not
// against the outer size.
constexpr int kLeastUsableHeight = 420;
// A side that misses the least usable size may still take the window as a tall column, with the
// pictures one above the other. That shape needs less width but more height.
constexpr int kLeastNarrowWidth = 400;
constexpr int kLeastNarrowHeight = 560;
// SummaryTable finds the p-value's line by comparing its label with this text. If the label from
// SummaryLines differs by a single character, the line keeps its plain value and ShareText is
// never applied.
constexpr const char* kShareLabel = "Share of ratios at most 1 (p-value)";
// The smallest custom picture the pictures' text fits, and a bound far
// beyond any print.
constexpr int kLeastWidth = 600;
constexpr int kLeastHeight = 400;
constexpr int kMostSide = 20000;

// The ending of a filter such as "SVG picture (*.svg)": ".svg".
QString FilterSuffix(const QString& filter) {
  // In "SVG picture (*.svg)" the star is at 13 and the bracket at 18, so 4 characters from 14 are
  // taken: ".svg". The cut runs to the bracket, so the filter must hold a single pattern; "(*.tsv
  // *.txt)" would give ".tsv *.txt", and OnSaveSummary therefore adds its ending itself.
  const qsizetype star = filter.indexOf(QLatin1String("*."));
  if (star < 0) return {};
  const qsizetype end = filter.indexOf(QLatin1Char(')'), star);
  return filter.mid(star + 1, end < 0 ? -1 : end - star - 1);
}

// The share at most 1 as the window shows it: with its count, and as a
// bound when no ratio was at most 1 (the files keep the exact 0).
QString ShareText(const analysis::RatioSummary& summary) {
  // The caller must have made sure that there was at least one pass, as the count is divided by
  // below. With 0 of 1000 ratios at most 1, the text is "<" and 1/1000 followed by "(0 of 1000)":
  // so many passes cannot show a smaller share than that.
  const QString count = QStringLiteral("(%1 of %2)").arg(summary.atMostOne).arg(summary.bootstrapPasses);
  if (summary.atMostOne == 0) {
    return QStringLiteral("< %1 %2").arg(QString::fromStdString(NumberText(1.0 / summary.bootstrapPasses)), count);
  }
  return QString::fromStdString(NumberText(summary.pValue)) + QLatin1Char(' ') + count;
}

// Returns nothing when the user cancels either question, which OnSavePicture takes as giving up
// the save.
std::optional<PictureChoice> AskPictureSize(QWidget* parent) {
  // The sizes in these labels are only text. The screen choice returns the plot constants and the
  // print choice the numbers written below, so a change to either has to be made in the label too.
  // For print, 3300 pixels at 300 dpi are 11 inches, about 28 cm, and 1500 are 5 inches, about 13
  // cm.
  const QString screenSize = QStringLiteral("Screen: 1600 \u00d7 700 pixels");
  const QString printSize = QStringLiteral("Print: 3300 \u00d7 1500 pixels at 300 dpi (28 \u00d7 13 cm)");
  const QString custom = QStringLiteral("Custom\u2026");
  bool ok = false;
  const QString choice = QInputDialog::getItem(parent, QString::fromUtf8(kAppTitle), QStringLiteral("Picture size"),
                                               {screenSize, printSize, custom}, 0, false, &ok);
  if (!ok) return std::nullopt;
  // The list cannot be edited, so the answer is one of the three strings exactly and comparing
  // text is enough; what is left after these two tests is the custom choice.
  if (choice == screenSize) return PictureChoice{plot::kDefaultPictureSize, plot::kDefaultDotsPerInch};
  if (choice == printSize) return PictureChoice{QSize(3300, 1500), 300};
  const QRegularExpression form(
      QStringLiteral(R"(^\s*(\d+)\s*[x\u00d7X]\s*(\d+)(?:\s*(?:at|@)?\s*(\d+)\s*(?:dpi)?)?\s*$)"));
  QString text = QStringLiteral("2400 x 1600 at 300");
  for (;;) {
    // The text is both the starting value and the answer, so a refused entry comes back for
    // correction instead of being lost.
    text = QInputDialog::getText(parent, QString::fromUtf8(kAppTitle),
                                 QStringLiteral("Width x height in pixels (from %1 x %2), and dots per inch:")
                                     .arg(kLeastWidth)
                                     .arg(kLeastHeight),
                                 QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    const QRegularExpressionMatch match = form.match(text);
    // Without a match the width and height stay 0, which is below the least size, so the range
    // test below also turns away text that could not be read.
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    const int dpi =
        match.hasMatch() && !match.captured(3).isEmpty() ? match.captured(3).toInt() : plot::kDefaultDotsPerInch;
    if (width >= kLeastWidth && height >= kLeastHeight && width <= kMostSide && height <= kMostSide && dpi >= 1 &&
        dpi <= 10000) {
      return PictureChoice{QSize(width, height), dpi};
    }
  }
}

// xdg-open tells by its exit status whether the desktop could open the
// folder; where it is missing the toolkit's own way is all there is.
void OpenWithDesktop(const QString& folder, const std::function<void(const QString&)>& done) {
  const QString failure = QStringLiteral("The desktop could not open the folder %1; open it yourself.").arg(folder);
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // On this path the answer is given before the function returns; with xdg-open it comes later,
  // from the event loop. Callers have to cope with both.
  if (opener.isEmpty()) {
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) ? QString() : failure);
    return;
  }
  // The process has no parent, so closing the results window does not end it. Whichever handler
  // reports the result also deletes it, and uses deleteLater because the process is still emitting
  // its signal at that moment.
  auto* process = new QProcess;
  QObject::connect(process, &QProcess::finished, process,
                   [process, done, failure](int code, QProcess::ExitStatus status) {
                     done(status == QProcess::NormalExit && code == 0 ? QString() : failure);
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, done, failure](QProcess::ProcessError error) {
    // A process that starts and then crashes emits finished as well, where the exit status reports
    // the failure. Passing over everything but a failed start here keeps done from being called
    // twice.
    if (error != QProcess::FailedToStart) return;
    done(failure);
    process->deleteLater();
  });
  process->start(opener, {folder});
}

}  // namespace

// The pictures fill whatever room the window gives them, side by side or, in
// a narrow window, one above the other; below 300 x 400 each, their text
// would no longer fit.
class PicturesView : public QWidget {
 public:
  // The record and the curves are held by reference and read at each repaint, so both must outlive
  // every paint of the view. ResultsWindow passes its own members.
  PicturesView(const analysis::RunRecord& record, const std::vector<plot::Curve>& curves, QWidget* parent)
      : QWidget(parent), record_(record), curves_(curves) {
    // Two pictures of 300 x 400 side by side. SetStacked changes this to 300 x 800 for the same
    // two in a column.
    setMinimumSize(600, 400);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

  void SetStacked(bool stacked) {
    // resizeEvent calls this at every change of size, so an unchanged arrangement must not set the
    // minimum size and repaint again.
    if (stacked == stacked_) return;
    stacked_ = stacked;
    setMinimumSize(stacked ? QSize(300, 800) : QSize(600, 400));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!stacked_) {
      plot::DrawRunPictures(painter, QRectF(rect()), record_, curves_);
      return;
    }
    painter.fillRect(rect(), Qt::white);
    const qreal half = height() / 2.0;
    plot::DrawRocPicture(painter, QRectF(0, 0, width(), half), record_, curves_);
    // The lower picture starts where the upper one ends and takes the rest, so an odd height
    // leaves no gap: 801 is split into 400.5 and 400.5.
    plot::DrawRatioHistogram(painter, QRectF(0, half, width(), height() - half), record_);
  }

 private:
  const analysis::RunRecord& record_;
  const std::vector<plot::Curve>& curves_;
  bool stacked_ = false;
};

namespace {

// The summary's figures, a row each.
QTableWidget* SummaryTable(const analysis::RunRecord& record, QWidget* window) {
  auto* summary = new QTableWidget(window);
  summary->setObjectName(QStringLiteral("summary"));
  const analysis::RatioSummary figures = analysis::Summarize(record);
  std::vector<analysis::SummaryLine> lines = analysis::SummaryLines(figures);
  for (analysis::SummaryLine& line : lines) {
    // Without passes there is no share to put a bound on, and 1 divided by 0 would be shown as
    // infinite; the line then keeps the value it came with.
    if (line.label == kShareLabel && figures.bootstrapPasses > 0) line.value = ShareText(figures).toStdString();
  }
  if (const QString stretches = ThresholdStretchesText(record); !stretches.isEmpty()) {
    // First, so that no figure is read without it.
    lines.insert(lines.begin(), {{"Warning", "the figures mix passes run at different thresholds"},
                                 {"Thresholds", stretches.toStdString()}});
  }
  summary->setColumnCount(2);
  summary->setRowCount(static_cast<int>(lines.size()));
  summary->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("Value")});
  summary->verticalHeader()->hide();
  summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Whole rows are selected, so that a copy carries each figure together with its label.
  summary->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int row = 0; row < summary->rowCount(); ++row) {
    const auto& line = lines[static_cast<std::size_t>(row)];
    summary->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(line.label)));
    auto* value = new QTableWidgetItem(QString::fromStdString(line.value));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summary->setItem(row, 1, value);
  }
  summary->verticalHeader()->setDefaultSectionSize(summary->fontMetrics().height() + 8);
  summary->setFocusPolicy(Qt::ClickFocus);  // the first cell is not to look chosen
  summary->setWordWrap(true);
  return summary;
}

// The caption over the pictures when the threshold changed during the run.
QLabel* ThresholdCaption(const analysis::RunRecord& record, QWidget* window) {
  const QString stretches = ThresholdStretchesText(record);
  // Null tells Arrange that one threshold held for the whole run, and the window title then stays
  // as it is.
  if (stretches.isEmpty()) return nullptr;
  auto* caption = new QLabel(QStringLiteral("Mixed thresholds: %1. The pictures show pass 0, at %2; the figures mix "
                                            "the thresholds.")
                                 .arg(stretches, QString::fromStdString(NumberText(record.threshold))),
                             window);
  caption->setObjectName(QStringLiteral("lblThresholds"));
  caption->setWordWrap(true);
  caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  return caption;
}

// The warnings about the inputs in bold, or none when there is nothing to say.
QLabel* InputWarning(const analysis::RunRecord& record, int width, QWidget* window) {
  // Null both when the record holds no notes on its inputs and when the notes give rise to no
  // warning; BuildSide then adds nothing above the table.
  if (!record.inputNotes) return nullptr;
  QStringList warnings;
  for (const std::string& warning : importer::InputWarnings(*record.inputNotes)) {
    warnings << QString::fromStdString(warning);
  }
  if (warnings.isEmpty()) return nullptr;
  auto* warning = new QLabel(warnings.join(QLatin1Char('\n')), window);
  warning->setObjectName(QStringLiteral("lblWarning"));
  warning->setWordWrap(true);
  // Held to the table's width, so a long warning wraps instead of widening the side column and
  // taking room from the pictures.
  warning->setMaximumWidth(width);
  warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = warning->font();
  bold.setBold(true);
  warning->setFont(bold);
  return warning;
}

}  // namespace

// Describes the thresholds of a run that changed them, and gives an empty text for fewer than two
// stretches, which callers read as "not mixed". The stretches must be in order of their first
// pass, because each one ends just before the next begins. First passes 0, 200 and 201 with
// thresholds A, B and C give "threshold A for passes 0–199, B for pass 200, C from pass 201".
QString ThresholdStretchesText(const analysis::RunRecord& record) {
  const auto& stretches = record.thresholds;
  if (stretches.size() < 2) return {};
  QStringList parts;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const QString threshold = QString::fromStdString(NumberText(stretches[i].threshold));
    const std::int32_t first = stretches[i].firstPass;
    // The last stretch has no successor to take an end from, so it is left open.
    if (i + 1 == stretches.size()) {
      parts << QStringLiteral("%1 from pass %2").arg(threshold).arg(first);
    } else if (const std::int32_t last = stretches[i + 1].firstPass - 1; last == first) {
      parts << QStringLiteral("%1 for pass %2").arg(threshold).arg(first);
    } else {
      parts << QStringLiteral("%1 for passes %2\u2013%3").arg(threshold).arg(first).arg(last);
    }
  }
  return QStringLiteral("threshold ") + parts.join(QStringLiteral(", "));
}

// Builds everything in an order that matters: the table has to be filled and fitted before
// BuildSide reads its width, and the table, the pictures and the arrangement must all exist before
// a resize, as resizeEvent uses the three. The picker is made from resultsFolder_, so that member
// has to be declared before picker_.
ResultsWindow::ResultsWindow(analysis::RunRecord record, const QString& resultsFile,
                             const std::optional<QString>& coordinatesFile, MessagePresenter* presenter,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      record_(std::move(record)),
      resultsFolder_(QFileInfo(resultsFile).absolutePath()),
      presenter_(presenter),
      picker_(std::make_unique<FilePicker>(resultsFolder_)),
      askSize_(AskPictureSize),
      openFolder_(OpenWithDesktop) {
  setObjectName(QStringLiteral("ResultsWindow"));
  setWindowTitle(QStringLiteral("Partial ROC results"));
  if (coordinatesFile) {
    // The curves only add to the picture: without them it is drawn all the same.
    try {
      bootstrapCurves_ = analysis::ReadBootstrapCurves(coordinatesFile->toStdString(), plot::kMostBootstrapCurves);
    } catch (const std::exception&) {
      bootstrapCurves_.clear();
    }
  }
  picker_->SetFilters(kPictureFilters);

  auto* pictures = new PicturesView(record_, bootstrapCurves_, this);
  pictures->setObjectName(QStringLiteral("pictures"));
  pictures_ = pictures;

  auto* content = new QWidget;
  auto* summary = SummaryTable(record_, content);
  // Lets eventFilter see the table's key presses before the table does.
  summary->installEventFilter(this);
  summary_ = summary;
  FitSummary();

  // Created in this order, which is also the tab order.
  QVBoxLayout* side = BuildSide(content);
  Arrange(content, side);

  // The pictures at the batch program's default shape, as far as the screen allows.
  preferred_ = QSize(1300 + summary->width(), 620);
  // One above the other: the pictures at 800 high, the figures under them.
  narrowPreferred_ = QSize(std::max(summary->width(), 480) + 40, 800 + side->sizeHint().height() + 60);
  // Leaves a tenth of the screen free. With a table 300 wide the window wants 1600 x 620; a screen
  // area of 1366 x 768 allows 1229 x 691, so it opens at 1229 x 620.
  const QSize room = screen() != nullptr ? screen()->availableGeometry().size() * 0.9 : preferred_;
  resize(preferred_.boundedTo(room));
  // Comes last because it needs both preferred sizes, and it replaces the size set just above
  // where a side has room.
  if (parent != nullptr) PlaceBeside(*parent);
}

// The figures and buttons beside the pictures.
QVBoxLayout* ResultsWindow::BuildSide(QWidget* content) {
  auto* save = new QPushButton(QStringLiteral("Save picture\u2026"), this);
  save->setObjectName(QStringLiteral("cmdSavePicture"));
  auto* copy = new QPushButton(QStringLiteral("Copy summary"), this);
  copy->setObjectName(QStringLiteral("cmdCopySummary"));
  copy->setToolTip(QStringLiteral("The whole table, as tab-separated text"));
  connect(copy, &QPushButton::clicked, this, [this] { CopySummary(/*selectedOnly=*/false); });
  auto* open = new QPushButton(QStringLiteral("Open results folder"), this);
  open->setObjectName(QStringLiteral("cmdOpenFolder"));
  open->setToolTip(resultsFolder_);
  auto* saveSummary = new QPushButton(QStringLiteral("Save summary\u2026"), this);
  saveSummary->setObjectName(QStringLiteral("cmdSaveSummary"));
  saveSummary->setToolTip(QStringLiteral("The whole table, as a tab-separated file"));
  connect(saveSummary, &QPushButton::clicked, this, &ResultsWindow::OnSaveSummary);
  connect(save, &QPushButton::clicked, this, &ResultsWindow::OnSavePicture);
  connect(open, &QPushButton::clicked, this, &ResultsWindow::OnOpenFolder);
  // Whichever of its parts has the focus.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  saved_ = new QLabel(this);
  saved_->setObjectName(QStringLiteral("lblSaved"));
  saved_->setWordWrap(true);
  saved_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Valid only after FitSummary has fixed the table's width. A long file path then wraps under the
  // table.
  saved_->setMaximumWidth(summary_->width());

  // The figures and buttons, under any warning about the inputs.
  auto* side = new QVBoxLayout;
  if (QLabel* warning = InputWarning(record_, summary_->width(), content)) side->addWidget(warning);
  side->addWidget(summary_);
  side->addWidget(copy);
  side->addWidget(saveSummary);
  side->addWidget(save);
  side->addWidget(open);
  side->addWidget(saved_);
  side->addStretch(1);
  return side;
}

// The pictures take the room, under the caption of mixed thresholds, with
// `side` beside them.
void ResultsWindow::Arrange(QWidget* content, QVBoxLayout* side) {
  auto* left = new QVBoxLayout;
  if (QLabel* caption = ThresholdCaption(record_, content)) {
    left->addWidget(caption);
    // Added to the title the constructor has already set, so the mixture also shows where only the
    // title is visible.
    setWindowTitle(windowTitle() + QStringLiteral(", mixed thresholds"));
  }
  left->addWidget(pictures_, 1);
  // The direction is only a start; resizeEvent turns this layout into a column when the window is
  // narrow.
  auto* inner = new QBoxLayout(QBoxLayout::LeftToRight, content);
  inner->addLayout(left, 1);
  inner->addLayout(side);
  arrangement_ = inner;
  // Where the window is smaller than its content needs, the content scrolls:
  // every figure and button stays within reach on a small screen.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("scroll"));
  // The content grows with the window, but not below its minimum size; under that, scroll bars
  // appear.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

void ResultsWindow::resizeEvent(QResizeEvent* event) {
  // Too narrow for the pictures beside the figures: the figures go under
  // the pictures, which stand one above the other.
  const bool narrow = width() < 600 + summary_->width() + 40;
  // The limit is the pictures' least width side by side, plus the table, plus 40 for margins and
  // spacing. With a table 300 wide, a window of 939 is stacked and one of 940 is not.
  arrangement_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  pictures_->SetStacked(narrow);
  QWidget::resizeEvent(event);
}

// Fixes the table at a size that shows all its rows. The steps build on each other: column widths
// are measured and capped first, then the row heights follow from the text wrapped at those
// widths, and the total height is summed from the rows.
void ResultsWindow::FitSummary() {
  QTableWidget* summary = summary_;
  summary->resizeColumnsToContents();
  // A long label or value (the thresholds of a run that changed them) wraps
  // rather than widen the table, which has to fit a column beside the main
  // window.
  const int digit = summary->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // The caps are counted in digit widths so that they follow the font: with digits 8 pixels wide,
  // the columns stop at 192 and 176.
  if (summary->columnWidth(0) > digit * 24) summary->setColumnWidth(0, digit * 24);
  if (summary->columnWidth(1) > digit * 22) summary->setColumnWidth(1, digit * 22);
  summary->resizeRowsToContents();
  summary->horizontalHeader()->setStretchLastSection(true);
  int tableHeight = summary->horizontalHeader()->sizeHint().height() + 2 * summary->frameWidth();
  for (int row = 0; row < summary->rowCount(); ++row) tableHeight += summary->rowHeight(row);
  summary->setFixedHeight(tableHeight);
  // This width is the measure for the rest of the window: the warning, the saved message, the
  // preferred sizes and the limit for stacking all read it.
  summary->setFixedWidth(summary->columnWidth(0) + summary->columnWidth(1) + 2 * summary->frameWidth() + 2 * digit);
}

void ResultsWindow::PlaceBeside(const QWidget& main) {
  const QScreen* where = main.screen() != nullptr ? main.screen() : screen();
  // With no screen to measure against, the size the constructor chose stands and the window system
  // places the window.
  if (where == nullptr) return;
  // The frame this window will get, as the main window's has it.
  PlaceBeside(main.frameGeometry(), where->availableGeometry(), main.frameGeometry().size() - main.size());
}

// Tries the four strips of screen around the main window and takes the one that allows the largest
// window. In a room of 1920 x 1040, with a main frame of 800 x 600 at (100, 100), an own frame of
// 2 x 30 and a preferred size of 1600 x 620, only the right strip is big enough: 1020 x 1040, or
// 1018 x 1010 inside the frame. The window becomes 1018 x 620 and goes to (900, 100), level with
// the main window.
void ResultsWindow::PlaceBeside(const QRect& mainFrame, const QRect& room, const QSize& frame) {
  // When the range is empty, low wins, so a window too big for its room keeps its top left corner
  // in view.
  const auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
  enum Side { Right, Left, Below, Above };
  // Listed in the order of Side, which serves as the index. QRect's right and bottom are the last
  // pixels inside, hence the steps of one here and below.
  const QRect sides[] = {
      QRect(QPoint(mainFrame.right() + 1, room.top()), room.bottomRight()),
      QRect(room.topLeft(), QPoint(mainFrame.left() - 1, room.bottom())),
      QRect(QPoint(room.left(), mainFrame.bottom() + 1), room.bottomRight()),
      QRect(room.topLeft(), QPoint(room.right(), mainFrame.top() - 1)),
  };
  // The side with the most room for the window, made no larger than it wants.
  std::optional<Side> best;
  QSize bestSize;
  for (const Side side : {Right, Left, Below, Above}) {
    // A main window reaching past the screen's edge makes this zero or negative, and the strip
    // then fails both size tests.
    const QSize inner = sides[side].size() - frame;
    QSize fitted;
    if (inner.width() >= kLeastUsableWidth && inner.height() >= kLeastUsableHeight) {
      fitted = preferred_.boundedTo(inner);
    } else if (inner.width() >= kLeastNarrowWidth && inner.height() >= kLeastNarrowHeight) {
      fitted = narrowPreferred_.boundedTo(inner);  // a column beside the main window
    } else {
      continue;
    }
    // Only a larger area replaces the best so far, so equal sides go to the earlier one, with the
    // right side first.
    if (!best || fitted.width() * fitted.height() > bestSize.width() * bestSize.height()) {
      best = side;
      bestSize = fitted;
    }
  }
  if (best) {
    resize(bestSize);
    const QSize outer = bestSize + frame;
    const QRect free = sides[*best];
    int x = free.left();
    int y = free.top();
    if (*best == Right || *best == Left) {
      // To the left and above, the window is pushed to the near end of its strip so that it
      // touches the main window; to the right and below, the strip already begins there.
      if (*best == Left) x = free.right() + 1 - outer.width();
      y = within(mainFrame.top(), free.top(), free.bottom() + 1 - outer.height());
    } else {
      if (*best == Above) y = free.bottom() + 1 - outer.height();
      x = within(mainFrame.left(), free.left(), free.right() + 1 - outer.width());
    }
    move(x, y);
    return;
  }
  // No side has room: within the screen, over as little of the main window
  // as it can be.
  const QSize inner = preferred_.boundedTo(room.size() - frame).expandedTo(QSize(1, 1));
  resize(inner);
  const QSize outer = inner + frame;
  const int lastX = std::max(room.left(), room.right() + 1 - outer.width());
  const int lastY = std::max(room.top(), room.bottom() + 1 - outer.height());
  // Each place lies against one edge of the screen, in the order right, left, bottom, top, and is
  // lined up with the main window along that edge as far as the room allows.
  const QPoint corners[] = {{lastX, within(mainFrame.top(), room.top(), lastY)},
                            {room.left(), within(mainFrame.top(), room.top(), lastY)},
                            {within(mainFrame.left(), room.left(), lastX), lastY},
                            {within(mainFrame.left(), room.left(), lastX), room.top()}};
  QPoint chosen = corners[0];
  long long least = -1;
  for (const QPoint& corner : corners) {
    const QRect over = QRect(corner, outer).intersected(mainFrame);
    // Widened before multiplying, so a very large overlap cannot overflow an int.
    const long long covered = over.isEmpty() ? 0 : static_cast<long long>(over.width()) * over.height();
    // The negative start accepts the first place, and later ones must cover strictly less. When
    // the main window fills the screen all four cover the same, and the right edge is kept.
    if (least < 0 || covered < least) {
      least = covered;
      chosen = corner;
    }
  }
  move(chosen);
}

// Gives one line per row, label and value with a tab between. With selectedOnly, a row counts when
// it is selected as a whole or when any of its cells is, and no selection gives an empty text.
QString ResultsWindow::SummaryText(bool selectedOnly) const {
  QString text;
  for (int row = 0; row < summary_->rowCount(); ++row) {
    if (selectedOnly && !summary_->selectionModel()->isRowSelected(row, {})) {
      bool any = false;
      for (int column = 0; column < summary_->columnCount(); ++column) {
        any = any || (summary_->item(row, column) != nullptr && summary_->item(row, column)->isSelected());
      }
      if (!any) continue;
    }
    // Relies on SummaryTable having put an item in both columns of every row.
    text += summary_->item(row, 0)->text() + QLatin1Char('\t') + summary_->item(row, 1)->text() + QLatin1Char('\n');
  }
  return text;
}

void ResultsWindow::CopySummary(bool selectedOnly) {
  const QString text = SummaryText(selectedOnly);
  // Copying with nothing selected leaves the clipboard's present content alone.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

bool ResultsWindow::eventFilter(QObject* watched, QEvent* event) {
  // Before the table's own Ctrl+C, which copies one cell.
  if (watched == summary_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopySummary(/*selectedOnly=*/true);
    // Reports the key as handled, so the table does not go on to replace the clipboard with its
    // single cell.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ResultsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  // Serves Ctrl+C when the focus is on a part of the window that leaves the key unhandled; the
  // table's own presses are caught in eventFilter.
  if (event->matches(QKeySequence::Copy)) {
    CopySummary(/*selectedOnly=*/true);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Defined here, where FilePicker is a complete type, which deleting it through picker_ requires.
ResultsWindow::~ResultsWindow() = default;

// The new picker gets the folder and filters the constructor gave the first one. It must not be
// null, as it is used at once.
void ResultsWindow::SetPicker(std::unique_ptr<FilePicker> picker) {
  picker_ = std::move(picker);
  picker_->SetFolder(resultsFolder_);
  picker_->SetFilters(kPictureFilters);
}

void ResultsWindow::OnSavePicture() {
  picker_->SetTitle(QStringLiteral("Save picture as"));
  picker_->SetFilters(kPictureFilters);
  std::filesystem::path path;
  // A name taken or without a picture's ending: the user says so and
  // chooses again.
  for (;;) {
    // Cancelling is the only way out of the loop without an acceptable name, and nothing has been
    // written by then.
    std::optional<QString> name = picker_->Choose(this, FilePicker::Form::Save);
    if (!name) return;
    // A name without an ending takes the chosen filter's.
    if (QFileInfo(*name).suffix().isEmpty()) *name += FilterSuffix(picker_->SelectedFilter());
    path = std::filesystem::path(QDir::fromNativeSeparators(*name).toStdString());
    std::error_code ec;
    if (!plot::PictureFormatOf(path)) {
      presenter_->Show(this, QString::fromUtf8(kPictureName));
    } else if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      presenter_->Show(this, QString::fromUtf8(kPictureExists));
    } else {
      break;
    }
  }
  // Asked only once the name is settled, so a refused name does not cost the user the size
  // question again.
  const std::optional<PictureChoice> choice = askSize_(this);
  if (!choice) return;
  try {
    plot::SaveRunPictures(path, choice->size, record_, bootstrapCurves_, choice->dotsPerInch);
  } catch (const std::exception& failure) {
    presenter_->Show(this, QString::fromUtf8(failure.what()));
    // The label under the buttons keeps its earlier message, since no new picture was saved.
    return;
  }
  saved_->setText(
      QStringLiteral("Picture saved as %1").arg(QDir::toNativeSeparators(QString::fromStdString(path.string()))));
}

// Borrows the shared picker with filters of its own. Every way out of the loop is a break, not a
// return, so that the picture filters are put back at the end.
void ResultsWindow::OnSaveSummary() {
  picker_->SetTitle(QStringLiteral("Save summary as"));
  picker_->SetFilters(kSummaryFilters);
  const QString text = QStringLiteral("Figure\tValue\n") + SummaryText(/*selectedOnly=*/false);
  for (;;) {
    std::optional<QString> name = picker_->Choose(this, FilePicker::Form::Save);
    if (!name) break;
    if (QFileInfo(*name).suffix().isEmpty()) *name += QStringLiteral(".tsv");
    // Made new or not at all: never written over a file or through a link.
    QFile file(QDir::fromNativeSeparators(*name));
    std::error_code ec;
    // The open is tried only when the name looks free, and NewOnly makes it fail if a file has
    // appeared since. A failed open with no file there has another cause, such as a folder that
    // cannot be written, and falls through to the next test.
    if (std::filesystem::exists(std::filesystem::symlink_status(file.fileName().toStdString(), ec)) ||
        (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.exists())) {
      presenter_->Show(this, QString::fromUtf8(kSummaryExists));
      continue;
    }
    if (!file.isOpen()) {
      presenter_->Show(this, QStringLiteral("The summary file %1 cannot be made: %2").arg(*name, file.errorString()));
      // Ends the save instead of asking again, unlike a name already taken.
      break;
    }
    const QByteArray bytes = text.toUtf8();
    // QFile buffers what is written, so a full disk may show only at the flush; both results are
    // needed to know that the text went out.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      // Taken before close and remove, which can reset the error. The partly written file is then
      // removed, so the same name is free for another try.
      const QString failure = file.errorString();
      file.close();
      file.remove();
      presenter_->Show(this, QStringLiteral("The summary file %1 cannot be written: %2").arg(*name, failure));
      break;
    }
    file.close();
    saved_->setText(QStringLiteral("Summary saved as %1").arg(QDir::toNativeSeparators(file.fileName())));
    break;
  }
  picker_->SetFilters(kPictureFilters);
}

void ResultsWindow::OnOpenFolder() {
  // The answer may come after the window has been deleted. The guarded pointer is null by then,
  // and the failure is dropped instead of reaching a dead window.
  const QPointer<ResultsWindow> self(this);
  openFolder_(resultsFolder_, [self](const QString& failure) {
    if (self != nullptr && !failure.isEmpty()) self->presenter_->Show(self, failure);
  });
}

}  // namespace tallyfold::app
