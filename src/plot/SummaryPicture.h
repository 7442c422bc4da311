#pragma once

// One picture of a many-model run: a row per model and threshold, pass 0's
// ratio as a dot and the bootstrap's 2.5 to 97.5 % interval as a line through
// it, against a line at 1 (no better than random). The names stay legible
// however many rows there are: the picture grows in height with them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QSize>

#include "plot/PictureModule.h"

namespace tallyfold::plot {

// The picture's size for `rows` rows at `width` pixels.
QSize SummaryPictureSize(std::size_t rows, int width = 1600);

// Writes the picture of `rows`, top to bottom, into a new file (.svg or
// .png). Throws Error naming the file on a failure.
void SaveSummaryPicture(const std::filesystem::path& path, const std::vector<SummaryRow>& rows, int dotsPerInch);

}  // namespace tallyfold::plot
