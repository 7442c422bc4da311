#pragma once

// The two pictures of a finished run, drawn from its record with QPainter
// alone (no widgets), so the window and the batch program draw the same:
//
// - the ROC curve of pass 0 (x: share of the map area, y: sensitivity) with
//   the random diagonal, the sensitivity floor, the crossing point and the
//   partial areas from the crossing out to the end of the curve;
// - the histogram of the bootstrap ratios with the line at 1, pass 0's ratio
//   and the 2.5 % and 97.5 % quantiles.
//
// Colours are Okabe and Ito's, safe for colour-blind readers; every line
// also has its own dash pattern and every area its own texture, so a grey
// print keeps them apart. Text is a fixed share of the frame's height (of
// its width when narrow) and every item is laid out inside it, so a picture
// of 3300 x 1500 reads as one of 1600 x 700, and nothing is cut off from
// 600 x 400 up.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include "analysis/PartialAreaResult.h"
#include "plot/PictureFile.h"

class QPainter;

namespace tallyfold::analysis {
struct RunRecord;
}

namespace tallyfold::plot {

using Curve = std::vector<analysis::Point>;

inline constexpr QColor kCurveColor{0x00, 0x72, 0xB2};      // blue
inline constexpr QColor kDiagonalColor{0xD5, 0x5E, 0x00};   // vermillion
inline constexpr QColor kFloorColor{0x00, 0x9E, 0x73};      // bluish green
inline constexpr QColor kModelAreaColor{0xC4, 0xE5, 0xF7};  // sky blue, lightened
inline constexpr QColor kBarColor{0xE6, 0x9F, 0x00};        // orange
inline constexpr QColor kQuantileColor{0xD5, 0x5E, 0x00};   // vermillion
inline constexpr QSize kDefaultPictureSize{1600, 700};
// A pixel of the picture is a pixel on a usual screen.
inline constexpr int kDefaultDotsPerInch = 96;
// More bootstrap curves than this only darken the picture and swell an SVG.
inline constexpr std::size_t kMostBootstrapCurves = 1000;

// Where a drawn picture put its data: the axes' rectangle in painter
// coordinates and the ranges of x and y it spans.
struct PlotArea {
  QRectF rect;
  double xMin = 0;
  double xMax = 1;
  double yMin = 0;
  double yMax = 1;
  QPointF Map(double x, double y) const;
};

// The ROC picture inside `frame`. `bootstrapCurves`, when given, are drawn as
// thin translucent lines under pass 0's curve: the partial curves of the
// first bootstrap passes, read back from the coordinates file.
PlotArea DrawRocPicture(QPainter& painter, const QRectF& frame, const analysis::RunRecord& record,
                        const std::vector<Curve>& bootstrapCurves = {});

// The histogram of the ratios of passes 1 and up inside `frame`.
PlotArea DrawRatioHistogram(QPainter& painter, const QRectF& frame, const analysis::RunRecord& record);

// Both on a white ground, side by side: the ROC picture on the left.
void DrawRunPictures(QPainter& painter, const QRectF& frame, const analysis::RunRecord& record,
                     const std::vector<Curve>& bootstrapCurves = {});

// Writes both pictures to a new file at `path` as SavePicture does
// (plot/PictureFile.h), in the format its ending names. The file is created exclusively: an existing file or link is
// never written through. `dotsPerInch` is written into a PNG and gives an SVG its physical size. Throws Error naming
// the file on any failure, after removing what it had begun to write.
void SaveRunPictures(const std::filesystem::path& path, const QSize& size, const analysis::RunRecord& record,
                     const std::vector<Curve>& bootstrapCurves = {}, int dotsPerInch = kDefaultDotsPerInch);

// For the other pictures drawn here, so that they look alike: the text font
// at a size in pixels, round tick values from `low` to `high` (at most `most`,
// `step` set to their spacing) and their text.
QFont PictureFont(qreal pixels, bool bold = false);
std::vector<double> PictureTicks(double low, double high, int most, double* step);
QString PictureTickText(double value, double step);

}  // namespace tallyfold::plot
