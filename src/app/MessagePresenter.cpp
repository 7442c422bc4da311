#include "app/MessagePresenter.h"

#include <QMessageBox>

namespace tallyfold::app {

void MessagePresenter::Show(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // paths and store errors may hold "<"
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace tallyfold::app
