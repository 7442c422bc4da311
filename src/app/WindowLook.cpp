/*
 * Makes fonts, colours and label sizes that keep text readable on desktops with other fonts or a
 * dark palette. Colours are judged by contrast, computed from luminance, and moved towards white
 * or black until they pass; labels are measured with their text wrapped, then enlarged and only
 * after that given a smaller font. The functions keep no state between calls and work on the
 * values or widgets passed to them.
 */
#include "app/WindowLook.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

namespace tallyfold::app {

namespace {
constexpr qreal kSmallestPoints = 6.0;
constexpr qreal kShrinkStep = 0.25;
constexpr double kReadableContrast = 4.5;

// Undoes the sRGB curve of each channel before weighting, so black gives 0 and white gives 1.
double Luminance(const QColor& color) {
  auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// A share of 0 gives `from` and 1 gives `to`; a channel going from 100 to 200 at 0.25 becomes 125.
QColor Mix(const QColor& from, const QColor& to, double share) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  auto channel = [share](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * share)); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}
}  // namespace

QFont WindowFont(qreal points, bool bold, bool italic) {
  QFont font(QString::fromUtf8(kWindowFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QFont FontWithGlyph(const QFont& wanted, char32_t glyph) {
  if (QFontMetrics(wanted).inFontUcs4(glyph)) return wanted;
  QFont own = WindowFont(wanted.pointSizeF(), wanted.bold(), wanted.italic());
  // WindowFont only knows bold or not bold, so a weight in between has to be set afterwards.
  own.setWeight(wanted.weight());
  return own;
}

double ContrastRatio(const QColor& first, const QColor& second) {
  const double a = Luminance(first);
  const double b = Luminance(second);
  // Black against white gives 1.05 / 0.05 = 21. Larger over smaller makes the order of the
  // arguments irrelevant.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableColor(const QColor& wanted, const QColor& background) {
  if (ContrastRatio(wanted, background) >= kReadableContrast) return wanted;
  // Near a luminance of 0.18 white and black contrast about equally (1.05 / 0.23 and 0.23 / 0.05,
  // both about 4.6), so the better one is chosen and the last step, which is pure white or black,
  // reaches 4.5.
  const QColor towards = Luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
  constexpr int kSteps = 50;
  QColor mixed = wanted;
  for (int step = 1; step <= kSteps && ContrastRatio(mixed, background) < kReadableContrast; ++step) {
    // Each step mixes from `wanted` again, so the shares grow evenly by 1/50.
    mixed = Mix(wanted, towards, static_cast<double>(step) / kSteps);
  }
  return mixed;
}

void SetReadableTextColor(QWidget* widget, const QColor& color) {
  // Labels and frames draw no background of their own: the window's shows.
  SetTextColor(widget, ReadableColor(color, widget->window()->palette().color(QPalette::Window)));
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setResolveMask(0);  // the other roles keep following the window's
  // The mask is cleared before this, as setColor marks the roles it sets and those marks must
  // remain.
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
    // The rectangle is far taller than any label, so only the width limits the wrapping.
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
  // From 8 points the font can take eight steps of 0.25, down to 6, and no further even if the
  // text still does not fit.
  while (!fits(needed(font, width), width, room.height()) && font.pointSizeF() - kShrinkStep >= kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - kShrinkStep);
  }
  if (font != label->font()) label->setFont(font);
  // `room` must be at least as tall as the label, since clamp needs its lower bound not to exceed
  // the upper.
  label->resize(width, std::clamp(needed(font, width).height(), label->height(), room.height()));
}

}  // namespace tallyfold::app
