#pragma once

// "Many models…": every model of a manifest evaluated side by side and the
// choice among them. The dialog runs tallyfold-run --manifest (the program
// beside the window) in a process of its own, so that it writes the very
// files the program writes and the window stays free; each model has a row
// with its progress, Stop ends the whole run (the models in progress end after
// their pass). At the end it shows the selection table (copied or saved as
// tab-separated text) and the forest plot of the ratios, the selected models
// marked.
//
// A folder of maps and one records file are turned into a manifest, shown
// (and open to changes) before the run and written into the output folder as
// manifest.csv, a new file.

#include <filesystem>
#include <optional>
#include <vector>

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QVBoxLayout;

namespace tallyfold::app {

class ForestPlot;

class ManyModelsDialog : public QDialog {
  Q_OBJECT

 public:
  // `program`: tallyfold-run; empty: the one beside the window.
  explicit ManyModelsDialog(QWidget* parent = nullptr, std::filesystem::path program = {});
  ~ManyModelsDialog() override;

  void SetManifest(const QString& path);
  void SetOutDir(const QString& path);
  void SetIterations(const QString& text);
  void SetSeed(const QString& text);
  // A manifest of every map in `folder` with the records `records`, shown in
  // the manifest box; false (with the reason in the status line) when the
  // folder holds no map.
  bool MakeManifest(const QString& folder, const QString& records);

  // Starts the run; false with the reason in the status line.
  bool Run();
  void Stop();
  bool Running() const { return process_.state() != QProcess::NotRunning; }

  QString Status() const;
  // The selection table as tab-separated lines (header first); empty before
  // a run ends.
  QString SelectionText() const;
  // A model's row: its name, its progress in percent and its status.
  int ModelRows() const;
  QString ModelStatus(int row) const;
  int ModelProgress(int row) const;

 signals:
  // The run has ended and its table, if any, is shown.
  void Finished(int exitCode);

 private:
  // The controls, in tab order: the inputs, the numbers, the buttons and
  // the tables under them.
  void Build();
  void BuildInputs(QFormLayout* form);
  void BuildNumbers(QVBoxLayout* layout);
  void BuildButtons(QVBoxLayout* layout);
  void BuildTables(QVBoxLayout* layout);
  void OnOutput();
  void OnFinished(int exitCode);
  void LoadSelection(const QString& path);
  void CopyTable() const;
  void SaveTable();
  int RowOf(const QString& name) const;

  std::filesystem::path program_;
  QProcess process_;
  QByteArray pending_;  // output not yet a whole line
  QString errors_;
  bool stopped_ = false;
  QString selectionPath_;
  std::vector<QStringList> table_;  // the selection table's lines

  QLineEdit* manifestBox_ = nullptr;
  QLineEdit* mapsBox_ = nullptr;
  QLineEdit* recordsBox_ = nullptr;
  QPlainTextEdit* madeManifest_ = nullptr;
  QLineEdit* outDirBox_ = nullptr;
  QLineEdit* iterationsBox_ = nullptr;
  QLineEdit* thresholdBox_ = nullptr;
  QLineEdit* omissionBox_ = nullptr;
  QLineEdit* seedBox_ = nullptr;
  QComboBox* orderBox_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* modelsTable_ = nullptr;
  QTableWidget* selectionTable_ = nullptr;
  ForestPlot* plot_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace tallyfold::app
