#pragma once

// The picture module: the Qt drawing code of this folder built as a library
// of its own and loaded on the first picture, so that the batch programs
// start without Qt's libraries (some 40 of them, 10 ms and more at every
// start). The window links the drawing code itself.
//
// The module hands out one table of entries; a failure comes back as an
// exception_ptr rather than thrown across the library boundary. To add a
// picture: a field at the end of PictureEntries, its function in
// PictureModule.cpp, its caller in LoadPictureModule.cpp.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/PartialAreaResult.h"

namespace tallyfold::analysis {
struct RunRecord;
}

namespace tallyfold::plot {

// The two pictures of a finished run, into a new file (see RunPictures.h).
struct RunPicturesRequest {
  std::filesystem::path path;
  int width = 0;  // 0: the default size
  int height = 0;
  int dotsPerInch = 0;  // 0: the default
  const analysis::RunRecord* record = nullptr;
  const std::vector<std::vector<analysis::Point>>* bootstrapCurves = nullptr;
};

// One row of the picture of a many-model run (see SummaryPicture.h).
struct SummaryRow {
  std::string label;  // the model's name, and its threshold when there are several
  std::optional<double> ratio;
  std::optional<double> low;
  std::optional<double> high;
};

struct SummaryPictureRequest {
  std::filesystem::path path;
  const std::vector<SummaryRow>* rows = nullptr;
  int dotsPerInch = 0;  // 0: the default
};

struct PictureEntries {
  // More bootstrap curves than this only darken the picture.
  std::size_t mostBootstrapCurves = 0;
  // Whether the name ends in .svg or .png, the formats the pictures are written in.
  bool (*isPictureFile)(const std::filesystem::path& path) = nullptr;
  // A GUI application for the fonts, on the offscreen platform, unless the
  // program has one; closeGui ends it.
  void* (*openGui)(std::exception_ptr* failure) = nullptr;
  void (*closeGui)(void* gui) = nullptr;
  void (*saveRunPictures)(const RunPicturesRequest& request, std::exception_ptr* failure) = nullptr;
  void (*saveSummaryPicture)(const SummaryPictureRequest& request, std::exception_ptr* failure) = nullptr;
};

using PictureEntryPoint = const PictureEntries* (*)();
inline constexpr const char* kPictureEntryName = "tallyfold_picture_entries";

// The programs' side: each loads the module on first use and throws Error
// naming it when it cannot be loaded.
bool IsPictureFile(const std::filesystem::path& path);
std::size_t MostBootstrapCurves();
void WriteRunPictures(const RunPicturesRequest& request);
void WriteSummaryPicture(const SummaryPictureRequest& request);

// The drawing's GUI application for as long as this lives.
class OffscreenGui {
 public:
  OffscreenGui();
  OffscreenGui(const OffscreenGui&) = delete;
  OffscreenGui& operator=(const OffscreenGui&) = delete;
  ~OffscreenGui();

 private:
  void* gui_ = nullptr;
};

}  // namespace tallyfold::plot
