#pragma once

// A check box whose caption wraps at its width, as the window's labels do, so
// a caption wider than its place takes a second line instead of being cut.

#include <QCheckBox>

namespace tallyfold::app {

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

  // Keeps within `room` (its widest and tallest extent from the same top left
  // corner), growing taller when the wrapped caption needs it.
  void FitInto(const QSize& room);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRect CaptionRect() const;
};

}  // namespace tallyfold::app
