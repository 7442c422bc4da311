#pragma once

// A picture drawn into a new file, SVG or PNG by the file name's ending.

#include <filesystem>
#include <functional>
#include <optional>

#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace tallyfold::plot {

enum class PictureFormat { Svg, Png };

// By the file name's ending, ".svg" or ".png" in any case; no value otherwise.
std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& path);

// Draws with `draw` (on a white ground, in a frame of `size`) into a new file
// at `path`. The file is created exclusively: an existing file or link is
// never written through. `dotsPerInch` is written into a PNG and gives an SVG
// its physical size. Throws Error naming the file on any failure, after
// removing what it had begun to write.
void SavePicture(const std::filesystem::path& path, const QSize& size, int dotsPerInch, const QString& title,
                 const QString& description, const std::function<void(QPainter& painter, const QRectF& frame)>& draw);

}  // namespace tallyfold::plot
