#pragma once

#include <memory>

class QGuiApplication;

namespace tallyfold::batch {

// Drawing needs a GUI application for its fonts; the offscreen platform
// draws without a display. Made only when a picture is asked for; when an
// application exists already it is used as it is.
class OffscreenGui {
 public:
  OffscreenGui();
  OffscreenGui(const OffscreenGui&) = delete;
  OffscreenGui& operator=(const OffscreenGui&) = delete;
  ~OffscreenGui();

 private:
  int argc_ = 3;
  char program_[14] = "tallyfold-run";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {program_, option_, platform_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

}  // namespace tallyfold::batch
