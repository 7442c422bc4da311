#include "app/ResultsWindow.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "analysis/CoordinatesFile.h"
#include "analysis/RatioSummary.h"
#include "app/FilePicker.h"
#include "app/MessagePresenter.h"

namespace tallyfold::app {

namespace {

const QStringList kPictureFilters = {QStringLiteral("SVG picture (*.svg)"), QStringLiteral("PNG picture (*.png)")};
constexpr const char* kPictureExists = "Picture file exists. Give a different name.";
constexpr const char* kPictureName = "Give the picture a name ending in .svg or .png.";

// The pictures fill whatever room the window gives them; below 600 x 400
// their text would no longer fit.
class PicturesView : public QWidget {
 public:
  PicturesView(const analysis::RunRecord& record, const std::vector<plot::Curve>& curves, QWidget* parent)
      : QWidget(parent), record_(record), curves_(curves) {
    setMinimumSize(600, 400);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    plot::DrawRunPictures(painter, QRectF(rect()), record_, curves_);
  }

 private:
  const analysis::RunRecord& record_;
  const std::vector<plot::Curve>& curves_;
};

}  // namespace

ResultsWindow::ResultsWindow(analysis::RunRecord record, const QString& resultsFile,
                             const std::optional<QString>& coordinatesFile, MessagePresenter* presenter,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      record_(std::move(record)),
      resultsFolder_(QFileInfo(resultsFile).absolutePath()),
      presenter_(presenter),
      picker_(std::make_unique<FilePicker>(resultsFolder_)) {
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

  auto* summary = new QTableWidget(this);
  summary->setObjectName(QStringLiteral("summary"));
  const std::vector<analysis::SummaryLine> lines = analysis::SummaryLines(analysis::Summarize(record_));
  summary->setColumnCount(2);
  summary->setRowCount(static_cast<int>(lines.size()));
  summary->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("Value")});
  summary->verticalHeader()->hide();
  summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < summary->rowCount(); ++row) {
    const auto& line = lines[static_cast<std::size_t>(row)];
    summary->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(line.label)));
    auto* value = new QTableWidgetItem(QString::fromStdString(line.value));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summary->setItem(row, 1, value);
  }
  summary->verticalHeader()->setDefaultSectionSize(summary->fontMetrics().height() + 8);
  summary->resizeColumnsToContents();
  summary->horizontalHeader()->setStretchLastSection(true);
  summary->setFocusPolicy(Qt::ClickFocus);  // the first cell is not to look chosen
  int tableHeight = summary->horizontalHeader()->sizeHint().height() + 2 * summary->frameWidth();
  for (int row = 0; row < summary->rowCount(); ++row) tableHeight += summary->rowHeight(row);
  summary->setFixedHeight(tableHeight);
  summary->setFixedWidth(summary->horizontalHeader()->length() + 2 * summary->frameWidth() +
                         summary->fontMetrics().horizontalAdvance(QStringLiteral("0000")));

  auto* save = new QPushButton(QStringLiteral("Save picture\u2026"), this);
  save->setObjectName(QStringLiteral("cmdSavePicture"));
  auto* open = new QPushButton(QStringLiteral("Open results folder"), this);
  open->setObjectName(QStringLiteral("cmdOpenFolder"));
  open->setToolTip(resultsFolder_);
  connect(save, &QPushButton::clicked, this, &ResultsWindow::OnSavePicture);
  connect(open, &QPushButton::clicked, this, &ResultsWindow::OnOpenFolder);

  // The pictures take the room; the figures and buttons stand beside them.
  auto* side = new QVBoxLayout;
  side->addWidget(summary);
  side->addWidget(save);
  side->addWidget(open);
  side->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(pictures, 1);
  layout->addLayout(side);

  // The pictures at the batch program's default shape, as far as the screen allows.
  const QSize wanted(1300 + summary->width(), 620);
  const QSize room = screen() != nullptr ? screen()->availableGeometry().size() * 0.9 : wanted;
  resize(wanted.boundedTo(room).expandedTo(minimumSizeHint()));
}

ResultsWindow::~ResultsWindow() = default;

void ResultsWindow::SetPicker(std::unique_ptr<FilePicker> picker) {
  picker_ = std::move(picker);
  picker_->SetFolder(resultsFolder_);
  picker_->SetFilters(kPictureFilters);
}

void ResultsWindow::OnSavePicture() {
  picker_->SetTitle(QStringLiteral("Save picture as"));
  const std::optional<QString> name = picker_->Choose(this, FilePicker::Form::Save);
  if (!name) return;
  const std::filesystem::path path(QDir::fromNativeSeparators(*name).toStdString());
  if (!plot::PictureFormatOf(path)) {
    presenter_->Show(this, QString::fromUtf8(kPictureName));
    return;
  }
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    presenter_->Show(this, QString::fromUtf8(kPictureExists));
    return;
  }
  try {
    plot::SaveRunPictures(path, plot::kDefaultPictureSize, record_, bootstrapCurves_);
  } catch (const std::exception& failure) {
    presenter_->Show(this, QString::fromUtf8(failure.what()));
  }
}

void ResultsWindow::OnOpenFolder() {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(resultsFolder_))) {
    presenter_->Show(this, QStringLiteral("Cannot open the folder %1").arg(resultsFolder_));
  }
}

}  // namespace tallyfold::app
