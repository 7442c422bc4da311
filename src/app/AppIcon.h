#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace tallyfold::app {

// The windows' icon: a curve rising over the diagonal with the partial area
// above the floor shaded, drawn at each size so it stays sharp.
QIcon AppIcon();

// Paints the icon into the square from (0, 0) to (size, size) of `painter`'s
// device: the one drawing behind the window's icon and the icon files.
void PaintAppIcon(QPainter& painter, qreal size);

// The icon as a `size` by `size` image with a transparent background.
QImage AppIconImage(int size);

}  // namespace tallyfold::app
