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

// `wanted` when it can draw `glyph`, otherwise the windows' own font at the
// same size and weight. A symbol-encoded font (such as the URW "Standard
// Symbols PS" that "Symbol" resolves to where Ghostscript's fonts are
// installed) has no U+2026, and Qt then draws nothing at all.
QFont FontWithGlyph(const QFont& wanted, char32_t glyph);

// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double ContrastRatio(const QColor& first, const QColor& second);

// `wanted` where it stands out from `background` (a contrast of 4.5:1 or
// more); otherwise `wanted` mixed with white on a dark background, or with
// black on a light one, just far enough to reach that contrast.
QColor ReadableColor(const QColor& wanted, const QColor& background);

// Text of the given colour; the rest of the palette stays the desktop's.
void SetTextColor(QWidget* widget, const QColor& color);

// Text of the given colour where it is readable on the widget's background,
// a lighter or darker shade of it where not (a dark desktop palette).
void SetReadableTextColor(QWidget* widget, const QColor& color);

// A label as the windows use it: plain text from the top left, wrapped at
// its width. "\r" in `text` starts a new line.
void SetLabelText(QLabel* label, const QString& text);

// A fallback font may be wider than the one the windows were drawn for. When
// the label's wrapped text does not fit its place, the label first grows
// into `room` (its widest and tallest extent from the same top left corner),
// and only then is its font made smaller, step by step, until the text fits.
void FitLabelText(QLabel* label, const QSize& room);

}  // namespace tallyfold::app
