#include "maps/PrepareInputs.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "common/Error.h"
#include "maps/CellCounter.h"
#include "maps/MapRaster.h"

namespace tallyfold::maps {

namespace {

constexpr std::int64_t kClassMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kClassMin = std::numeric_limits<std::int32_t>::min();

// Unsigned keys in the order of the cell values, so that a radix sort of keys
// sorts values. -0 and +0 are one value.
template <typename Cell>
struct KeyOf;

template <>
struct KeyOf<float> {
  using Key = std::uint32_t;
  static Key Of(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value == 0 ? 0.0f : value);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  }
  static double Value(Key key) {
    const std::uint32_t bits = (key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key;
    return std::bit_cast<float>(bits);
  }
};

template <>
struct KeyOf<double> {
  using Key = std::uint64_t;
  static constexpr Key kSign = Key{1} << 63;
  static Key Of(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
    return (bits & kSign) ? ~bits : bits | kSign;
  }
  static double Value(Key key) { return std::bit_cast<double>((key & kSign) ? key & ~kSign : ~key); }
};

template <>
struct KeyOf<std::int64_t> {
  using Key = std::uint64_t;
  static constexpr Key kSign = Key{1} << 63;
  static Key Of(std::int64_t value) { return static_cast<Key>(value) ^ kSign; }
  static std::int64_t Whole(Key key) { return static_cast<std::int64_t>(key ^ kSign); }
  static double Value(Key key) { return static_cast<double>(Whole(key)); }
};

// Where each record lies on the map; none when it is off the map.
struct Placement {
  std::optional<MapCell> cell;
  std::string reason;  // why it has no cell
};

std::vector<Placement> Place(const MapRaster& raster, const PrepareOptions& options,
                             const std::vector<OccurrenceRecord>& records) {
  std::vector<double> x(records.size());
  std::vector<double> y(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    x[i] = records[i].x;
    y[i] = records[i].y;
  }
  std::vector<int> transformed(records.size(), 1);
  if (options.occurrencesCrs) {
    if (raster.ReferenceWkt().empty()) {
      throw Error("The map " + raster.Path(),
                  "it names no reference system, so records in " + *options.occurrencesCrs + " cannot be placed on it");
    }
    CPLPushErrorHandler(CPLQuietErrorHandler);
    struct PopHandler {
      ~PopHandler() { CPLPopErrorHandler(); }
    } pop;
    using Reference = std::unique_ptr<void, decltype(&OSRDestroySpatialReference)>;
    Reference from(OSRNewSpatialReference(nullptr), &OSRDestroySpatialReference);
    Reference to(OSRNewSpatialReference(raster.ReferenceWkt().c_str()), &OSRDestroySpatialReference);
    CPLErrorReset();
    if (OSRSetFromUserInput(from.get(), options.occurrencesCrs->c_str()) != OGRERR_NONE) {
      throw Error("--occurrences-crs " + *options.occurrencesCrs, "GDAL knows no reference system by that name");
    }
    // Longitude before latitude, as the records' x and y columns hold them.
    OSRSetAxisMappingStrategy(from.get(), OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to.get(), OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<void, decltype(&OCTDestroyCoordinateTransformation)> transform(
        OCTNewCoordinateTransformation(from.get(), to.get()), &OCTDestroyCoordinateTransformation);
    if (!transform) {
      const char* why = CPLGetLastErrorMsg();
      throw Error("Cannot transform records from " + *options.occurrencesCrs + " to the map's reference system",
                  why != nullptr && *why != '\0' ? why : "GDAL gave no reason");
    }
    if (!records.empty()) {
      OCTTransformEx(transform.get(), static_cast<int>(records.size()), x.data(), y.data(), nullptr,
                     transformed.data());
    }
  }
  std::vector<Placement> placements(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!transformed[i]) {
      placements[i].reason = "cannot be transformed to the map's reference system";
      continue;
    }
    placements[i].cell = raster.CellAt(x[i], y[i]);
    if (!placements[i].cell) placements[i].reason = "outside the map";
  }
  return placements;
}

template <typename Cell>
struct Scanned {
  DistinctCounts<typename KeyOf<Cell>::Key> counts;
  std::vector<std::optional<typename KeyOf<Cell>::Key>> recordKeys;  // none: a cell without a value
};

// One pass over the map: the cells of every value, and the value under every
// placed record.
template <typename Cell>
Scanned<Cell> Scan(const MapRaster& raster, const std::vector<Placement>& placements, const MapProgress& progress) {
  using Keys = KeyOf<Cell>;
  Cell noData{};
  bool hasNoData = false;
  if constexpr (std::is_same_v<Cell, std::int64_t>) {
    if (raster.WholeNoData()) {
      noData = *raster.WholeNoData();
      hasNoData = true;
    }
  } else {
    if (raster.NoData() && !std::isnan(*raster.NoData())) {
      noData = static_cast<Cell>(*raster.NoData());
      hasNoData = true;
    }
  }
  const auto hasValue = [&](Cell value) {
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      return !(hasNoData && value == noData);
    } else {
      return !std::isnan(value) && !(hasNoData && value == noData);
    }
  };

  // Placed records by row, then column, to pick their cells from each window.
  std::vector<std::size_t> byCell;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (placements[i].cell) byCell.push_back(i);
  }
  std::sort(byCell.begin(), byCell.end(), [&](std::size_t a, std::size_t b) {
    const MapCell& ca = *placements[a].cell;
    const MapCell& cb = *placements[b].cell;
    return std::pair(ca.row, ca.col) < std::pair(cb.row, cb.col);
  });

  Scanned<Cell> scanned;
  scanned.recordKeys.resize(placements.size());
  CellCounter<typename Keys::Key> counter;
  std::vector<Cell> cells;
  const double height = static_cast<double>(raster.Height());
  for (const MapWindow& window : raster.Windows()) {
    raster.Read(window, cells);
    for (const Cell value : cells) {
      if (hasValue(value)) counter.Add(Keys::Of(value));
    }
    auto first = std::lower_bound(byCell.begin(), byCell.end(), window.row,
                                  [&](std::size_t i, std::int64_t row) { return placements[i].cell->row < row; });
    for (; first != byCell.end() && placements[*first].cell->row < window.row + window.height; ++first) {
      const MapCell& cell = *placements[*first].cell;
      if (cell.col < window.col || cell.col >= window.col + window.width) continue;
      const Cell value = cells[static_cast<std::size_t>((cell.row - window.row) * window.width + cell.col - window.col)];
      if (hasValue(value)) scanned.recordKeys[*first] = Keys::Of(value);
    }
    if (progress) progress(static_cast<double>(window.row + window.height) / height);
  }
  scanned.counts = counter.Finish();
  return scanned;
}

std::string ValueText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The class of the index-th distinct value, by the options' rule.
template <typename Cell>
class ClassRule {
 public:
  using Keys = KeyOf<Cell>;
  using Key = typename Keys::Key;

  ClassRule(const PrepareOptions& options, const DistinctCounts<Key>& counts, const std::string& model)
      : options_(options), counts_(counts), model_(model) {
    if (options.bins) {
      lowest_ = Keys::Value(counts.keys.front());
      highest_ = Keys::Value(counts.keys.back());
      if (!std::isfinite(lowest_) || !std::isfinite(highest_)) {
        throw Error("The map " + model, "--bins needs finite values, and the map holds " +
                                            ValueText(std::isfinite(lowest_) ? highest_ : lowest_));
      }
    } else if (options.decimals) {
      scale_ = std::pow(10.0, *options.decimals);
    } else if constexpr (!std::is_same_v<Cell, std::int64_t>) {
      if (static_cast<std::int64_t>(counts.keys.size()) > kClassMax) {
        throw Error("The map " + model, "it has " + std::to_string(counts.keys.size()) +
                                            " distinct values, more than 32-bit classes can rank; use --decimals or --bins");
      }
    }
  }

  std::int32_t operator()(std::size_t index) const {
    const Key key = counts_.keys[index];
    if (options_.bins) {
      if (highest_ == lowest_) return 1;
      const double bins = *options_.bins;
      const double bin = std::floor((Keys::Value(key) - lowest_) / (highest_ - lowest_) * bins);
      return static_cast<std::int32_t>(std::clamp(bin + 1, 1.0, bins));
    }
    if (options_.decimals) {
      const double scaled = std::nearbyint(Keys::Value(key) * scale_);
      if (!(scaled >= static_cast<double>(kClassMin) && scaled <= static_cast<double>(kClassMax))) {
        throw Error("The map " + model_, "its value " + ValueText(Keys::Value(key)) + " with --decimals " +
                                             std::to_string(*options_.decimals) +
                                             " gives a class outside the 32-bit whole-number range; use fewer decimals");
      }
      return static_cast<std::int32_t>(scaled);
    }
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      const std::int64_t value = Keys::Whole(key);
      if (value < kClassMin || value > kClassMax) {
        throw Error("The map " + model_, "its value " + std::to_string(value) +
                                             " does not fit a 32-bit whole-number class; use --bins");
      }
      return static_cast<std::int32_t>(value);
    } else {
      return static_cast<std::int32_t>(index + 1);
    }
  }

 private:
  const PrepareOptions& options_;
  const DistinctCounts<Key>& counts_;
  const std::string& model_;
  double lowest_ = 0;
  double highest_ = 0;
  double scale_ = 1;
};

template <typename Cell>
void Classify(const MapRaster& raster, const PrepareOptions& options, const Occurrences& occurrences,
              const std::vector<Placement>& placements, const MapProgress& progress, Preparation& preparation) {
  using Keys = KeyOf<Cell>;
  Scanned<Cell> scanned = Scan<Cell>(raster, placements, progress);
  const auto& counts = scanned.counts;
  if (counts.keys.empty()) throw Error("The map " + raster.Path(), "it has no cell with a value");
  const ClassRule<Cell> classOf(options, counts, raster.Path());
  preparation.float32 = std::is_same_v<Cell, float>;
  preparation.singleValues = !options.bins && !options.decimals;

  auto& areas = preparation.tables.areas;
  areas.reserve(options.bins || options.decimals ? 0 : counts.keys.size());
  if (options.classValues) preparation.classValues.reserve(areas.capacity());
  for (std::size_t i = 0; i < counts.keys.size(); ++i) {
    const std::int32_t classId = classOf(i);
    const double value = Keys::Value(counts.keys[i]);
    if (areas.empty() || areas.back().oldClassId != classId) {
      areas.push_back({classId, 0});
      if (options.classValues) preparation.classValues.push_back({classId, value, value});
    }
    areas.back().noOfPixel += static_cast<double>(counts.Count(i));
    if (options.classValues) preparation.classValues.back().highest = value;
  }

  std::unordered_map<std::int64_t, std::int64_t> firstInCell;  // cell -> line of its first record
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const OccurrenceRecord& record = occurrences.records[i];
    const auto leaveOut = [&](std::string reason) {
      preparation.leftOut.push_back({record.line, record.xText, record.yText, std::move(reason)});
    };
    if (!placements[i].cell) {
      ++preparation.offMap;
      leaveOut(placements[i].reason);
      continue;
    }
    const auto& key = scanned.recordKeys[i];
    if (!key) {
      ++preparation.offMap;
      leaveOut("on a cell without a value");
      continue;
    }
    if (options.onePerCell) {
      const MapCell& cell = *placements[i].cell;
      const auto [first, isNew] = firstInCell.emplace(cell.row * raster.Width() + cell.col, record.line);
      if (!isNew) {
        ++preparation.sharedCell;
        leaveOut("shares its cell with line " + std::to_string(first->second));
        continue;
      }
    }
    const auto index = static_cast<std::size_t>(
        std::lower_bound(counts.keys.begin(), counts.keys.end(), *key) - counts.keys.begin());
    const auto pointId = static_cast<std::int32_t>(preparation.tables.presences.size() + 1);
    preparation.tables.presences.push_back({pointId, classOf(index)});
  }
}

}  // namespace

Preparation PrepareInputs(const PrepareOptions& options, const MapProgress& progress) {
  if (options.decimals && options.bins) throw Error("--decimals and --bins cannot be used together");
  if (options.bins && *options.bins < 1) throw Error("--bins needs at least 1 bin");
  if (options.decimals && (*options.decimals < 0 || *options.decimals > 15)) {
    throw Error("--decimals needs a whole number from 0 to 15");
  }
  const MapRaster raster(options.model, options.band);
  const Occurrences occurrences = ReadOccurrences(options.occurrences, options.columns);
  if (occurrences.records.size() > static_cast<std::size_t>(kClassMax)) {
    throw Error("The occurrence records " + options.occurrences, "more records than 32-bit point numbers can count");
  }
  const std::vector<Placement> placements = Place(raster, options, occurrences.records);

  Preparation preparation;
  preparation.records = occurrences.Total();
  preparation.skipped = static_cast<std::int64_t>(occurrences.skipped.size());
  switch (raster.Type()) {
    case CellType::Whole:
      Classify<std::int64_t>(raster, options, occurrences, placements, progress, preparation);
      break;
    case CellType::Float32:
      Classify<float>(raster, options, occurrences, placements, progress, preparation);
      break;
    case CellType::Float64:
      Classify<double>(raster, options, occurrences, placements, progress, preparation);
      break;
  }
  for (const BadRecord& bad : occurrences.skipped) {
    preparation.leftOut.push_back({bad.line, bad.xText, bad.yText, bad.reason});
  }
  std::stable_sort(preparation.leftOut.begin(), preparation.leftOut.end(),
                   [](const LeftOutRecord& a, const LeftOutRecord& b) { return a.line < b.line; });
  return preparation;
}

}  // namespace tallyfold::maps
