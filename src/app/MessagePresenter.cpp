#include "app/MessagePresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace tallyfold::app {

namespace {

// The least width that leaves the frame room for the caption.
int CaptionWidth(const QFont& font) {
  QFont title = font;
  title.setBold(true);  // most title bars draw their caption bold
  const QFontMetrics metrics(title);
  // Beside the caption: the frame's icon and its three buttons, and margins.
  return metrics.horizontalAdvance(QString::fromUtf8(kAppTitle)) + 6 * metrics.height();
}

}  // namespace

void MessagePresenter::Show(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // paths and store errors may hold "<"
  box.setWindowModality(Qt::ApplicationModal);
  // A short text such as "Done!!" gives a box too narrow for its caption,
  // which the frame then cuts to "...". The box sizes itself from its layout,
  // so the room goes there.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(CaptionWidth(box.font()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

bool MessagePresenter::Ask(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kAppTitle), text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace tallyfold::app
