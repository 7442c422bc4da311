// The picture module's entries for the programs, loaded on first use.

#include <exception>
#include <mutex>

#include "common/LoadModule.h"
#include "plot/PictureModule.h"

namespace tallyfold::plot {

namespace {

const PictureEntries& Entries() {
  // The module stays loaded for the rest of the program.
  static std::once_flag once;
  static const PictureEntries* entries = nullptr;
  static std::exception_ptr loadFailure;
  // Threads that arrive during the first load wait here. The exception is caught inside because
  // one that left call_once would leave the flag unset, and the next call would load again; kept,
  // the first failure is final and is rethrown to each caller.
  std::call_once(once, [] {
    try {
      const auto entryPoint = reinterpret_cast<PictureEntryPoint>(LoadModuleEntry(
          TALLYFOLD_PICTURE_MODULE_NAME, kPictureEntryName, "Pictures cannot be drawn", "picture module"));
      entries = entryPoint();
    } catch (...) {
      loadFailure = std::current_exception();
    }
  });
  if (loadFailure) std::rethrow_exception(loadFailure);
  return *entries;
}

void Rethrow(const std::exception_ptr& failure) {
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

bool IsPictureFile(const std::filesystem::path& path) { return Entries().isPictureFile(path); }

std::size_t MostBootstrapCurves() { return Entries().mostBootstrapCurves; }

void WriteRunPictures(const RunPicturesRequest& request) {
  std::exception_ptr failure;
  // The module reports a failure through the pointer, and it is thrown only here, on the program's
  // side.
  Entries().saveRunPictures(request, &failure);
  Rethrow(failure);
}

void WriteSummaryPicture(const SummaryPictureRequest& request) {
  std::exception_ptr failure;
  Entries().saveSummaryPicture(request, &failure);
  Rethrow(failure);
}

OffscreenGui::OffscreenGui() {
  std::exception_ptr failure;
  gui_ = Entries().openGui(&failure);
  Rethrow(failure);
}

OffscreenGui::~OffscreenGui() {
  // The pointer is null when the program already had an application, which is not ours to end.
  if (gui_ != nullptr) Entries().closeGui(gui_);
}

}  // namespace tallyfold::plot
