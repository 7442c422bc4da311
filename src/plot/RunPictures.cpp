/*
 * Draws a run's two pictures side by side, the ROC curve of pass 0 on the left and the histogram
 * of the bootstrap ratios on the right, and saves them through SavePicture. Both halves take the
 * same path: LookFor sizes text and lines from the frame, an Axes value collects the titles, the
 * ranges and the legend, and DrawAxes lays them out and returns a PlotArea. The data are then
 * drawn through PlotArea::Map, so DrawAxes has to run first: its text measurements settle where
 * the plot's edges lie.
 */
#include "plot/RunPictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QStringList>

#include "analysis/RatioSummary.h"
#include "analysis/RunRecord.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "plot/RatioBins.h"

namespace tallyfold::plot {

namespace {

using analysis::Point;
using analysis::RunRecord;

const QColor kInk(0, 0, 0);
const QColor kGrid(0xE4, 0xE4, 0xE4);
// Opaque in the legend; DrawRocPicture lowers the alpha for the curves themselves.
const QColor kBootstrapInk(0x44, 0x44, 0x44);

// Captions and legends round to four significant digits, enough to read a
// picture by; the summary table and the files keep every digit.
QString Short(double value) { return QString::number(value, 'g', 4); }

// A caption's items joined by middle dots: a line breaks after a dot, never
// inside an item, whose blanks are no-break spaces.
QString Caption(std::initializer_list<QString> items) {
  QStringList kept;
  for (QString item : items) kept << item.replace(QLatin1Char(' '), QChar(0x00a0));
  // The no-break space holds the dot on the line of the item before it; the plain blank after the
  // dot is where the caption may wrap.
  return kept.join(QStringLiteral("\u00a0\u00b7 "));
}

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Fonts a plain Debian machine has (DejaVu comes with fontconfig, Nimbus with
// the URW fonts), then whatever sans-serif the system offers.
QFont TextFont(qreal pixels, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  // A pixel size has to be a whole number above 0: 9.9 becomes 10, and anything that rounds to 0
  // becomes 1.
  font.setPixelSize(std::max(1, qRound(pixels)));
  font.setBold(bold);
  return font;
}

// Everything's size follows the frame: text, gaps and line widths.
struct Look {
  // In pixels, like the other two; LookFor derives `pad` and `line` from it, and the drawing code
  // multiplies them for its gaps and pens.
  qreal text = 9;
  qreal pad = 8;
  qreal line = 1;
  QFont normal;
  QFont bold;
};

// The text is a fixed share of the picture's height, as at the default size,
// unless the picture is so narrow that its width must set it.
Look LookFor(const QRectF& frame) {
  Look look;
  // A frame of 800 by 600 gives min(17.6, 22.2) = 17.6 by its height; one of 400 by 600 gives 11.1
  // by its width. Below 9 pixels the text does not shrink any further.
  look.text = std::max(9.0, std::min(frame.height() / 34.0, frame.width() / 36.0));
  look.pad = look.text * 0.8;
  look.line = std::max(1.0, look.text / 10.0);
  look.normal = TextFont(look.text);
  look.bold = TextFont(look.text * 1.1, /*bold=*/true);
  return look;
}

QPen LinePen(const QColor& color, qreal width, Qt::PenStyle style = Qt::SolidLine) {
  // Flat caps end a line exactly at its end points, so grid lines and ticks do not reach past the
  // plot's edges.
  QPen pen(color, width, style, Qt::FlatCap, Qt::RoundJoin);
  return pen;
}

enum class Swatch { Line, Fill, Hatch, Marker, Bar };

struct LegendEntry {
  QString text;
  Swatch kind = Swatch::Line;
  // Read for Swatch::Line only; the other kinds take their colours from DrawSwatch.
  QPen pen;
};

// What DrawAxes has to know before data can be drawn. The default ranges, 0 to 1 both ways, are
// the ones the ROC picture uses.
struct Axes {
  QString title;
  QString caption;
  QString xLabel;
  QString yLabel;
  double xMin = 0;
  double xMax = 1;
  double yMin = 0;
  double yMax = 1;
  bool wholeY = false;  // counts: whole-number ticks only
  std::vector<LegendEntry> legend;
};

qreal WrappedHeight(const QFontMetricsF& metrics, qreal width, const QString& text) {
  // The box is high enough not to limit the text. Width and word wrap must be the same as in
  // DrawHeading's drawText calls, or the measured height would not fit the drawn lines.
  return metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

// Round steps of 1, 2 or 5 times a power of ten, at most `most` of them.
std::vector<double> Ticks(double low, double high, int most, bool whole, double* step) {
  // The spacing that would make exactly `most` steps. `high` must be above `low`, since the
  // logarithm below needs a positive number. For 0 to 1 with `most` 4 it is 0.25: 0.1 and 0.2 are
  // too small, so the step is 0.5 and the ticks are 0, 0.5 and 1.
  const double raw = (high - low) / std::max(1, most);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // Stays when the spacing is more than 5 times the magnitude: 0.07 has magnitude 0.01 and gets
  // the step 0.1.
  double chosen = 10 * magnitude;
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= raw) {
      chosen = factor * magnitude;
      break;
    }
  }
  // Raises a step below 1 to 1: counts from 0 to 3 with `most` 10 would otherwise get steps of
  // 0.5.
  if (whole) chosen = std::max(1.0, std::ceil(chosen));
  *step = chosen;
  std::vector<double> ticks;
  // Each tick is a multiple of the step rather than a running sum, so rounding errors do not add
  // up. The tolerance of a billionth of a step keeps a tick at either end that rounding has put
  // just outside. With ticks at both ends there is one more tick than steps.
  for (double k = std::ceil(low / chosen - 1e-9); k * chosen <= high + chosen * 1e-9; k += 1) {
    const double value = k * chosen;
    // Turns a rounding remainder, and the negative zero that ceil() gives for a `low` just under
    // 0, into a plain 0 for the label.
    ticks.push_back(std::abs(value) < chosen * 1e-9 ? 0.0 : value);
  }
  return ticks;
}

QString TickText(double value, double step) {
  // As many decimals as the step needs: 0.05 has the logarithm -1.3, whose floor is -2, so 2
  // decimals; 20 needs none. The small addend keeps a power of ten such as 0.1 from falling to the
  // next lower whole number by rounding. `step` must be above 0.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return QString::number(value, 'f', decimals);
}

void DrawSwatch(QPainter& painter, const QRectF& box, const LegendEntry& entry, const Look& look) {
  painter.save();
  switch (entry.kind) {
    case Swatch::Line:
      painter.setPen(entry.pen);
      painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
      break;
    case Swatch::Fill:
      painter.setPen(Qt::NoPen);
      painter.setBrush(kModelAreaColor);
      painter.drawRect(box);
      break;
    case Swatch::Hatch: {
      painter.setPen(LinePen(kDiagonalColor, look.line * 0.7));
      const qreal spacing = std::max(4.0, look.text * 0.6);
      // Starts half a spacing in, as the hatching of the plot does. With text of 20 pixels the box
      // is 44 wide and the spacing 12, so lines stand at 6, 18, 30 and 42.
      for (qreal x = box.left() + spacing / 2; x < box.right(); x += spacing) {
        painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
      }
      break;
    }
    case Swatch::Marker: {
      // Pen, brush and radius are those of the crossing's mark in DrawRocPicture; change both
      // together.
      painter.setPen(LinePen(Qt::white, look.line * 0.6));
      painter.setBrush(kInk);
      const qreal radius = look.text * 0.35;
      painter.drawEllipse(box.center(), radius, radius);
      break;
    }
    case Swatch::Bar:
      painter.setPen(LinePen(kInk, look.line * 0.6));
      painter.setBrush(kBarColor);
      // A fifth of the width is left out on each side, so the sample looks like a bar and not like
      // the filled area.
      painter.drawRect(box.adjusted(box.width() * 0.2, 0, -box.width() * 0.2, 0));
      break;
  }
  painter.restore();
}

// The entries flow left to right in rows as wide as `width`; returns the
// height they take. Drawn only when `painter` is given.
qreal LayoutLegend(QPainter* painter, const QPointF& origin, qreal width, const std::vector<LegendEntry>& entries,
                   const Look& look) {
  // Measured for the device that is drawn on, because text widths can differ between devices.
  const QFontMetricsF metrics(look.normal, painter != nullptr ? painter->device() : nullptr);
  const qreal swatchWidth = look.text * 2.2;
  const qreal gap = look.text * 0.4;
  const qreal rowHeight = metrics.height() * 1.15;
  const qreal spacing = look.text * 1.2;
  qreal x = 0;
  qreal y = 0;
  for (const LegendEntry& entry : entries) {
    const qreal room = width - swatchWidth - gap;
    // An entry wider than a whole row is shortened with an ellipsis; a width too small even for
    // the swatch leaves no room rather than a negative one.
    const QString text = metrics.elidedText(entry.text, Qt::ElideRight, std::max(0.0, room));
    const qreal entryWidth = swatchWidth + gap + metrics.horizontalAdvance(text);
    // The first entry of a row stays where it is even when it is too wide; without the test of `x`
    // it would leave an empty row above it.
    if (x > 0 && x + entryWidth > width) {
      x = 0;
      y += rowHeight;
    }
    if (painter != nullptr) {
      const QRectF swatch(origin.x() + x, origin.y() + y + (rowHeight - look.text) / 2, swatchWidth, look.text);
      DrawSwatch(*painter, swatch, entry, look);
      painter->setPen(kInk);
      painter->setFont(look.normal);
      painter->drawText(QRectF(origin.x() + x + swatchWidth + gap, origin.y() + y, entryWidth, rowHeight),
                        Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    x += entryWidth + spacing;
  }
  // `y` is the top of the last row, so that row's height is added; without entries the legend
  // takes no room.
  return entries.empty() ? 0 : y + rowHeight;
}

// The title, the caption and the legend from the top of `inner`; returns
// where the plot may begin.
qreal DrawHeading(QPainter& painter, const QRectF& inner, const Axes& axes, const Look& look) {
  const QFontMetricsF metrics(look.normal, painter.device());
  const QFontMetricsF boldMetrics(look.bold, painter.device());
  qreal top = inner.top();
  // Measured with the bold font, which is larger than the normal one; a long title wraps and moves
  // everything below it down.
  const qreal titleHeight = WrappedHeight(boldMetrics, inner.width(), axes.title);
  painter.setFont(look.bold);
  painter.drawText(QRectF(inner.left(), top, inner.width(), titleHeight), Qt::TextWordWrap | Qt::AlignHCenter,
                   axes.title);
  top += titleHeight + look.pad * 0.3;
  const qreal captionHeight = WrappedHeight(metrics, inner.width(), axes.caption);
  painter.setFont(look.normal);
  painter.drawText(QRectF(inner.left(), top, inner.width(), captionHeight), Qt::TextWordWrap | Qt::AlignHCenter,
                   axes.caption);
  top += captionHeight + look.pad * 0.5;
  // LayoutLegend draws and measures in one call, so the plot starts below however many rows the
  // entries needed.
  return top + LayoutLegend(&painter, QPointF(inner.left(), top), inner.width(), axes.legend, look) + look.pad * 0.5;
}

// An axis's tick values and the step their labels are written for.
struct TickSet {
  std::vector<double> values;
  double step = 1;
};

// The plot's edges as they were worked out: a rectangle's right and bottom
// are sums, which may round differently.
struct Edges {
  qreal left;
  qreal top;
  qreal right;
  qreal bottom;
};

// The grid, the ticks with their labels and the frame of `area`.
void DrawTicks(QPainter& painter, const PlotArea& area, const Edges& rect, const Axes& axes, const Look& look,
               const TickSet& x, const TickSet& y, qreal yLabelWidth) {
  const QFontMetricsF metrics(look.normal, painter.device());
  const qreal tick = look.text * 0.4;
  const qreal lineHeight = metrics.height();
  // The grid comes first, so that the ticks, labels and frame lie over it.
  painter.setPen(LinePen(kGrid, look.line * 0.8));
  for (double value : x.values) {
    // Only the x of the mapped point is used; the y passed in is any value of the axis.
    const qreal at = area.Map(value, axes.yMin).x();
    painter.drawLine(QPointF(at, rect.top), QPointF(at, rect.bottom));
  }
  for (double value : y.values) {
    const qreal at = area.Map(axes.xMin, value).y();
    painter.drawLine(QPointF(rect.left, at), QPointF(rect.right, at));
  }
  painter.setPen(LinePen(kInk, look.line));
  painter.setFont(look.normal);
  for (double value : x.values) {
    const qreal at = area.Map(value, axes.yMin).x();
    painter.drawLine(QPointF(at, rect.bottom), QPointF(at, rect.bottom + tick));
    const QString text = TickText(value, x.step);
    // Two pixels to spare around the text; the box is centred on the tick.
    const qreal width = metrics.horizontalAdvance(text) + 2;
    painter.drawText(QRectF(at - width / 2, rect.bottom + tick, width, lineHeight), Qt::AlignCenter, text);
  }
  for (double value : y.values) {
    const qreal at = area.Map(axes.xMin, value).y();
    painter.drawLine(QPointF(rect.left - tick, at), QPointF(rect.left, at));
    const QString text = TickText(value, y.step);
    painter.drawText(
        QRectF(rect.left - tick - look.text * 0.2 - yLabelWidth - 2, at - lineHeight / 2, yLabelWidth + 2, lineHeight),
        Qt::AlignRight | Qt::AlignVCenter, text);
  }
  // A brush left set on the painter would fill the frame and hide the grid just drawn.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.rect);
}

// Title, caption, legend and the axes with their ticks and labels, all inside
// `frame`; returns where the data go.
PlotArea DrawAxes(QPainter& painter, const QRectF& frame, const Axes& axes, const Look& look) {
  const QRectF inner = frame.adjusted(look.pad, look.pad, -look.pad, -look.pad);
  const QFontMetricsF metrics(look.normal, painter.device());
  painter.save();
  painter.setPen(kInk);
  const qreal top = DrawHeading(painter, inner, axes, look);

  const qreal tick = look.text * 0.4;
  const qreal lineHeight = metrics.height();
  // Room for the tick marks, a line of tick labels, a gap and the line of the axis label, which is
  // placed below by the same sums. Change both together.
  const qreal bottomRoom = tick + lineHeight * 2 + look.pad * 0.3;
  // Half a line above the plot, for the top tick's label.
  const qreal plotTop = top + lineHeight / 2;
  // Keeps the plot at least one pixel high when the heading takes up the frame.
  const qreal plotBottom = std::max(plotTop + 1, inner.bottom() - bottomRoom);
  // The edges are found in a fixed order: top and bottom decide the number of y ticks, the widest
  // y label decides the left edge, that decides the x ticks, and the last x label decides the
  // right edge.
  TickSet y;
  // One step for every 2.2 lines of text, from 2 to 10: a plot 330 high with lines of 20 gets at
  // most 7.
  const int yMost = std::clamp(static_cast<int>((plotBottom - plotTop) / (lineHeight * 2.2)), 2, 10);
  y.values = Ticks(axes.yMin, axes.yMax, yMost, axes.wholeY, &y.step);
  qreal yLabelWidth = 0;
  for (double value : y.values) {
    yLabelWidth = std::max(yLabelWidth, metrics.horizontalAdvance(TickText(value, y.step)));
  }
  const qreal plotLeft = inner.left() + lineHeight + look.pad * 0.3 + yLabelWidth + tick + look.text * 0.2;

  // A typical label's width, used because the real labels are known only after the ticks are
  // chosen; each step gets twice that width.
  const qreal sample = metrics.horizontalAdvance(QStringLiteral("0.000"));
  TickSet x;
  const int xMost = std::clamp(static_cast<int>((inner.right() - plotLeft) / (sample * 2)), 2, 10);
  x.values = Ticks(axes.xMin, axes.xMax, xMost, false, &x.step);
  const qreal lastLabel = x.values.empty() ? 0 : metrics.horizontalAdvance(TickText(x.values.back(), x.step));
  // A label is centred on its tick, so half of the last one may reach past the plot; this margin
  // keeps it inside the frame.
  const qreal plotRight = std::max(plotLeft + 1, inner.right() - std::max(look.pad * 0.5, lastLabel / 2));

  PlotArea area;
  // Built from the two corners; the plain edges go to DrawTicks separately because the rectangle
  // stores a width and a height.
  area.rect = QRectF(QPointF(plotLeft, plotTop), QPointF(plotRight, plotBottom));
  area.xMin = axes.xMin;
  area.xMax = axes.xMax;
  area.yMin = axes.yMin;
  area.yMax = axes.yMax;

  DrawTicks(painter, area, {plotLeft, plotTop, plotRight, plotBottom}, axes, look, x, y, yLabelWidth);

  const QString xLabel = metrics.elidedText(axes.xLabel, Qt::ElideRight, area.rect.width());
  painter.drawText(QRectF(plotLeft, plotBottom + tick + lineHeight + look.pad * 0.3, area.rect.width(), lineHeight),
                   Qt::AlignCenter, xLabel);
  const QString yLabel = metrics.elidedText(axes.yLabel, Qt::ElideRight, area.rect.height());
  painter.save();
  // The origin moves to the left margin at half the plot's height. After the turn by -90 degrees x
  // runs up the page, so the box is as long as the plot is high and the label reads from bottom to
  // top.
  painter.translate(inner.left(), area.rect.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.rect.height() / 2, 0, area.rect.height(), lineHeight), Qt::AlignCenter, yLabel);
  painter.restore();

  painter.restore();
  return area;
}

// Pass 0's partial curve: from the crossing through the first point and the
// walk out to its last point.
std::vector<Point> PartialCurve(const analysis::PartialAreaResult& pass) {
  // The crossing lies on the threshold by definition here. The list holds at least these two
  // points, which ShadePartialAreas relies on when it takes the last one.
  std::vector<Point> points = {{pass.crossingX, pass.threshold}, pass.firstPoint};
  points.insert(points.end(), pass.walkPoints.begin(), pass.walkPoints.end());
  return points;
}

QPolygonF Line(const PlotArea& area, const std::vector<Point>& points) {
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& [x, y] : points) line << area.Map(x, y);
  return line;
}

}  // namespace

QPointF PlotArea::Map(double x, double y) const {
  // A range without extent maps to the middle instead of dividing by zero. Values outside the
  // range are not clamped and land outside the plot.
  const double u = xMax > xMin ? (x - xMin) / (xMax - xMin) : 0.5;
  const double v = yMax > yMin ? (y - yMin) / (yMax - yMin) : 0.5;
  // Pixels count downwards and data upwards, so y is taken off the bottom edge. With the left edge
  // at 100, a width of 400 and a range of 0 to 1, x = 0.25 lands at 200.
  return {rect.left() + u * rect.width(), rect.bottom() - v * rect.height()};
}

namespace {

// The ROC picture's titles, caption and legend.
Axes RocAxes(const RunRecord& record, const std::vector<Curve>& bootstrapCurves, const Look& look, qreal curveWidth) {
  const std::optional<analysis::PartialAreaResult>& pass = record.firstPass;
  Axes axes;
  axes.title = QStringLiteral("ROC curve of pass 0");
  axes.xLabel = QStringLiteral("Share of the map area");
  axes.yLabel = QStringLiteral("Sensitivity (share of the points)");
  if (pass) {
    axes.caption = Caption({QStringLiteral("Threshold %1").arg(FromStd(NumberText(pass->threshold))),
                            QStringLiteral("model partial area %1").arg(Short(pass->modelArea)),
                            QStringLiteral("random partial area %1").arg(Short(pass->randomArea)),
                            QStringLiteral("ratio %1").arg(Short(pass->modelArea / pass->randomArea))});
  } else {
    axes.caption = QStringLiteral("No pass completed");
  }
  // The pens here must match those DrawRocPicture draws with; `curveWidth` is passed in for that
  // reason.
  axes.legend = {
      {QStringLiteral("pass 0"), Swatch::Line, LinePen(kCurveColor, curveWidth)},
      {QStringLiteral("random model"), Swatch::Line, LinePen(kDiagonalColor, look.line * 1.6, Qt::DashLine)},
  };
  if (pass) {
    axes.legend.push_back({QStringLiteral("sensitivity floor %1").arg(FromStd(NumberText(pass->threshold))),
                           Swatch::Line, LinePen(kFloorColor, look.line * 1.6, Qt::DashDotLine)});
    axes.legend.push_back({QStringLiteral("crossing at x = %1").arg(Short(pass->crossingX)), Swatch::Marker, {}});
    axes.legend.push_back({QStringLiteral("model partial area"), Swatch::Fill, {}});
    axes.legend.push_back({QStringLiteral("random partial area"), Swatch::Hatch, {}});
  }
  if (!bootstrapCurves.empty()) {
    // The first ratio is pass 0's and does not count. The test for an empty list prevents an
    // unsigned wrap below 0. With 1001 ratios and 200 curves the legend says "first 200 bootstrap
    // passes".
    const std::size_t bootstrapPasses = record.ratios.empty() ? 0 : record.ratios.size() - 1;
    const QString text = bootstrapCurves.size() < bootstrapPasses
                             ? QStringLiteral("first %1 bootstrap passes").arg(bootstrapCurves.size())
                             : QStringLiteral("bootstrap passes");
    axes.legend.push_back({text, Swatch::Line, LinePen(kBootstrapInk, look.line)});
  }
  return axes;
}

// The model's partial area filled under pass 0's curve, the random model's
// hatched under the diagonal over the same stretch.
void ShadePartialAreas(QPainter& painter, const PlotArea& area, const analysis::PartialAreaResult& pass,
                       const Look& look) {
  const std::vector<Point> partial = PartialCurve(pass);
  const double lastX = partial.back().first;
  QPolygonF shaded = Line(area, partial);
  // The curve's two ends are joined to the points below them on the x axis, which closes the area
  // down to y = 0.
  shaded.prepend(area.Map(pass.crossingX, 0));
  shaded << area.Map(lastX, 0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kModelAreaColor);
  painter.drawPolygon(shaded);

  painter.setPen(LinePen(kDiagonalColor, look.line * 0.7));
  const qreal spacing = std::max(5.0, look.text * 0.9);
  const qreal left = area.Map(pass.crossingX, 0).x();
  const qreal right = area.Map(lastX, 0).x();
  for (qreal x = left + spacing / 2; x < right; x += spacing) {
    // Turns the pixel position back into a share, the reverse of Map. On the diagonal y equals x,
    // so that share is also the height of the hatch line: at a share of 0.25 it ends at y = 0.25.
    const double share = area.xMin + (x - area.rect.left()) / area.rect.width() * (area.xMax - area.xMin);
    painter.drawLine(QPointF(x, area.rect.bottom()), QPointF(x, area.Map(share, share).y()));
  }
}

}  // namespace

PlotArea DrawRocPicture(QPainter& painter, const QRectF& frame, const RunRecord& record,
                        const std::vector<Curve>& bootstrapCurves) {
  const Look look = LookFor(frame);
  const std::optional<analysis::PartialAreaResult>& pass = record.firstPass;
  const qreal curveWidth = std::max(2.0, look.text / 6.0);
  const Axes axes = RocAxes(record, bootstrapCurves, look, curveWidth);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const PlotArea area = DrawAxes(painter, frame, axes, look);
  // Painted from back to front: the areas, the bootstrap curves, the diagonal and the floor, pass
  // 0's curve and last the crossing, so the curves in the foreground stay readable.
  if (pass) ShadePartialAreas(painter, area, *pass, look);

  if (!bootstrapCurves.empty()) {
    // The more curves, the fainter each: 50 curves get 1530 / 50 = 30. The bounds give 10 curves
    // 90 instead of 153, and 200 curves 12 instead of 7.
    const int alpha = std::clamp(static_cast<int>(255 * 6 / static_cast<double>(bootstrapCurves.size())), 12, 90);
    QColor ink = kBootstrapInk;
    ink.setAlpha(alpha);
    painter.setPen(LinePen(ink, look.line * 0.8));
    painter.setBrush(Qt::NoBrush);
    for (const Curve& curve : bootstrapCurves) painter.drawPolyline(Line(area, curve));
  }

  painter.setBrush(Qt::NoBrush);
  painter.setPen(LinePen(kDiagonalColor, look.line * 1.6, Qt::DashLine));
  painter.drawLine(area.Map(0, 0), area.Map(1, 1));
  if (pass) {
    painter.setPen(LinePen(kFloorColor, look.line * 1.6, Qt::DashDotLine));
    painter.drawLine(area.Map(0, pass->threshold), area.Map(1, pass->threshold));
  }
  painter.setPen(LinePen(kCurveColor, curveWidth));
  painter.drawPolyline(Line(area, record.firstCurve));

  if (pass) {
    const QPointF crossing = area.Map(pass->crossingX, pass->threshold);
    painter.setPen(LinePen(kInk, look.line, Qt::DotLine));
    // Drops from the crossing to the x axis, where the partial areas begin.
    painter.drawLine(crossing, area.Map(pass->crossingX, 0));
    painter.setPen(LinePen(Qt::white, look.line * 0.6));
    painter.setBrush(kInk);
    const qreal radius = look.text * 0.35;
    painter.drawEllipse(crossing, radius, radius);
  }
  painter.restore();
  return area;
}

namespace {

// Pass 0's mark in the histogram.
qreal MarkWidth(const Look& look) { return std::max(2.0, look.text / 6.0); }

// The histogram's axes: spanning 1, pass 0's ratio and every bin.
Axes RatioAxes(const analysis::RatioSummary& summary, const RatioBins& bins, const Look& look) {
  // Both ends start at 1, so the line at 1 is inside the axis whatever the ratios are.
  double low = 1;
  double high = 1;
  auto include = [&](double value) {
    // An infinite or undefined value would make the axis range useless; DrawRatioHistogram tests
    // pass 0's ratio the same way before it draws the line.
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  };
  if (summary.firstRatio) include(*summary.firstRatio);
  if (!bins.counts.empty()) {
    include(bins.start);
    include(bins.End());
  }
  // 4 % on each side: 1 to 1.5 becomes 0.98 to 1.52. When there is nothing but the 1, the axis
  // runs from 0.5 to 1.5, since Ticks needs a range with extent.
  const double margin = high > low ? (high - low) * 0.04 : 0.5;
  std::int32_t most = 0;
  for (std::int32_t count : bins.counts) most = std::max(most, count);

  Axes axes;
  axes.title = QStringLiteral("Bootstrap ratios");
  axes.xLabel = QStringLiteral("Ratio of the partial areas (model / random)");
  axes.yLabel = QStringLiteral("Bootstrap passes");
  axes.xMin = low - margin;
  axes.xMax = high + margin;
  // Leaves some 8 % above the highest bar, rounded up to a whole count: 25 gives 27. Without bars
  // the axis still runs from 0 to 1.
  axes.yMax = most > 0 ? std::ceil(most * 1.08) : 1;
  axes.wholeY = true;
  if (summary.bootstrapPasses > 0) {
    const QString passes = FromStd(NumberText(summary.bootstrapPasses));
    axes.caption = Caption({QStringLiteral("%1 bootstrap passes").arg(passes),
                            QStringLiteral("2.5 % quantile %1").arg(Short(summary.lowQuantile)),
                            QStringLiteral("97.5 % quantile %1").arg(Short(summary.highQuantile)),
                            QStringLiteral("share of ratios \u2264 1: %1 (%2 of %3)")
                                .arg(Short(summary.pValue), FromStd(NumberText(summary.atMostOne)), passes)});
  } else {
    axes.caption = QStringLiteral("No bootstrap passes");
  }
  const qreal markWidth = MarkWidth(look);
  if (!bins.counts.empty()) axes.legend.push_back({QStringLiteral("bootstrap ratios"), Swatch::Bar, {}});
  axes.legend.push_back(
      {QStringLiteral("1: no better than random"), Swatch::Line, LinePen(kInk, look.line * 1.6, Qt::DashLine)});
  if (summary.firstRatio) {
    axes.legend.push_back(
        {QStringLiteral("pass 0: %1").arg(Short(*summary.firstRatio)), Swatch::Line, LinePen(kCurveColor, markWidth)});
  }
  if (summary.bootstrapPasses > 0) {
    axes.legend.push_back({QStringLiteral("2.5 % and 97.5 % quantiles"), Swatch::Line,
                           LinePen(kQuantileColor, look.line * 1.6, Qt::DotLine)});
  }

  return axes;
}

}  // namespace

PlotArea DrawRatioHistogram(QPainter& painter, const QRectF& frame, const RunRecord& record) {
  const Look look = LookFor(frame);
  const analysis::RatioSummary summary = analysis::Summarize(record);
  std::vector<double> bootstrap;
  // The first ratio is pass 0's and stays out of the bars. The size test also keeps begin() + 1
  // valid for an empty list.
  if (record.ratios.size() > 1) bootstrap.assign(record.ratios.begin() + 1, record.ratios.end());
  const RatioBins bins = BinRatios(bootstrap);

  const Axes axes = RatioAxes(summary, bins, look);
  const qreal markWidth = MarkWidth(look);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const PlotArea area = DrawAxes(painter, frame, axes, look);
  painter.setPen(LinePen(kInk, look.line * 0.6));
  painter.setBrush(kBarColor);
  for (std::size_t i = 0; i < bins.counts.size(); ++i) {
    // An empty bin would still leave its outline as a line on the axis.
    if (bins.counts[i] == 0) continue;
    const double left = bins.start + bins.width * static_cast<double>(i);
    // The corners are the top left at the bin's count and the bottom right at 0.
    painter.drawRect(QRectF(area.Map(left, bins.counts[i]), area.Map(left + bins.width, 0)));
  }
  auto vertical = [&](double x, const QPen& pen) {
    painter.setPen(pen);
    painter.drawLine(area.Map(x, area.yMin), area.Map(x, area.yMax));
  };
  if (summary.bootstrapPasses > 0) {
    const QPen quantilePen = LinePen(kQuantileColor, look.line * 1.6, Qt::DotLine);
    vertical(summary.lowQuantile, quantilePen);
    vertical(summary.highQuantile, quantilePen);
  }
  // The vertical lines come after the bars, or the bars would cover them.
  vertical(1, LinePen(kInk, look.line * 1.6, Qt::DashLine));
  if (summary.firstRatio && std::isfinite(*summary.firstRatio)) {
    vertical(*summary.firstRatio, LinePen(kCurveColor, markWidth));
  }
  painter.restore();
  return area;
}

void DrawRunPictures(QPainter& painter, const QRectF& frame, const RunRecord& record,
                     const std::vector<Curve>& bootstrapCurves) {
  painter.fillRect(frame, Qt::white);
  // Each half is a frame of its own to LookFor, and as both are equally large their text has the
  // same size. A frame of 1600 by 600 is drawn as two of 800 by 600.
  const qreal half = frame.width() / 2;
  DrawRocPicture(painter, QRectF(frame.left(), frame.top(), half, frame.height()), record, bootstrapCurves);
  DrawRatioHistogram(painter, QRectF(frame.left() + half, frame.top(), frame.width() - half, frame.height()), record);
}

QFont PictureFont(qreal pixels, bool bold) { return TextFont(pixels, bold); }

// Opens Ticks to other files for axes that are not counts. `high` must be above `low`, and `step`
// must not be null, as it is written on each call.
std::vector<double> PictureTicks(double low, double high, int most, double* step) {
  return Ticks(low, high, most, false, step);
}

// `step` is the one PictureTicks gave for the same axis, so that its labels all have the same
// number of decimals.
QString PictureTickText(double value, double step) { return TickText(value, step); }

void SaveRunPictures(const std::filesystem::path& path, const QSize& size, const RunRecord& record,
                     const std::vector<Curve>& bootstrapCurves, int dotsPerInch) {
  // The drawing function may hold references to the arguments, because SavePicture calls it before
  // returning.
  SavePicture(
      path, size, dotsPerInch, QStringLiteral("Tallyfold run"),
      QStringLiteral("ROC curve of pass 0 and the bootstrap ratios"),
      [&](QPainter& painter, const QRectF& frame) { DrawRunPictures(painter, frame, record, bootstrapCurves); });
}

}  // namespace tallyfold::plot
