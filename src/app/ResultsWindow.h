#pragma once

// The results of the last finished run, opened by "Draw Graph": both
// pictures, the summary the batch program prints, "Copy summary", "Save
// summary…", "Save picture…" and "Open results folder". It is modeless; the
// main window closes it when a new run starts, Esc closes it. It never
// exceeds the screen's available area: below the size its content needs, the
// content scrolls.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "analysis/RunRecord.h"
#include "plot/RunPictures.h"

class QBoxLayout;
class QKeyEvent;
class QLabel;
class QResizeEvent;
class QTableWidget;
class QVBoxLayout;

namespace tallyfold::app {

class FilePicker;
class MessagePresenter;
class PicturesView;

// Which passes of a run used which threshold, as "threshold 0.95 for passes
// 0–47562, 0.5 from pass 47563"; empty when the threshold never changed.
QString ThresholdStretchesText(const analysis::RunRecord& record);

// The size and resolution of a saved picture.
struct PictureChoice {
  QSize size;
  int dotsPerInch = plot::kDefaultDotsPerInch;
};

class ResultsWindow : public QWidget {
  Q_OBJECT

 public:
  // `resultsFile` is the run's results file; its folder is the results
  // folder and where "Save picture…" starts. `coordinatesFile`, when the run
  // saved one, is read back for the bootstrap curves. `presenter` shows the
  // window's messages and must outlive it.
  ResultsWindow(analysis::RunRecord record, const QString& resultsFile, const std::optional<QString>& coordinatesFile,
                MessagePresenter* presenter, QWidget* parent = nullptr);
  ~ResultsWindow() override;

  // The dialog of "Save picture…"; tests put one with canned answers in.
  void SetPicker(std::unique_ptr<FilePicker> picker);
  // Asks the size of a picture to save; no value: the user cancelled.
  using SizeAsker = std::function<std::optional<PictureChoice>(QWidget* parent)>;
  void SetSizeAsker(SizeAsker asker) { askSize_ = std::move(asker); }
  // Opens a folder on the desktop and calls `done` with what went wrong,
  // or an empty text, once that is known.
  using FolderOpener = std::function<void(const QString& folder, std::function<void(const QString&)> done)>;
  void SetFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

  // Beside `main` (right, left, below or above it) where the screen has
  // room for a usable window, made smaller to fit there; else over as
  // little of `main` as the screen allows. Always within the screen.
  void PlaceBeside(const QWidget& main);
  // The same on a screen area `room`, with `frame` the size the window
  // manager's frame adds; for tests of screens they do not have.
  void PlaceBeside(const QRect& mainFrame, const QRect& room, const QSize& frame);

  // The summary's rows as tab-separated lines: the selected rows, or all.
  QString SummaryText(bool selectedOnly) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVBoxLayout* BuildSide(QWidget* content);
  void Arrange(QWidget* content, QVBoxLayout* side);
  void OnSavePicture();
  void OnSaveSummary();
  void FitSummary();
  void OnOpenFolder();
  void CopySummary(bool selectedOnly);

  analysis::RunRecord record_;
  std::vector<plot::Curve> bootstrapCurves_;
  QString resultsFolder_;
  MessagePresenter* presenter_;
  std::unique_ptr<FilePicker> picker_;
  SizeAsker askSize_;
  FolderOpener openFolder_;
  QTableWidget* summary_ = nullptr;
  QLabel* saved_ = nullptr;  // where the last save wrote
  QSize preferred_;          // the size the content is best seen at
  QSize narrowPreferred_;    // the same, the figures under the pictures
  PicturesView* pictures_ = nullptr;
  QBoxLayout* arrangement_ = nullptr;  // pictures beside the figures, or above them
};

}  // namespace tallyfold::app
