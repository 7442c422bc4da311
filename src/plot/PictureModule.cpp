// The picture module's one exported function and the entries it hands out.

#include "plot/PictureModule.h"

#include <iostream>
#include <memory>

#include <QGuiApplication>
#include <QSize>

#include "plot/PictureFile.h"
#include "plot/RunPictures.h"
#include "plot/SummaryPicture.h"

namespace tallyfold::plot {

namespace {

// The offscreen platform draws without a display.
class Gui {
 public:
  Gui() {
    // The offscreen platform warns that it has no runtime folder, which it
    // does not need for drawing.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
          // Drops the messages with this prefix and passes the others on to standard error; the
          // handler is in place just while the application is constructed.
          if (!message.startsWith(QLatin1String("QStandardPaths:"))) std::cerr << message.toStdString() << "\n";
        });
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    qInstallMessageHandler(previous);
  }

 private:
  // QGuiApplication refers to argc and argv for as long as it lives, so both are members, declared
  // before `app_` and therefore destroyed after it.
  int argc_ = 3;
  char program_[14] = "tallyfold-run";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  char* argv_[4] = {program_, option_, platform_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

bool IsPictureFileEntry(const std::filesystem::path& path) { return PictureFormatOf(path).has_value(); }

// A null result means either that an application exists already or that opening failed; only
// `*failure` tells the two apart.
void* OpenGuiEntry(std::exception_ptr* failure) {
  // An application that exists already is used as it is.
  if (QCoreApplication::instance() != nullptr) return nullptr;
  try {
    return new Gui();
  } catch (...) {
    *failure = std::current_exception();
    return nullptr;
  }
}

// Deleting null does nothing, so the null from OpenGuiEntry may be passed back here.
void CloseGuiEntry(void* gui) { delete static_cast<Gui*>(gui); }

// `request.record` must not be null; null `bootstrapCurves` are replaced by an empty list.
void SaveRunPicturesEntry(const RunPicturesRequest& request, std::exception_ptr* failure) {
  try {
    static const std::vector<Curve> none;
    // The width decides for both: a height given with width 0 is ignored.
    const QSize size = request.width > 0 ? QSize(request.width, request.height) : kDefaultPictureSize;
    SaveRunPictures(request.path, size, *request.record,
                    request.bootstrapCurves != nullptr ? *request.bootstrapCurves : none,
                    request.dotsPerInch > 0 ? request.dotsPerInch : kDefaultDotsPerInch);
  } catch (...) {
    *failure = std::current_exception();
  }
}

// `request.rows` must not be null.
void SaveSummaryPictureEntry(const SummaryPictureRequest& request, std::exception_ptr* failure) {
  try {
    SaveSummaryPicture(request.path, *request.rows,
                       request.dotsPerInch > 0 ? request.dotsPerInch : kDefaultDotsPerInch);
  } catch (...) {
    *failure = std::current_exception();
  }
}

// Designated initializers must follow the order of the fields in PictureEntries.
const PictureEntries kEntries = {
    .mostBootstrapCurves = kMostBootstrapCurves,
    .isPictureFile = IsPictureFileEntry,
    .openGui = OpenGuiEntry,
    .closeGui = CloseGuiEntry,
    .saveRunPictures = SaveRunPicturesEntry,
    .saveSummaryPicture = SaveSummaryPictureEntry,
};

}  // namespace

}  // namespace tallyfold::plot

// C linkage keeps the symbol's name equal to kPictureEntryName, by which it can be looked up. The
// table lives in the module, so the pointer is good only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const tallyfold::plot::PictureEntries* tallyfold_picture_entries() {
  return &tallyfold::plot::kEntries;
}
