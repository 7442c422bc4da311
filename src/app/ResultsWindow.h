#pragma once

// The results of the last finished run, opened by "Draw Graph": both
// pictures, the summary the batch program prints, "Save picture…" and "Open
// results folder". It is modeless; the main window closes it when a new run
// starts.

#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "analysis/RunRecord.h"
#include "plot/RunPictures.h"

namespace tallyfold::app {

class FilePicker;
class MessagePresenter;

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

 private:
  void OnSavePicture();
  void OnOpenFolder();

  analysis::RunRecord record_;
  std::vector<plot::Curve> bootstrapCurves_;
  QString resultsFolder_;
  MessagePresenter* presenter_;
  std::unique_ptr<FilePicker> picker_;
};

}  // namespace tallyfold::app
