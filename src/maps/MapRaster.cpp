/*
 * Opens one band of a raster through GDAL, takes what later calls need from it, and serves point
 * lookups and block-aligned reads. The constructor does the checking: it opens the dataset, picks
 * the band, settles the cell type and no-data value, and inverts the geotransform, throwing an
 * Error at the first step that fails. CellAt then works from the stored inverse alone, while
 * Windows plans rectangles for Read to fetch. The band handle belongs to the dataset, so it is
 * valid just as long as the dataset stays open.
 */
#include "maps/MapRaster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

#include "common/Error.h"

namespace tallyfold::maps {

namespace {

// GDAL's own report of the last failure, or `fallback` when it gave none.
std::string LastGdalMessage(const std::string& fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? std::string(message) : fallback;
}

// Keeps GDAL from printing to standard error while this lives: its failures
// become our messages instead.
class QuietGdal {
 public:
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears what an earlier call left behind, so that LastGdalMessage cannot report an old error
    // as the reason for a new failure.
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  // A copy would pop the handler a second time and unbalance GDAL's handler stack.
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

// Must run before the first open, since GDAL recognises no format until its drivers are
// registered. The once flag lets several rasters be constructed, on several threads too, with one
// registration.
void RegisterDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    // Every block is read once, so GDAL's block cache (by default a share of
    // the machine's memory) would only grow with the map; a user's own
    // GDAL_CACHEMAX is kept.
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) {
      // The minimum can lower the limit to 64 MiB but never raises it on a machine whose default
      // is already smaller.
      GDALSetCacheMax64(std::min<GIntBig>(GDALGetCacheMax64(), GIntBig{64} << 20));
    }
  });
}

// The type GDAL is told the buffer has; it converts cells to it while reading. Any other T falls
// through to Float64, so a new instantiation of Read needs its own branch here, or GDAL would
// write doubles into a buffer of another type.
template <typename T>
constexpr GDALDataType BufferType() {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return GDT_Int64;
  } else if constexpr (std::is_same_v<T, float>) {
    return GDT_Float32;
  } else {
    return GDT_Float64;
  }
}

}  // namespace

MapRaster::MapRaster(const std::string& path, int band) : path_(path) {
  RegisterDrivers();
  const QuietGdal quiet;
  dataset_.reset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset_) {
    // A GDAL path such as /vsizip/... or NETCDF:"f.nc":v is no file name.
    std::error_code ec;
    // The error code overload keeps a failing status query from throwing in place of the Error
    // below. A path with a colon skips this test and gets GDAL's message.
    if (!path.starts_with("/vsi") && path.find(':') == std::string::npos &&
        std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) {
      throw Error("Cannot open the map " + path, "it does not exist");
    }
    throw Error("Cannot open the map " + path, LastGdalMessage("GDAL cannot read it as a raster"));
  }
  const int bands = GDALGetRasterCount(dataset_.get());
  if (bands == 0) {
    // A netCDF or HDF file of several variables: each is a raster of its own.
    std::string names;
    if (char** subdatasets = GDALGetMetadata(dataset_.get(), "SUBDATASETS")) {
      for (int i = 0, shown = 0; subdatasets[i] != nullptr && shown < 3; ++i) {
        const std::string entry = subdatasets[i];
        // GDAL lists each subdataset as a pair, SUBDATASET_1_NAME=... and SUBDATASET_1_DESC=...;
        // the description is skipped. Cutting at the first '=' leaves the name that can be given
        // as a path. At most three are shown, to keep the message short.
        if (entry.find("_NAME=") == std::string::npos) continue;
        names += (shown++ == 0 ? "" : ", ") + entry.substr(entry.find('=') + 1);
      }
    }
    throw Error("The map " + path, names.empty() ? std::string("it has no band")
                                                 : "it holds no band of its own but several rasters; give one "
                                                   "of them as the map, such as " +
                                                       names);
  }
  if (band < 1 || band > bands) {
    throw Error("The map " + path, "it has " + std::to_string(bands) + " band" + (bands == 1 ? "" : "s") +
                                       ", so there is no band " + std::to_string(band));
  }
  band_ = GDALGetRasterBand(dataset_.get(), band);
  width_ = GDALGetRasterXSize(dataset_.get());
  height_ = GDALGetRasterYSize(dataset_.get());
  int blockX = 1;
  int blockY = 1;
  GDALGetBlockSize(band_, &blockX, &blockY);
  blockWidth_ = std::max(1, blockX);
  blockHeight_ = std::max(1, blockY);

  ReadCellType();

  if (const OGRSpatialReferenceH reference = GDALGetSpatialRef(dataset_.get())) {
    char* wkt = nullptr;
    // The text is allocated by GDAL, hence copied and released with CPLFree, on failure as well. A
    // failed export leaves the reference empty, as if the raster named none.
    if (OSRExportToWkt(reference, &wkt) == OGRERR_NONE && wkt != nullptr) wkt_ = wkt;
    CPLFree(wkt);
  }
  double transform[6];
  // The transform leads from pixel and line to map coordinates, and CellAt needs the opposite way.
  // A degenerate one, such as with a zero cell size, has no inverse and is refused here.
  if (GDALGetGeoTransform(dataset_.get(), transform) != CE_None || !GDALInvGeoTransform(transform, inverse_)) {
    throw Error("The map " + path, "it has no usable geotransform, so no map point can be placed on it");
  }
}

void MapRaster::DatasetCloser::operator()(void* dataset) const { GDALClose(dataset); }

MapRaster::~MapRaster() = default;

// The cell type and the no-data value of the band.
void MapRaster::ReadCellType() {
  const GDALDataType type = GDALGetRasterDataType(band_);
  cellBytes_ = std::max(1, GDALGetDataTypeSizeBytes(type));
  if (GDALDataTypeIsComplex(type)) {
    throw Error("The map " + path_, "its cells hold complex numbers, which cannot be suitability classes");
  }
  int hasNoData = 0;
  // The 64-bit types have no-data calls of their own because a double holds whole numbers exactly
  // only up to 2^53.
  if (type == GDT_Int64) {
    const std::int64_t value = GDALGetRasterNoDataValueAsInt64(band_, &hasNoData);
    if (hasNoData) wholeNoData_ = value;
  } else if (type == GDT_UInt64) {
    const std::uint64_t value = GDALGetRasterNoDataValueAsUInt64(band_, &hasNoData);
    if (hasNoData && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      wholeNoData_ = static_cast<std::int64_t>(value);
    }
  } else {
    const double value = GDALGetRasterNoDataValue(band_, &hasNoData);
    if (hasNoData) noData_ = value;
  }
  if (type == GDT_Float32) {
    type_ = CellType::Float32;
  } else if (type == GDT_Float64) {
    type_ = CellType::Float64;
  } else {
    type_ = CellType::Whole;
    // Cells are read as 64-bit whole numbers; a no-data value matches them
    // only when it is a whole number in that range.
    if (noData_ && std::isfinite(*noData_) && std::nearbyint(*noData_) == *noData_ && std::fabs(*noData_) < 9.2e18) {
      wholeNoData_ = static_cast<std::int64_t>(*noData_);
    }
    noData_.reset();
  }
}

std::optional<MapCell> MapRaster::CellAt(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Snaps to an edge before rounding down: 2.9999999999 is within 1e-9 of 3 and gives 3, while 2.5
  // gives 2. Likewise -0.0000000001 counts as 0 and stays on the map.
  const auto index = [](double fractional) {
    const double edge = std::nearbyint(fractional);
    return std::floor(std::fabs(fractional - edge) < 1e-9 ? edge : fractional);
  };
  const double col = index(inverse_[0] + inverse_[1] * x + inverse_[2] * y);
  const double row = index(inverse_[3] + inverse_[4] * x + inverse_[5] * y);
  // Tested as doubles before the casts, since casting a value out of range is undefined. The
  // negated form also turns away NaN, for which every comparison is false.
  if (!(col >= 0 && col < static_cast<double>(width_) && row >= 0 && row < static_cast<double>(height_))) {
    return std::nullopt;
  }
  return MapCell{static_cast<std::int64_t>(col), static_cast<std::int64_t>(row)};
}

std::int64_t MapRaster::CachedBytes() const {
  return std::min<std::int64_t>(GDALGetCacheMax64(), width_ * height_ * cellBytes_);
}

std::vector<MapWindow> MapRaster::Windows(std::int64_t cells) const {
  std::vector<MapWindow> windows;
  // One row of blocks may take up to four times `cells` before it is split. With the default of
  // 4,194,304, a map 10,000 wide in blocks 256 high has 2,560,000 cells a block row and gets
  // windows of 256 rows; with blocks one row high it gets 419 rows. At 100,000 wide, 256 high
  // blocks make 25,600,000 cells, over the 16,777,216 allowed, so single blocks are used.
  if (width_ * blockHeight_ <= 4 * cells) {
    // Whole rows of blocks, several at a time.
    const std::int64_t rows = blockHeight_ * std::max<std::int64_t>(1, cells / (width_ * blockHeight_));
    for (std::int64_t row = 0; row < height_; row += rows) {
      windows.push_back({0, row, width_, std::min(rows, height_ - row)});
    }
    return windows;
  }
  // A very wide map: one block at a time, so a window stays small.
  for (std::int64_t row = 0; row < height_; row += blockHeight_) {
    for (std::int64_t col = 0; col < width_; col += blockWidth_) {
      // Blocks at the right and bottom edges are cut to the map, because GDAL refuses a read that
      // reaches beyond the raster.
      windows.push_back({col, row, std::min(blockWidth_, width_ - col), std::min(blockHeight_, height_ - row)});
    }
  }
  return windows;
}

template <typename T>
void MapRaster::Read(const MapWindow& window, std::vector<T>& cells) const {
  // Resizing lets a caller pass the same vector for each window and reuse its memory. The buffer
  // has the window's own size, so GDAL does not resample, and the two zeros at the end of the call
  // mean tightly packed cells and rows.
  cells.resize(static_cast<std::size_t>(window.width * window.height));
  const QuietGdal quiet;
  const CPLErr result =
      GDALRasterIO(band_, GF_Read, static_cast<int>(window.col), static_cast<int>(window.row),
                   static_cast<int>(window.width), static_cast<int>(window.height), cells.data(),
                   static_cast<int>(window.width), static_cast<int>(window.height), BufferType<T>(), 0, 0);
  if (result != CE_None) {
    // Rows are counted from 1 in the message: a window at row 256 of height 256 is reported as
    // rows 257 to 512.
    throw Error("Cannot read the map " + path_ + " at rows " + std::to_string(window.row + 1) + " to " +
                    std::to_string(window.row + window.height),
                LastGdalMessage("GDAL gave no reason"));
  }
}

// The body of Read stays here, away from the header, so these are the cell types other sources can
// link against.
template void MapRaster::Read(const MapWindow&, std::vector<std::int64_t>&) const;
template void MapRaster::Read(const MapWindow&, std::vector<float>&) const;
template void MapRaster::Read(const MapWindow&, std::vector<double>&) const;

}  // namespace tallyfold::maps
