/*
 * Turns a RasterSpec into a single-band GeoTIFF on disk and, separately, converts coordinate lists
 * between reference systems in place. The writer sets georeferencing and the no-data value before
 * the cells, then closes the dataset. The two helpers share no state; a failed create or write
 * throws, while a failed conversion returns false.
 */
#pragma once

// Small rasters for tests, written through GDAL.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyfold::testing {

// With the default transform, a 3 by 2 raster spans x from 0 to 3 and y from 0 down to -2.
struct RasterSpec {
  int width;
  int height;
  GDALDataType type;
  // Must hold at least width * height values, since the write reads that many unchecked.
  std::vector<double> cells;  // row by row from the top
  std::optional<double> noData;
  // Top-left corner and cell size; rows go down (north-up).
  std::array<double, 6> transform = {0, 1, 0, 0, 0, -1};
  int epsg = 0;  // 0: no reference system
};

inline void WriteGeoTiff(const std::filesystem::path& path, const RasterSpec& spec) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH dataset = GDALCreate(driver, path.c_str(), spec.width, spec.height, 1, spec.type, nullptr);
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  std::array<double, 6> transform = spec.transform;
  GDALSetGeoTransform(dataset, transform.data());
  if (spec.epsg != 0) {
    OGRSpatialReferenceH reference = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(reference, spec.epsg);
    GDALSetSpatialRef(dataset, reference);
    OSRDestroySpatialReference(reference);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (spec.noData) GDALSetRasterNoDataValue(band, *spec.noData);
  std::vector<double> cells = spec.cells;
  // The buffer is Float64 whatever the band type, so GDAL converts: in a Byte band 300 is stored
  // as 255.
  if (GDALRasterIO(band, GF_Write, 0, 0, spec.width, spec.height, cells.data(), spec.width, spec.height, GDT_Float64, 0,
                   0) != CE_None) {
    throw std::runtime_error("cannot write " + path.string());
  }
  // Closing flushes cached blocks, so the file is complete only after this.
  GDALClose(dataset);
}

// Points from the reference system EPSG:`from` into EPSG:`to`, x (the
// longitude) first; false when GDAL cannot convert them.
inline bool TransformPoints(int from, int to, std::vector<double>& x, std::vector<double>& y) {
  OGRSpatialReferenceH source = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(source, from);
  OSRImportFromEPSG(target, to);
  // Without this, EPSG:4326 would follow its official order and take x as latitude.
  OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, target);
  // The size check comes before the call, which reads x.size() entries from both vectors and
  // overwrites them.
  const bool done = transform != nullptr && x.size() == y.size() &&
                    OCTTransform(transform, static_cast<int>(x.size()), x.data(), y.data(), nullptr) != 0;
  if (transform != nullptr) OCTDestroyCoordinateTransformation(transform);
  OSRDestroySpatialReference(source);
  OSRDestroySpatialReference(target);
  return done;
}

}  // namespace tallyfold::testing
