/*
 * Builds the citation window in its constructor, in two stages: the controls get their place, font
 * and colour, then the texts go in and the sizes are fitted to them. That order matters, because
 * the fitting measures the text and font each control holds by then. Afterwards only a palette
 * change alters anything, recolouring the two blue captions.
 */
#include "app/frmAck.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtMath>

#include "app/AppIcon.h"
#include "app/ReferenceDetails.h"
#include "app/Twips.h"
#include "app/WindowLook.h"
#include "common/Version.h"

namespace tallyfold::app {

namespace {
// A twip is 1/1440 inch, so at 96 dpi 15 twips make a pixel and the client area is 479 by 197
// pixels.
constexpr int kClientWidth = 7185;  // twips
constexpr int kClientHeight = 2955;
const QColor kBlue(0, 0, 255);
}  // namespace

// Qt::Window keeps this a window of its own even under a parent. The controls are its children and
// are deleted with it.
frmAck::frmAck(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmAck"));
  setWindowTitle(QStringLiteral("Reference Details"));
  setWindowIcon(AppIcon());
  setFont(WindowFont(kWindowFontPoints));
  const qreal dpi = screen()->logicalDotsPerInch();
  resize(ToPixels(kClientWidth, kClientHeight, dpi));

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(ToPixels({240, 120, 6735, 375}, dpi));
  Label1->setFont(WindowFont(13.5, /*bold=*/true));
  SetReadableTextColor(Label1, kBlue);
  SetLabelText(Label1, QStringLiteral("Refer this tool in the publication as given below."));

  Frame1 = new QGroupBox(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(ToPixels({600, 600, 5775, 1575}, dpi));
  Frame1->setFont(WindowFont(12, /*bold=*/true));
  SetReadableTextColor(Frame1, kBlue);

  // A child of Frame1, so its place counts from the frame's corner, not the window's.
  txtAck = new QPlainTextEdit(Frame1);
  txtAck->setObjectName(QStringLiteral("txtAck"));
  txtAck->setGeometry(ToPixels({240, 480, 5295, 735}, dpi));
  txtAck->setFont(WindowFont(9.75, /*bold=*/true, /*italic=*/true));
  SetTextColor(txtAck, Qt::black);
  txtAck->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txtAck->setReadOnly(true);
  // Read-only, yet a user must be able to select and copy the citation.
  txtAck->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setGeometry(ToPixels({2520, 2280, 1575, 495}, dpi));
  cmdOK->setFont(WindowFont(12, /*bold=*/true));
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

  lblNote = new QLabel(this);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->setGeometry(ToPixels({5040, 2280, 2055, 615}, dpi));
  SetLabelText(lblNote, QStringLiteral("Contact:"));

  // Load.
  txtAck->setPlainText(QString::fromUtf8(kCitation) + QString::fromUtf8(kVersion));
  SetLabelText(lblNote, QStringLiteral("Email:") + QLatin1Char('\r') + QString::fromUtf8(kContactAddress1) +
                            QLatin1Char('\r') + QString::fromUtf8(kContactAddress2));
  // The citation shows whole, without a scroll bar, where the frame has room.
  // The view keeps its margin above the text and twice below it.
  const int frame = txtAck->frameWidth();
  const int margin = qCeil(txtAck->document()->documentMargin());
  const QFontMetrics metrics(txtAck->font());
  // The width left for wrapping: frame and margin come off both sides, or lines would be counted
  // for a wider view than the text gets.
  const int textWidth = txtAck->width() - 2 * frame - 2 * margin;
  const int lines =
      metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, txtAck->toPlainText()).height() /
      metrics.lineSpacing();
  // The frame's height less the box's top and 120 twips kept free below: 975 twips, 65 pixels at
  // 96 dpi.
  const int room = TwipsToPixels(1575 - 480 - 120, dpi);
  // Never shorter than the 735 twips placed above, which stays below the room as std::clamp
  // requires. With 15 pixel lines, margin 4 and frame 1, three lines give 45 + 12 + 2 = 59 pixels;
  // five would give 89 and are held to 65, so the view scrolls.
  txtAck->resize(txtAck->width(),
                 std::clamp(lines * metrics.lineSpacing() + 3 * margin + 2 * frame, txtAck->height(), room));

  // Label1 may grow down to Frame1's top at 600, lblNote to the client area's right and bottom
  // edges.
  FitLabelText(Label1, ToPixels(kClientWidth - 240 - 120, 600 - 120, dpi));
  FitLabelText(lblNote, ToPixels(kClientWidth - 5040, kClientHeight - 2280, dpi));
}

void frmAck::changeEvent(QEvent* event) {
  // Both colours are worked out again from kBlue, not from the colour in use, so repeated switches
  // don't add up.
  if (event->type() == QEvent::PaletteChange) {  // the desktop went dark or light
    SetReadableTextColor(Label1, kBlue);
    SetReadableTextColor(Frame1, kBlue);
  }
  QWidget::changeEvent(event);
}

}  // namespace tallyfold::app
