#pragma once

// "From a map…": turns a suitability map and its occurrence records into the
// window's two input tables, with the same reading and the same files as
// tallyfold-prepare. The map is read on a thread of its own, with a progress
// bar and Cancel; the tables are written beside the map (or in a chosen
// folder) as <map>.presences.csv and <map>.areas.csv, with a number added
// where such files exist, so nothing is ever written over.

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QDialog>
#include <QString>

#include "maps/PrepareInputs.h"
#include "maps/TableFiles.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace tallyfold::app {

class FilePicker;
class MessagePresenter;

class MapDialog : public QDialog {
  Q_OBJECT

 public:
  // `presenter` shows the dialog's messages and must outlive it.
  MapDialog(MessagePresenter* presenter, QWidget* parent = nullptr);
  ~MapDialog() override;

  // The dialogs of the map and records pickers; tests put canned ones in.
  void SetPicker(std::unique_ptr<FilePicker> picker);

  // Sets the records file and fills the column lists from its header.
  void SetRecords(const QString& path);
  // Sets the map, and the folder for the tables when it followed the map.
  void SetMap(const QString& path);

  bool Preparing() const { return worker_.joinable(); }
  // The tables of the last preparation that was done.
  const std::optional<maps::TablePair>& Written() const { return written_; }
  // "N of M records used; K left out" after a preparation, else empty.
  QString Report() const;
  // The records left out, one "line<TAB>x<TAB>y<TAB>reason" line each.
  QString LeftOutText() const;

 signals:
  // Both tables are written.
  void Prepared(const QString& presences, const QString& areas);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Outcome;

  void BuildControls();
  void PickMap();
  void PickRecords();
  void PickFolder();
  void OnPrepare();
  void OnFinished(const std::shared_ptr<Outcome>& outcome);
  void ShowLeftOut();
  void SetRunning(bool running);
  void StopWorker();
  // The options from the controls, or the message saying what is missing.
  std::optional<QString> Problem() const;
  maps::PrepareOptions Options() const;

  MessagePresenter* presenter_;
  std::unique_ptr<FilePicker> picker_;
  std::thread worker_;
  std::atomic<bool> cancel_ = false;
  std::atomic<int> perMille_ = 0;
  QTimer* progressTimer_;
  QString folderFromMap_;  // the folder box as the map set it

  std::optional<maps::TablePair> written_;
  std::optional<maps::Preparation> last_;

  QLineEdit* txtMap;
  QPushButton* cmdMap;
  QLineEdit* txtRecords;
  QPushButton* cmdRecords;
  QLineEdit* txtCrs;
  QComboBox* cboX;
  QComboBox* cboY;
  QComboBox* cboClasses;
  QSpinBox* spnDecimals;
  QSpinBox* spnBins;
  QCheckBox* chkOnePerCell;
  QLineEdit* txtFolder;
  QPushButton* cmdFolder;
  QProgressBar* barProgress;
  QLabel* lblReport;
  QPushButton* cmdLeftOut;
  QPushButton* cmdPrepare;
  QPushButton* cmdCancel;
};

}  // namespace tallyfold::app
