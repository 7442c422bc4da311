#pragma once

// Fonts and colours shared by the two windows.

#include <QFont>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

namespace tallyfold::app {

// The windows ask for "MS Sans Serif"; where it is missing, Qt falls back to
// the desktop's sans-serif at the same size and weight.
inline constexpr const char* kWindowFontFamily = "MS Sans Serif";
// The windows' own font, for controls that ask for none.
inline constexpr qreal kWindowFontPoints = 8.0;

QFont WindowFont(qreal points, bool bold = false, bool italic = false);

// Text of the given colour; the rest of the palette stays the desktop's.
void SetTextColor(QWidget* widget, const QColor& color);

// A label as the windows use it: plain text from the top left, wrapped at
// its width. "\r" in `text` starts a new line.
void SetLabelText(QLabel* label, const QString& text);

// A fallback font may be wider than the one the windows were drawn for. When
// the label's wrapped text does not fit its place, the label first grows
// into `room` (its widest and tallest extent from the same top left corner),
// and only then is its font made smaller, step by step, until the text fits.
void FitLabelText(QLabel* label, const QSize& room);

}  // namespace tallyfold::app
