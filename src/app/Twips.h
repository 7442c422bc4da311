#pragma once

// The windows are laid out in twips (1/1440 inch): 15 twips make one pixel at
// 96 dots per inch, and more on a screen whose logical resolution is higher.

#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace tallyfold::app {

inline int TwipsToPixels(int twips, qreal logicalDpi) { return qRound(twips * logicalDpi / 1440.0); }

struct TwipsRect {
  int left;
  int top;
  int width;
  int height;
};

inline QRect ToPixels(const TwipsRect& rect, qreal logicalDpi) {
  return QRect(TwipsToPixels(rect.left, logicalDpi), TwipsToPixels(rect.top, logicalDpi),
               TwipsToPixels(rect.width, logicalDpi), TwipsToPixels(rect.height, logicalDpi));
}

inline QSize ToPixels(int widthTwips, int heightTwips, qreal logicalDpi) {
  return QSize(TwipsToPixels(widthTwips, logicalDpi), TwipsToPixels(heightTwips, logicalDpi));
}

}  // namespace tallyfold::app
