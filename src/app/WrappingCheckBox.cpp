/*
 * Draws a check box whose caption wraps over several lines and can grow in height to show them.
 * The style supplies the box and the place of the caption; measuring and painting both use that
 * same rectangle, so FitInto reserves the room that paintEvent fills.
 */
#include "app/WrappingCheckBox.h"

#include <algorithm>

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tallyfold::app {

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

QRect WrappingCheckBox::CaptionRect() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
}

void WrappingCheckBox::FitInto(const QSize& room) {
  // The width is narrowed first, because the caption's wrapping is measured from it.
  resize(std::min(width(), room.width()), height());
  const QRect caption = CaptionRect();
  const int needed =
      fontMetrics().boundingRect(QRect(0, 0, caption.width(), 1 << 20), Qt::TextWordWrap, text()).height();
  // Height the style keeps outside the caption, added again so that the text gets all it needs.
  const int spare = height() - caption.height();
  if (needed + spare > height()) resize(width(), std::min(needed + spare, room.height()));
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect caption = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  option.text.clear();  // the style would draw it on one line
  painter.drawControl(QStyle::CE_CheckBox, option);
  painter.drawItemText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, option.palette, isEnabled(),
                       text(), QPalette::WindowText);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = painter.boundingRect(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// The whole widget takes clicks, including every wrapped line.
bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace tallyfold::app
