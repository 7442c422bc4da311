#include "app/AppIcon.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tallyfold::app {

void PaintAppIcon(QPainter& painter, qreal size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);  // drawn on a 64 by 64 grid

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1f, 0x4e, 0x9c));
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

  // The plot square, its origin at the bottom left.
  const QRectF plot(12, 12, 40, 40);
  auto at = [&](qreal x, qreal y) {
    return QPointF(plot.left() + x * plot.width(), plot.bottom() - y * plot.height());
  };

  QPainterPath curve(at(0, 0));
  curve.cubicTo(at(0.02, 0.55), at(0.25, 0.9), at(1, 1));

  // The partial area: under the curve, right of where it reaches the floor.
  const qreal floorTop = at(0, 0.5).y();
  qreal crossing = plot.left();
  for (int step = 0; step <= 200; ++step) {
    const QPointF point = curve.pointAtPercent(step / 200.0);
    if (point.y() <= floorTop) {
      crossing = point.x();
      break;
    }
  }
  QPainterPath area = curve;
  area.lineTo(at(1, 0));
  area.closeSubpath();
  // Cut rather than clipped: the SVG device does not keep a clip.
  QPainterPath right;
  right.addRect(QRectF(QPointF(crossing, plot.top() - 4), plot.bottomRight()));
  painter.setBrush(QColor(0xff, 0xc8, 0x3d, 0xd0));
  painter.drawPath(area.intersected(right));

  QPen axis(QColor(0xe8, 0xee, 0xf8), 3);
  axis.setCapStyle(Qt::RoundCap);
  painter.setPen(axis);
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(at(0, 0), at(0, 1.05));
  painter.drawLine(at(0, 0), at(1.05, 0));

  QPen diagonal(QColor(0xe8, 0xee, 0xf8), 2, Qt::DashLine);
  painter.setPen(diagonal);
  painter.drawLine(at(0, 0), at(1, 1));

  QPen line(Qt::white, 4);
  line.setCapStyle(Qt::RoundCap);
  painter.setPen(line);
  painter.drawPath(curve);
  painter.restore();
}

QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PaintAppIcon(painter, size);
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

}  // namespace tallyfold::app
