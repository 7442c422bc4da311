#include "app/WindowLook.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

namespace tallyfold::app {

namespace {
constexpr qreal kSmallestPoints = 6.0;
constexpr qreal kShrinkStep = 0.25;
}  // namespace

QFont WindowFont(qreal points, bool bold, bool italic) {
  QFont font(QString::fromUtf8(kWindowFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

void SetLabelText(QLabel* label, const QString& text) {
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  QString lines = text;
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  label->setText(lines);
}

void FitLabelText(QLabel* label, const QSize& room) {
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  auto needed = [&](const QFont& font, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), flags, label->text()).size();
  };
  auto fits = [&](const QSize& size, int width, int height) {
    return size.width() <= width && size.height() <= height;
  };
  int width = std::min(label->width(), room.width());
  QFont font = label->font();
  if (fits(needed(font, width), width, label->height())) {
    label->resize(width, label->height());
    return;
  }
  width = std::max(width, room.width());
  while (!fits(needed(font, width), width, room.height()) && font.pointSizeF() - kShrinkStep >= kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - kShrinkStep);
  }
  if (font != label->font()) label->setFont(font);
  label->resize(width, std::clamp(needed(font, width).height(), label->height(), room.height()));
}

}  // namespace tallyfold::app
