#pragma once

// "From a map…": turns a suitability map and its occurrence records into the
// window's two input tables, with the same reading and the same files as
// tallyfold-prepare. The map is read on a thread of its own, with a progress
// bar and Cancel; the tables are written beside the map (or in a chosen
// folder) as <map>.presences.csv and <map>.areas.csv, with a number added
// where such files exist, so nothing is ever written over. Optional
// calibration records are placed on the map as the occurrence records are;
// their classes go to <tables>.calibration.csv, in the presences file's form.
// On request the classes' map values and the left-out records are written
// beside the tables too (tallyfold-prepare's --classes-out and --left-out).

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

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
  // The map values of the classes of the tables written last.
  std::vector<maps::ClassValues> ClassValuesWritten() const;
  // Whether those values are Float32 cells, written in the shortest form for that width.
  bool ValuesAreFloat32() const { return last_ && last_->float32; }
  // "N of M records used; K left out" after a preparation, else empty.
  QString Report() const;
  // The records left out, one "line<TAB>x<TAB>y<TAB>reason" line each.
  QString LeftOutText() const;

 signals:
  // Both tables are written, and the calibration classes when there were
  // calibration records (empty otherwise).
  void Prepared(const QString& presences, const QString& areas, const QString& calibration);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Outcome;

  // The controls as data: one row each in tab order, and the form's rows.
  struct Control {
    using Member = std::variant<QLineEdit * MapDialog::*, QPushButton * MapDialog::*, QComboBox * MapDialog::*,
                                QSpinBox * MapDialog::*, QCheckBox * MapDialog::*, QProgressBar * MapDialog::*,
                                QLabel * MapDialog::*>;
    const char* name;
    Member member;
    const char* caption = "";
    const char* tip = nullptr;
  };
  struct FormRow {
    const char* label;
    std::array<const char*, 3> controls;  // object names; null past the last
  };
  static const Control kControls[];
  static const FormRow kFormRows[];

  void BuildControls();
  QWidget* MakeControl(const Control& row);
  void ConnectControls();
  void PickMap();
  void PickRecords();
  void PickCalibration();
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
  QString extraFiles_;  // the files written beside the tables, for the report

  QLineEdit* txtMap;
  QPushButton* cmdMap;
  QLineEdit* txtRecords;
  QPushButton* cmdRecords;
  QLineEdit* txtCalibration;
  QPushButton* cmdCalibration;
  QLineEdit* txtCrs;
  QComboBox* cboX;
  QComboBox* cboY;
  QComboBox* cboClasses;
  QSpinBox* spnDecimals;
  QSpinBox* spnBins;
  QCheckBox* chkOnePerCell;
  QCheckBox* chkClassesOut;
  QCheckBox* chkLeftOutOut;
  QLineEdit* txtFolder;
  QPushButton* cmdFolder;
  QProgressBar* barProgress;
  QLabel* lblReport;
  QPushButton* cmdLeftOut;
  QPushButton* cmdPrepare;
  QPushButton* cmdCancel;
};

}  // namespace tallyfold::app
