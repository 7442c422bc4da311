/*
 * Draws one row per summary entry on a shared horizontal ratio axis and saves the result as a
 * picture. The height is worked out first from the row count, with the same spacing constants that
 * the drawing uses, so the two must change together. Drawing then measures the labels, fits the
 * axis to the values and paints in layers: grid, rows, the line at 1, frame and ticks. Font, tick
 * values and tick text come from the helpers shared with the other pictures.
 */
#include "plot/SummaryPicture.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include "plot/PictureFile.h"
#include "plot/RunPictures.h"

namespace tallyfold::plot {

namespace {

// Sizes in pixels: a row holds a name at a size a screen and a print read.
constexpr qreal kText = 15;
constexpr qreal kRow = kText * 1.7;
constexpr qreal kPad = 14;
// 14 + 39 + 14 = 67 pixels. The legend ends 54.5 below the frame's top, so 12.5 stay free above
// the plot.
constexpr qreal kTop = kPad + kText * 1.3 * 2 + kPad;  // the title and the legend
constexpr qreal kBottom = kText * 3 + kPad * 2;        // ticks and the axis's name
const QColor kInk(0, 0, 0);
const QColor kGrid(0xE4, 0xE4, 0xE4);
const QColor kMissing(0x77, 0x77, 0x77);

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

void Draw(QPainter& painter, const QRectF& frame, const std::vector<SummaryRow>& rows) {
  const QFont normal = PictureFont(kText);
  const QFont bold = PictureFont(kText * 1.1, true);
  // Measured for the device painted on, so that the widths match the text drawn there.
  const QFontMetricsF metrics(normal, painter.device());
  painter.setRenderHint(QPainter::Antialiasing);

  // The names take what they need, up to 40 % of the width.
  qreal nameWidth = 0;
  for (const SummaryRow& row : rows) nameWidth = std::max(nameWidth, metrics.horizontalAdvance(FromStd(row.label)));
  nameWidth = std::min(nameWidth + kPad, frame.width() * 0.4);
  // The lower bound of 1 keeps the rectangle from turning empty or inverted in a narrow frame or
  // without rows.
  const QRectF plot(frame.left() + kPad + nameWidth, frame.top() + kTop,
                    std::max(1.0, frame.width() - 3 * kPad - nameWidth),
                    std::max(1.0, kRow * static_cast<qreal>(rows.size())));

  // Starting both ends at 1 keeps the reference line inside the plot whatever the ratios are.
  double low = 1;
  double high = 1;
  for (const SummaryRow& row : rows) {
    for (const auto& value : {row.ratio, row.low, row.high}) {
      if (!value || !std::isfinite(*value)) continue;
      low = std::min(low, *value);
      high = std::max(high, *value);
    }
  }
  // Values from 0.8 to 1.8 give an axis from 0.75 to 1.85. The tiny constant keeps the range above
  // zero when every value is 1 or there is none, as the mapping below divides by it.
  const double margin = (high - low) * 0.05 + 1e-9;
  low -= margin;
  high += margin;
  const auto x = [&](double value) { return plot.left() + (value - low) / (high - low) * plot.width(); };

  painter.setPen(kInk);
  painter.setFont(bold);
  painter.drawText(QRectF(frame.left(), frame.top() + kPad, frame.width(), kText * 1.3), Qt::AlignHCenter,
                   QStringLiteral("Partial AUC ratio of every model"));
  painter.setFont(normal);
  painter.drawText(QRectF(frame.left(), frame.top() + kPad + kText * 1.4, frame.width(), kText * 1.3), Qt::AlignHCenter,
                   QStringLiteral("\u25cf pass 0\u2019s ratio   \u2014 2.5 to 97.5 % of the bootstrap ratios   "
                                  "\u2506 ratio 1, no better than random"));

  double step = 1;
  const std::vector<double> ticks = PictureTicks(low, high, 10, &step);
  painter.setPen(QPen(kGrid, 1));
  for (const double value : ticks) painter.drawLine(QPointF(x(value), plot.top()), QPointF(x(value), plot.bottom()));

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SummaryRow& row = rows[i];
    const qreal y = plot.top() + kRow * (static_cast<qreal>(i) + 0.5);
    painter.setPen(kInk);
    // An uncut label has 7 pixels to spare here, since its column was measured with a full pad. A
    // longer one loses its middle, so both its start and its end stay readable.
    painter.drawText(QRectF(frame.left() + kPad, y - kRow / 2, nameWidth - kPad / 2, kRow),
                     Qt::AlignRight | Qt::AlignVCenter,
                     metrics.elidedText(FromStd(row.label), Qt::ElideMiddle, nameWidth - kPad / 2));
    // A row without a ratio keeps its place, so the rows below do not move up; its interval is not
    // drawn.
    if (!row.ratio) {
      painter.setPen(kMissing);
      painter.drawText(QRectF(plot.left() + kPad, y - kRow / 2, plot.width(), kRow), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("no ratio: the run failed"));
      continue;
    }
    // Drawn before the dot, which then lies on top of it.
    if (row.low && row.high) {
      painter.setPen(QPen(kCurveColor, 2.5, Qt::SolidLine, Qt::FlatCap));
      painter.drawLine(QPointF(x(*row.low), y), QPointF(x(*row.high), y));
    }
    painter.setPen(QPen(kInk, 1));
    painter.setBrush(kCurveColor);
    painter.drawEllipse(QPointF(x(*row.ratio), y), kText * 0.32, kText * 0.32);
    // With the dot's brush still set, the frame's drawRect below would fill the whole plot and
    // cover the rows.
    painter.setBrush(Qt::NoBrush);
  }

  // Painted after the rows so that no dot or interval hides it.
  painter.setPen(QPen(kDiagonalColor, 2, Qt::DashLine, Qt::FlatCap));
  painter.drawLine(QPointF(x(1), plot.top()), QPointF(x(1), plot.bottom()));
  painter.setPen(QPen(kInk, 1));
  painter.drawRect(plot);
  for (const double value : ticks) {
    painter.drawLine(QPointF(x(value), plot.bottom()), QPointF(x(value), plot.bottom() + kText * 0.4));
    const QString text = PictureTickText(value, step);
    const qreal width = metrics.horizontalAdvance(text) + 4;
    painter.drawText(QRectF(x(value) - width / 2, plot.bottom() + kText * 0.5, width, kText * 1.4), Qt::AlignCenter,
                     text);
  }
  painter.drawText(QRectF(plot.left(), plot.bottom() + kText * 2, plot.width(), kText * 1.4), Qt::AlignCenter,
                   QStringLiteral("Partial AUC ratio (model / random)"));
}

}  // namespace

// No rows are sized as one: 67 + 25.5 + 73 = 165.5, rounded up to 166 pixels.
QSize SummaryPictureSize(std::size_t rows, int width) {
  return {width,
          static_cast<int>(std::ceil(kTop + kRow * static_cast<qreal>(std::max<std::size_t>(rows, 1)) + kBottom))};
}

void SaveSummaryPicture(const std::filesystem::path& path, const std::vector<SummaryRow>& rows, int dotsPerInch) {
  SavePicture(path, SummaryPictureSize(rows.size()), dotsPerInch, QStringLiteral("Tallyfold models"),
              QStringLiteral("Pass 0's partial AUC ratio and the bootstrap's 2.5 to 97.5 % interval of every model"),
              [&](QPainter& painter, const QRectF& frame) { Draw(painter, frame, rows); });
}

}  // namespace tallyfold::plot
