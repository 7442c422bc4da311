#pragma once

// One band of a raster that GDAL reads (GeoTIFF, ESRI ASCII grid, ERDAS .img,
// netCDF, ...), opened read-only: its size, cell type, no-data value,
// reference system, the cell a map point falls in, and its cells read a
// window at a time. GDAL's headers stay out of this one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyfold::maps {

// How cells are read: whole-number bands as 64-bit whole numbers, so that no
// value is clipped; floating bands in their own width.
enum class CellType { Whole, Float32, Float64 };

struct MapCell {
  std::int64_t col;
  std::int64_t row;
  bool operator==(const MapCell&) const = default;
};

// A rectangle of cells: columns [col, col + width), rows [row, row + height).
struct MapWindow {
  std::int64_t col;
  std::int64_t row;
  std::int64_t width;
  std::int64_t height;
};

class MapRaster {
 public:
  // Throws Error naming the file when it cannot be opened as a raster, has no
  // band `band` (counted from 1), or has complex cell values.
  MapRaster(const std::string& path, int band);
  ~MapRaster();
  MapRaster(const MapRaster&) = delete;
  MapRaster& operator=(const MapRaster&) = delete;

  const std::string& Path() const { return path_; }
  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }
  CellType Type() const { return type_; }
  // The band's no-data value; for a whole-number band only when it is a whole
  // number (any other value can match no cell).
  std::optional<double> NoData() const { return noData_; }
  std::optional<std::int64_t> WholeNoData() const { return wholeNoData_; }
  // The reference system as WKT; empty when the raster names none.
  const std::string& ReferenceWkt() const { return wkt_; }

  // The cell that holds the point (x, y) of the raster's reference system, by
  // its geotransform; none when the point is off the map. A point on the edge
  // between two cells belongs to the one with the higher column (row) number:
  // on a north-up map, the cell to its right (below). A point within a
  // billionth of a cell of an edge counts as on it, so that coordinates
  // written in decimal land where they are meant to despite rounding.
  std::optional<MapCell> CellAt(double x, double y) const;

  // The most GDAL's block cache holds of this map while it is read: the
  // cache's limit, or the whole map in its own cell type when that is less.
  std::int64_t CachedBytes() const;

  // Windows of whole blocks that cover the map once, top to bottom, each at
  // most about `cells` cells unless one block row is larger.
  std::vector<MapWindow> Windows(std::int64_t cells = std::int64_t{1} << 22) const;

  // Reads the window's cells, row by row, into `cells`. T is std::int64_t,
  // float or double. Throws Error naming the file when GDAL cannot read them.
  template <typename T>
  void Read(const MapWindow& window, std::vector<T>& cells) const;

 private:
  // Closes the dataset however the raster ends, a refusal in the
  // constructor included.
  struct DatasetCloser {
    void operator()(void* dataset) const;
  };

  void ReadCellType();

  std::string path_;
  std::unique_ptr<void, DatasetCloser> dataset_;  // GDALDatasetH
  void* band_ = nullptr;                          // GDALRasterBandH, the dataset's
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t blockWidth_ = 1;
  std::int64_t blockHeight_ = 1;
  std::int64_t cellBytes_ = 8;  // of the band's own type
  CellType type_ = CellType::Float64;
  std::optional<double> noData_;
  std::optional<std::int64_t> wholeNoData_;
  std::string wkt_;
  double inverse_[6] = {};  // map point -> fractional pixel and line
};

}  // namespace tallyfold::maps
