#pragma once

// Every message box of the program, the run's and the windows', goes through
// one presenter, so that widget tests can record the messages instead of
// waiting on a modal box.

#include <QString>

class QWidget;

namespace tallyfold::app {

// The caption of every message box.
inline constexpr const char* kAppTitle = "Partial ROC";

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // A modal box with one OK button and the program's title as caption;
  // returns when the user has closed it. `parent` may be null.
  virtual void Show(QWidget* parent, const QString& text);
  // A modal question with Yes and No buttons (No the default); true for Yes.
  virtual bool Ask(QWidget* parent, const QString& text);
};

}  // namespace tallyfold::app
