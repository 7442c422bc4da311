#pragma once

// A plain count of a map's classes, to hold the map preparation to: every
// cell read at once through GDAL, the cells without a value dropped (the
// no-data value, NaN, either infinity), the classes sorted and their runs
// counted. It shares no code with the preparation, and is slow on purpose.

#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyfold::testing {

struct MapSpec {
  int width = 0;
  int height = 0;
  GDALDataType type = GDT_Float32;
  bool tiled = false;  // 256 x 256 tiles; else strips of one row
  std::optional<double> noData;
  std::vector<double> cells;  // row by row from the top
};

// North-up, cells of 1 from (0, height): the cell (col, row) spans
// [col, col + 1) x (height - row - 1, height - row].
inline void WriteMap(const std::filesystem::path& path, const MapSpec& spec) {
  GDALAllRegister();
  char** options = spec.tiled ? CSLSetNameValue(nullptr, "TILED", "YES") : CSLSetNameValue(nullptr, "BLOCKYSIZE", "1");
  if (spec.tiled) {
    options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
  }
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), spec.width, spec.height, 1, spec.type, options);
  CSLDestroy(options);
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  double transform[6] = {0, 1, 0, static_cast<double>(spec.height), 0, -1};
  GDALSetGeoTransform(dataset, transform);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (spec.noData) GDALSetRasterNoDataValue(band, *spec.noData);
  std::vector<double> cells = spec.cells;
  const CPLErr written = GDALRasterIO(band, GF_Write, 0, 0, spec.width, spec.height, cells.data(), spec.width,
                                      spec.height, GDT_Float64, 0, 0);
  GDALClose(dataset);
  if (written != CE_None) throw std::runtime_error("cannot write " + path.string());
}

// Every cell of band 1, as doubles (exact for every type up to 32-bit).
inline std::vector<double> ReadCells(const std::filesystem::path& path) {
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (dataset == nullptr) throw std::runtime_error("cannot open " + path.string());
  const int width = GDALGetRasterXSize(dataset);
  const int height = GDALGetRasterYSize(dataset);
  std::vector<double> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const CPLErr read = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, width, height, cells.data(), width,
                                   height, GDT_Float64, 0, 0);
  GDALClose(dataset);
  if (read != CE_None) throw std::runtime_error("cannot read " + path.string());
  return cells;
}

struct ClassRule {
  std::optional<int> decimals;
  std::optional<std::int32_t> bins;
};

struct ClassValue {
  std::int64_t classId;
  double from;
  double to;
};

struct PlainCount {
  std::string areas;      // the areas file's text
  std::string presences;  // the presences file's text
  std::vector<ClassValue> values;
  std::int64_t infinite = 0;
  bool empty = false;    // no cell with a value
  bool refused = false;  // a class beyond the 32-bit whole numbers
};

// `records`: the cell index under each record, in record order.
inline PlainCount CountPlainly(const std::vector<double>& cells, std::optional<double> noData, bool floating,
                               const ClassRule& rule, const std::vector<std::size_t>& records) {
  PlainCount count;
  const auto hasValue = [&](double v) { return std::isfinite(v) && !(noData && v == *noData); };
  std::vector<double> values;
  for (const double v : cells) {
    if (hasValue(v)) {
      values.push_back(v);
    } else if (std::isinf(v) && !(noData && v == *noData)) {
      ++count.infinite;
    }
  }
  if (values.empty()) {
    count.empty = true;
    return count;
  }
  std::sort(values.begin(), values.end());
  std::vector<double> distinct;
  for (const double v : values) {
    if (distinct.empty() || distinct.back() != v) distinct.push_back(v);
  }
  const double low = values.front();
  const double high = values.back();
  const double scale = rule.decimals ? std::pow(10.0, *rule.decimals) : 1;
  const auto classOf = [&](double v) -> std::int64_t {
    if (rule.decimals) {
      const double scaled = std::nearbyint(v * scale);
      return std::fabs(scaled) < 1e15 ? static_cast<std::int64_t>(scaled) : std::int64_t{1} << 50;
    }
    if (rule.bins) {
      if (high == low) return 1;
      const double bin = std::floor((v - low) / (high - low) * *rule.bins) + 1;
      return std::clamp<std::int64_t>(static_cast<std::int64_t>(bin), 1, *rule.bins);
    }
    if (!floating) return static_cast<std::int64_t>(v);
    return std::lower_bound(distinct.begin(), distinct.end(), v) - distinct.begin() + 1;
  };
  std::vector<std::int64_t> classes;
  classes.reserve(values.size());
  for (const double v : values) classes.push_back(classOf(v));
  std::sort(classes.begin(), classes.end());
  if (classes.front() < INT32_MIN || classes.back() > INT32_MAX) {
    count.refused = true;
    return count;
  }
  count.areas = "Class,Pixels\r\n";
  for (std::size_t i = 0; i < classes.size();) {
    std::size_t j = i;
    while (j < classes.size() && classes[j] == classes[i]) ++j;
    count.areas += std::to_string(classes[i]) + "," + std::to_string(j - i) + "\r\n";
    if (rule.decimals) {
      count.values.push_back({classes[i], (static_cast<double>(classes[i]) - 0.5) / scale,
                              (static_cast<double>(classes[i]) + 0.5) / scale});
    } else if (rule.bins) {
      const double width = (high - low) / *rule.bins;
      const auto c = static_cast<double>(classes[i]);
      count.values.push_back({classes[i], low + (c - 1) * width, classes[i] == *rule.bins ? high : low + c * width});
    }
    i = j;
  }
  if (!rule.decimals && !rule.bins) {
    for (const double v : distinct) count.values.push_back({classOf(v), v, v});
  }
  count.presences = "Id,Value\r\n";
  std::int64_t id = 0;
  for (const std::size_t cell : records) {
    if (hasValue(cells[cell]))
      count.presences += std::to_string(++id) + "," + std::to_string(classOf(cells[cell])) + "\r\n";
  }
  return count;
}

// What differs between the class values file's text and the plain count's
// values; empty when nothing does. Values written for a Float32 map are
// compared in that width.
inline std::string ClassValuesMismatch(const PlainCount& count, const std::string& text, bool float32) {
  const auto same = [&](double written, double expected) {
    return float32 ? static_cast<float>(written) == static_cast<float>(expected) : written == expected;
  };
  std::size_t at = text.find('\n');
  std::size_t row = 0;
  for (; at != std::string::npos && at + 1 < text.size(); ++row) {
    const std::size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, end - at - 1);
    at = end;
    if (row >= count.values.size()) return "more lines than classes: " + line;
    const ClassValue& v = count.values[row];
    char* next = nullptr;
    const long long classId = std::strtoll(line.c_str(), &next, 10);
    const double from = std::strtod(next + 1, &next);
    const double to = *next == ',' ? std::strtod(next + 1, &next) : from;
    if (classId != v.classId || !same(from, v.from) || !same(to, v.to)) {
      return "line " + std::to_string(row + 2) + " is " + line + ", the plain count's class " +
             std::to_string(v.classId) + " spans " + std::to_string(v.from) + " to " + std::to_string(v.to);
    }
  }
  if (row != count.values.size())
    return std::to_string(row) + " lines for " + std::to_string(count.values.size()) + " classes";
  return {};
}

}  // namespace tallyfold::testing
