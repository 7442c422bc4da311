#pragma once

// The reference details window: how to cite the tool and whom to write to.
// The main window shows it when it closes; it is the program's last window,
// so closing it ends the program.

#include <QWidget>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallyfold::app {

class frmAck : public QWidget {
  Q_OBJECT

 public:
  // Load: the citation with this build's version, and the contact lines.
  explicit frmAck(QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QLabel* Label1;
  QGroupBox* Frame1;
  QPlainTextEdit* txtAck;
  QPushButton* cmdOK;
  QLabel* lblNote;
};

}  // namespace tallyfold::app
