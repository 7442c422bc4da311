/*
 * Turns a raster map and a list of point records into class areas and presences.
 * PrepareInputsWithGdal checks the options, reads the records, has Place find each record's cell,
 * and then picks Classify by the cell type. The classifiers run the cells through Scan, which
 * counts unsigned keys that sort like the values and notes the key under each record; the counts
 * become areas, and PlaceRecords turns the record keys into presences or left-out entries.
 * MemoryNeed is passed along and filled in on the way, so that a failed allocation can be reported
 * with an estimate.
 */
#include "maps/PrepareInputs.h"

#include "maps/MapModule.h"

#include <cpl_error.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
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
  // A positive number gets its sign bit set and a negative one has all its bits flipped, which
  // reverses the order of negative magnitudes. So -2 (0xC0000000) gives 0x3FFFFFFF, -1
  // (0xBF800000) gives 0x407FFFFF, 0 gives 0x80000000 and 1 (0x3F800000) gives 0xBF800000, in
  // rising order.
  static Key Of(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value == 0 ? 0.0f : value);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  }
  // Undoes Of: a key with the top bit set came from a value of zero or more. A -0 comes back as
  // +0.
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
  // Flipping the sign bit shifts the signed range onto the unsigned one: the smallest number
  // becomes 0, -1 becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
  static Key Of(std::int64_t value) { return static_cast<Key>(value) ^ kSign; }
  static std::int64_t Whole(Key key) { return static_cast<std::int64_t>(key ^ kSign); }
  static double Value(Key key) { return static_cast<double>(Whole(key)); }
};

// Where each record lies on the map; none when it is off the map.
struct Placement {
  std::optional<MapCell> cell;
  std::string reason;  // why it has no cell
};

// The result has one entry per record, in the same order, and the later steps rely on that shared
// index. Coordinates are copied because the transformation overwrites them; the records keep those
// of the file.
std::vector<Placement> Place(const MapRaster& raster, const PrepareOptions& options,
                             const std::vector<OccurrenceRecord>& records) {
  std::vector<double> x(records.size());
  std::vector<double> y(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    x[i] = records[i].x;
    y[i] = records[i].y;
  }
  // Starts as all successes, so that without --occurrences-crs each record goes straight to
  // CellAt.
  std::vector<int> transformed(records.size(), 1);
  if (options.occurrencesCrs) {
    if (raster.ReferenceWkt().empty()) {
      throw Error("The map " + raster.Path(),
                  "it names no reference system, so records in " + *options.occurrencesCrs + " cannot be placed on it");
    }
    // Keeps GDAL from printing its own messages while it works. The struct below takes the handler
    // off again on each way out, a thrown Error included.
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
    // GDAL can otherwise follow the authority's axis order, which is latitude first for EPSG:4326;
    // both ends need the setting, or x and y would be swapped on one side.
    OSRSetAxisMappingStrategy(to.get(), OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<void, decltype(&OCTDestroyCoordinateTransformation)> transform(
        OCTNewCoordinateTransformation(from.get(), to.get()), &OCTDestroyCoordinateTransformation);
    if (!transform) {
      const char* why = CPLGetLastErrorMsg();
      throw Error("Cannot transform records from " + *options.occurrencesCrs + " to the map's reference system",
                  why != nullptr && *why != '\0' ? why : "GDAL gave no reason");
    }
    if (!records.empty()) {
      // Converts x and y in place and sets a flag for each point, so that one bad point costs only
      // its own record. The count fits an int because PrepareInputsWithGdal refuses more records
      // than that.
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

// Which cells hold a value: not the band's no-data value, not NaN, not
// infinite. An infinite value is no suitability: it is left out, and counted.
template <typename Cell>
class HasValue {
 public:
  explicit HasValue(const MapRaster& raster) {
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      if (raster.WholeNoData()) {
        noData_ = *raster.WholeNoData();
        hasNoData_ = true;
      }
    } else if (raster.NoData() && !std::isnan(*raster.NoData())) {
      // Converted to the cell type, because a float cell holding 0.1 does not equal the double
      // 0.1. A NaN no-data value is not kept: NaN equals nothing, and the finite check leaves
      // those cells out anyway.
      noData_ = static_cast<Cell>(*raster.NoData());
      hasNoData_ = true;
    }
  }
  bool operator()(Cell value) const {
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      return !(hasNoData_ && value == noData_);
    } else {
      return std::isfinite(value) && !(hasNoData_ && value == noData_);
    }
  }
  // A cell without a value for being infinite, not for being the no-data value.
  bool Infinite(Cell value) const {
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      return false;
    } else {
      return std::isinf(value) && !(hasNoData_ && value == noData_);
    }
  }

 private:
  Cell noData_{};
  bool hasNoData_ = false;
};

// What counting the map's values takes, as far as it is known: for the
// message when memory runs out.
struct MemoryNeed {
  std::size_t distinct = 0;
  bool bound = false;  // distinct is the number of cells, no count yet
  std::size_t bytes = 0;
  std::size_t resident = 0;  // of the program before the map is read
};

// What the program holds already, as the system counts it.
std::size_t ResidentBytes() {
  // statm gives sizes in pages, the total first and the resident part second. Both stay 0 when the
  // file cannot be read, and the estimate then leaves this share out.
  std::size_t pages = 0;
  std::size_t resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The classes made of `distinct` counts: the counts, a class row and the
// class values for each, and the areas file's lines formed a block at a time.
template <typename Key>
std::size_t TablesBytes(std::size_t distinct, bool classValues) {
  // Lines are held for a block at a time, not for all classes, so their share stops growing: with
  // 4 threads or fewer at 4 * 262144 = 1048576 lines. hardware_concurrency may return 0, which the
  // lower limit of 4 covers too.
  const std::size_t lines = std::min<std::size_t>(
      distinct, (std::size_t{1} << 18) * std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  return distinct * (sizeof(Key) + sizeof(std::uint32_t) + sizeof(AreaRow) + (classValues ? sizeof(ClassValues) : 0)) +
         lines * 34;
}

// The code std::thread reports when the system cannot start another thread; it is treated like
// memory running out.
bool OutOfThreads(const std::system_error& error) { return error.code() == std::errc::resource_unavailable_try_again; }

template <typename Key>
struct Scanned {
  // Filled last, when the counter finishes; the two vectors below are filled window by window and
  // indexed like the placements.
  DistinctCounts<Key> counts;
  std::vector<std::optional<Key>> recordKeys;  // none: off the map or a cell without a value
  std::vector<char> onInfinite;                // the record's cell is infinite
  std::int64_t infinite = 0;                   // cells of an infinite value
};

// The share of the progress a pass over the map stands for.
struct ProgressSpan {
  // A share of the whole run: 0 to 0.5 for the range pass of --bins, 0.5 to 1 for its counting
  // pass, and 0 to 1 where one pass is enough.
  double from = 0;
  double to = 1;
};

// Reads the windows into the counter and picks the records' keys.
template <typename Cell, typename Key, typename ToKey>
void ScanWindows(const MapRaster& raster, const std::vector<std::size_t>& byCell,
                 const std::vector<Placement>& placements, const MapProgress& progress, ProgressSpan span,
                 std::int64_t windowCells, CellCounter<Key>& counter, Scanned<Key>& scanned, ToKey toKey) {
  const HasValue<Cell> hasValue(raster);
  std::vector<Cell> cells;
  const auto height = static_cast<double>(raster.Height());
  for (const MapWindow& window : raster.Windows(windowCells)) {
    raster.Read(window, cells);
    for (const Cell value : cells) {
      if (hasValue(value)) {
        counter.Add(toKey(value));
      } else if (hasValue.Infinite(value)) {
        ++scanned.infinite;
      }
    }
    // byCell is sorted by row, so the search lands on the first record at or below the window's
    // top row, and the loop can stop at the first one past its bottom. Records in the right rows
    // but in columns outside the window are skipped.
    auto first = std::lower_bound(byCell.begin(), byCell.end(), window.row,
                                  [&](std::size_t i, std::int64_t row) { return placements[i].cell->row < row; });
    for (; first != byCell.end() && placements[*first].cell->row < window.row + window.height; ++first) {
      const MapCell& cell = *placements[*first].cell;
      if (cell.col < window.col || cell.col >= window.col + window.width) continue;
      // Cells lie row by row within the window: in one that starts at row 100, column 0 and is 50
      // wide, the cell at row 102, column 7 has index 2 * 50 + 7 = 107.
      const Cell value =
          cells[static_cast<std::size_t>((cell.row - window.row) * window.width + cell.col - window.col)];
      // A no-data or NaN cell sets neither mark, which PlaceRecords reports as a cell without a
      // value.
      if (hasValue(value)) scanned.recordKeys[*first] = toKey(value);
      if (hasValue.Infinite(value)) scanned.onInfinite[*first] = 1;
    }
    if (progress)
      progress(span.from + (span.to - span.from) * static_cast<double>(window.row + window.height) / height);
  }
  scanned.counts = counter.Finish();
}

// One pass over the map: the cells of every key, and the key under every
// placed record. `toKey` turns a cell value into its key.
template <typename Cell, typename Key, typename ToKey>
Scanned<Key> Scan(const MapRaster& raster, const std::vector<Placement>& placements, const CountSettings& settings,
                  bool classValues, const MapProgress& progress, ProgressSpan span, MemoryNeed& need, ToKey toKey) {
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

  Scanned<Key> scanned;
  scanned.recordKeys.resize(placements.size());
  scanned.onInfinite.resize(placements.size());
  CellCounter<Key> counter(settings, static_cast<std::size_t>(raster.Width() * raster.Height()));
  // Called only when the scan fails, while the counter still holds what it has seen. The need is
  // the larger of two stages, not their sum: counting with a window in memory, and the tables made
  // from the counts afterwards. GDAL's cache is part of both.
  const auto noteNeed = [&] {
    // Besides the counter, while the map is read: the cells of a window and
    // GDAL's cache of its blocks; then the classes made of the counts.
    std::size_t window = 0;
    for (const MapWindow& w : raster.Windows(settings.windowCells)) {
      window = std::max(window, static_cast<std::size_t>(w.width * w.height));
    }
    need.distinct = counter.DistinctEstimate();
    need.bound = counter.DistinctBound();
    need.bytes =
        std::max(counter.BytesEstimate() + window * sizeof(Cell) + static_cast<std::size_t>(raster.CachedBytes()),
                 TablesBytes<Key>(need.distinct, classValues) + static_cast<std::size_t>(raster.CachedBytes()));
  };
  try {
    ScanWindows<Cell>(raster, byCell, placements, progress, span, settings.windowCells, counter, scanned, toKey);
  } catch (const std::bad_alloc&) {
    noteNeed();
    throw;
  } catch (const std::system_error& error) {
    if (OutOfThreads(error)) noteNeed();
    throw;
  }
  // From here on the number of values is exact. need now covers the tables still to be built,
  // where memory can run out as well.
  need.distinct = scanned.counts.keys.size();
  need.bound = false;
  need.bytes = TablesBytes<Key>(need.distinct, classValues) + static_cast<std::size_t>(raster.CachedBytes());
  return scanned;
}

// The smallest and largest value of the map's cells; none when no cell has a
// value.
template <typename Cell>
std::optional<std::pair<double, double>> ValueRange(const MapRaster& raster, std::int64_t windowCells,
                                                    const MapProgress& progress, ProgressSpan span,
                                                    std::int64_t& infinite) {
  const HasValue<Cell> hasValue(raster);
  std::optional<std::pair<double, double>> range;
  std::vector<Cell> cells;
  const auto height = static_cast<double>(raster.Height());
  for (const MapWindow& window : raster.Windows(windowCells)) {
    raster.Read(window, cells);
    for (const Cell value : cells) {
      if (!hasValue(value)) {
        // Added to the caller's count, so that the error for a map without values can mention the
        // infinite cells.
        infinite += hasValue.Infinite(value) ? 1 : 0;
        continue;
      }
      const auto v = static_cast<double>(value);
      if (!range) range = std::pair(v, v);
      range->first = std::min(range->first, v);
      range->second = std::max(range->second, v);
    }
    if (progress)
      progress(span.from + (span.to - span.from) * static_cast<double>(window.row + window.height) / height);
  }
  return range;
}

// to_chars gives the shortest text that reads back as the same double, at most 24 characters.
std::string ValueText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// --decimals and --bins: a class from each cell's value, so that counting
// needs memory for the classes alone, however many values the map holds.
class Binning {
 public:
  // With --bins the caller must pass a range, as it is read without a check; --decimals needs
  // none.
  Binning(const PrepareOptions& options, std::optional<std::pair<double, double>> range, const std::string& model)
      : options_(options), model_(model) {
    if (options.decimals) {
      scale_ = std::pow(10.0, *options.decimals);
    } else {
      lowest_ = range->first;
      highest_ = range->second;
      // Both ends finite and still too far apart for a double: no bin width.
      if (!std::isfinite(highest_ - lowest_)) {
        throw Error("The map " + model, "--bins needs a range of values a number can span, and its values go from " +
                                            ValueText(lowest_) + " to " + ValueText(highest_) +
                                            "; use --decimals or no option");
      }
    }
  }

  std::int32_t operator()(double value) const {
    if (options_.bins) {
      // With equal ends the division below would be 0 / 0.
      if (highest_ == lowest_) return 1;
      const double bins = *options_.bins;
      // With values from 0 to 1 and 4 bins, 0.25 gives floor(1) + 1 = 2. The highest value gives
      // floor(4) + 1 = 5 and is brought back to bin 4, so the last bin includes its upper end.
      const double bin = std::floor((value - lowest_) / (highest_ - lowest_) * bins) + 1;
      // Written so that a value outside the range (or not a number) still
      // gives a class from 1 to bins, never an overflowing conversion.
      return static_cast<std::int32_t>(bin >= bins ? bins : bin >= 1 ? bin : 1.0);
    }
    // Rounds to the nearest whole number, ties to the even one in the default rounding mode: with
    // --decimals 1, 0.59 gives 5.9 and so class 6, and 0.25 gives 2.5 and so class 2.
    const double scaled = std::nearbyint(value * scale_);
    // Checked while still a double, since converting a value out of range to an integer is
    // undefined. The negated form refuses NaN as well.
    if (!(scaled >= static_cast<double>(kClassMin) && scaled <= static_cast<double>(kClassMax))) {
      throw Error("The map " + model_, "its value " + ValueText(value) + " with --decimals " +
                                           std::to_string(*options_.decimals) +
                                           " gives a class outside the 32-bit whole-number range; use fewer decimals");
    }
    return static_cast<std::int32_t>(scaled);
  }

  // The values a class stands for, by its definition.
  std::pair<double, double> Bounds(std::int32_t classId) const {
    if (options_.bins) {
      // Bin 2 of 4 over 0 to 1 runs from 0 + 1 * 0.25 to 0 + 2 * 0.25. The last bin takes the
      // highest value itself, since the product may miss it by rounding.
      const double width = (highest_ - lowest_) / *options_.bins;
      return {lowest_ + (classId - 1) * width, classId == *options_.bins ? highest_ : lowest_ + classId * width};
    }
    // The values that round to the class: class 6 of --decimals 1 stands for 0.55 to 0.65.
    return {(classId - 0.5) / scale_, (classId + 0.5) / scale_};
  }

 private:
  // Held by reference, like the path below: both must outlive the Binning.
  const PrepareOptions& options_;
  const std::string& model_;
  double lowest_ = 0;
  double highest_ = 0;
  double scale_ = 1;
};

// Flipping the top bit makes unsigned keys sort like signed classes: -1 becomes 0x7FFFFFFF and 0
// becomes 0x80000000. The same flip undoes it. Negative classes come from negative values with
// --decimals.
constexpr std::uint32_t kClassSign = 0x80000000u;

// Fills the presences in record order, leaving out the records without a
// class and, with onePerCell, all but the first of a cell.
template <typename Key, typename ClassOfKey>
void PlaceRecords(const MapRaster& raster, const PrepareOptions& options, const Occurrences& occurrences,
                  const std::vector<Placement>& placements, const Scanned<Key>& scanned, ClassOfKey classOfKey,
                  Preparation& preparation) {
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
      // offMap counts these too: records outside the map and records on cells without a value
      // differ only in the reason given.
      ++preparation.offMap;
      leaveOut(scanned.onInfinite[i] ? "on a cell of an infinite value" : "on a cell without a value");
      continue;
    }
    if (options.onePerCell) {
      const MapCell& cell = *placements[i].cell;
      // row * width + col is a different number for each cell. emplace leaves an existing entry
      // alone, so later records are told the line of the one that was kept.
      const auto [first, isNew] = firstInCell.emplace(cell.row * raster.Width() + cell.col, record.line);
      if (!isNew) {
        ++preparation.sharedCell;
        leaveOut("shares its cell with line " + std::to_string(first->second));
        continue;
      }
    }
    // Numbered by the presences so far, so the numbers run from 1 without gaps however many
    // records are left out. The cast holds because PrepareInputsWithGdal limits the records.
    const auto pointId = static_cast<std::int32_t>(preparation.tables.presences.size() + 1);
    preparation.tables.presences.push_back({pointId, classOfKey(*key)});
  }
}

Error NoCell(const MapRaster& raster, std::int64_t infinite) {
  std::string why = "it has no cell with a value";
  if (infinite > 0) {
    why += " (" + std::to_string(infinite) + " cell" + (infinite == 1 ? " holds" : "s hold") +
           " an infinite value, which is no suitability)";
  }
  return Error("The map " + raster.Path(), why);
}

// With --bins or --decimals: a class for each bin that holds a cell.
template <typename Cell>
void ClassifyBinned(const MapRaster& raster, const PrepareOptions& options, const Occurrences& occurrences,
                    const std::vector<Placement>& placements, const MapProgress& progress, MemoryNeed& need,
                    Preparation& preparation) {
  auto& areas = preparation.tables.areas;
  std::optional<std::pair<double, double>> range;
  ProgressSpan span;
  // Bin edges depend on the lowest and highest value, so --bins reads the map twice and the first
  // pass fills half of the progress.
  if (options.bins) {
    range = ValueRange<Cell>(raster, options.counting.windowCells, progress, {0, 0.5}, preparation.infinite);
    if (!range) throw NoCell(raster, preparation.infinite);
    span.from = 0.5;
  }
  const Binning binning(options, range, raster.Path());
  const auto scanned = Scan<Cell, std::uint32_t>(
      raster, placements, options.counting, options.classValues, progress, span, need,
      [&](Cell value) { return static_cast<std::uint32_t>(binning(static_cast<double>(value))) ^ kClassSign; });
  // Assigned, not added: with --bins the range pass has already counted the same infinite cells.
  preparation.infinite = scanned.infinite;
  if (scanned.counts.keys.empty()) throw NoCell(raster, preparation.infinite);
  const auto classOf = [](std::uint32_t key) { return static_cast<std::int32_t>(key ^ kClassSign); };
  // Only classes that hold a cell get a row, so an empty bin leaves a gap in the class numbers.
  for (std::size_t i = 0; i < scanned.counts.keys.size(); ++i) {
    const std::int32_t classId = classOf(scanned.counts.keys[i]);
    areas.push_back({classId, static_cast<double>(scanned.counts.Count(i))});
    if (options.classValues) {
      const auto [from, to] = binning.Bounds(classId);
      preparation.classValues.push_back({classId, from, to});
    }
  }
  PlaceRecords(raster, options, occurrences, placements, scanned, classOf, preparation);
}

// Without bins: a class for each value, ranked.
template <typename Cell>
void ClassifyByValue(const MapRaster& raster, const PrepareOptions& options, const Occurrences& occurrences,
                     const std::vector<Placement>& placements, const MapProgress& progress, MemoryNeed& need,
                     Preparation& preparation) {
  using Keys = KeyOf<Cell>;
  auto& areas = preparation.tables.areas;
  const auto scanned = Scan<Cell, typename Keys::Key>(raster, placements, options.counting, options.classValues,
                                                      progress, {}, need, &Keys::Of);
  preparation.infinite = scanned.infinite;
  const auto& keys = scanned.counts.keys;
  if (keys.empty()) throw NoCell(raster, preparation.infinite);
  if constexpr (!std::is_same_v<Cell, std::int64_t>) {
    // Ranks are the classes here, so there may be no more values than 32-bit ranks. Whole-number
    // maps skip this, as classOfIndex checks each value itself.
    if (static_cast<std::int64_t>(keys.size()) > kClassMax) {
      throw Error("The map " + raster.Path(),
                  "it has " + std::to_string(keys.size()) +
                      " distinct values, more than 32-bit classes can rank; use --decimals or --bins");
    }
  }
  // A whole-number map's value is its class; a floating map's rank is.
  const auto classOfIndex = [&](std::size_t index) {
    if constexpr (std::is_same_v<Cell, std::int64_t>) {
      const std::int64_t value = Keys::Whole(keys[index]);
      if (value < kClassMin || value > kClassMax) {
        throw Error("The map " + raster.Path(),
                    "its value " + std::to_string(value) + " does not fit a 32-bit whole-number class; use --bins");
      }
      return static_cast<std::int32_t>(value);
    } else {
      // keys[0] is the smallest value, so values 0.1, 0.4 and 0.9 get classes 1, 2 and 3.
      return static_cast<std::int32_t>(index + 1);
    }
  };
  areas.reserve(keys.size());
  // Stands between reserve, which fixes the buffer's place, and the first push_back; with room
  // reserved for each key the pushes do not move it.
  PreferLargePages(areas.data(), keys.size() * sizeof(AreaRow));
  if (options.classValues) preparation.classValues.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::int32_t classId = classOfIndex(i);
    areas.push_back({classId, static_cast<double>(scanned.counts.Count(i))});
    if (options.classValues) {
      const double value = Keys::Value(keys[i]);
      preparation.classValues.push_back({classId, value, value});
    }
  }
  PlaceRecords(
      raster, options, occurrences, placements, scanned,
      [&](typename Keys::Key key) {
        // The search needs the keys in rising order. It finds the key itself, since the cell under
        // the record was counted in the same scan.
        return classOfIndex(static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin()));
      },
      preparation);
}

template <typename Cell>
void Classify(const MapRaster& raster, const PrepareOptions& options, const Occurrences& occurrences,
              const std::vector<Placement>& placements, const MapProgress& progress, MemoryNeed& need,
              Preparation& preparation) {
  preparation.float32 = std::is_same_v<Cell, float>;
  preparation.singleValues = !options.bins && !options.decimals;
  if (options.bins || options.decimals) {
    ClassifyBinned<Cell>(raster, options, occurrences, placements, progress, need, preparation);
  } else {
    ClassifyByValue<Cell>(raster, options, occurrences, placements, progress, need, preparation);
  }
}

Error NotEnoughMemory(const std::string& path, const MemoryNeed& need, const PrepareOptions& options) {
  constexpr std::size_t kMegabyte = 1000000;
  // Rounded up, and at least 1, so that a small need is not shown as 0 MB.
  const std::size_t megabytes = std::max<std::size_t>(1, (need.resident + need.bytes + kMegabyte - 1) / kMegabyte);
  // N bins are N classes at most.
  std::size_t distinct = std::max<std::size_t>(need.distinct, 1);
  bool bound = need.bound;
  if (options.bins && distinct >= static_cast<std::size_t>(*options.bins)) {
    distinct = static_cast<std::size_t>(*options.bins);
    bound = true;
  }
  return Error("Not enough memory to count the values of " + path + " (about " + std::to_string(megabytes) +
               " MB needed for " + (bound ? "up to " : "about ") + std::to_string(distinct) + " distinct values); " +
               (options.decimals ? "try fewer --decimals"
                : options.bins   ? "try fewer --bins"
                                 : "try --decimals or --bins"));
}

}  // namespace

Preparation PrepareInputsWithGdal(const PrepareOptions& options, const MapProgress& progress) {
  // The options are checked before the map and the records are opened, so a wrong one fails at
  // once.
  if (options.decimals && options.bins) throw Error("--decimals and --bins cannot be used together");
  if (options.bins && *options.bins < 1) throw Error("--bins needs at least 1 bin");
  if (options.decimals && (*options.decimals < 0 || *options.decimals > 15)) {
    throw Error("--decimals needs a whole number from 0 to 15");
  }
  const MapRaster raster(options.model, options.band);
  // No records file: the map's classes alone (values given as numbers).
  const Occurrences occurrences =
      options.occurrences.empty() ? Occurrences{} : ReadOccurrences(options.occurrences, options.columns);
  if (occurrences.records.size() > static_cast<std::size_t>(kClassMax)) {
    throw Error("The occurrence records " + options.occurrences, "more records than 32-bit point numbers can count");
  }
  const std::vector<Placement> placements = Place(raster, options, occurrences.records);

  Preparation preparation;
  preparation.records = occurrences.Total();
  preparation.skipped = static_cast<std::int64_t>(occurrences.skipped.size());
  MemoryNeed need;
  // Taken before the scan, so that it does not overlap with the estimate of the scan's own memory.
  need.resident = ResidentBytes();
  try {
    switch (raster.Type()) {
      case CellType::Whole:
        Classify<std::int64_t>(raster, options, occurrences, placements, progress, need, preparation);
        break;
      case CellType::Float32:
        Classify<float>(raster, options, occurrences, placements, progress, need, preparation);
        break;
      case CellType::Float64:
        Classify<double>(raster, options, occurrences, placements, progress, need, preparation);
        break;
    }
  } catch (const std::bad_alloc&) {
    // By now the stack is unwound and the scan's counter and cells are freed, which leaves memory
    // to build the message.
    throw NotEnoughMemory(raster.Path(), need, options);
  } catch (const std::system_error& error) {
    if (OutOfThreads(error)) throw NotEnoughMemory(raster.Path(), need, options);
    throw;
  }
  for (const BadRecord& bad : occurrences.skipped) {
    preparation.leftOut.push_back({bad.line, bad.xText, bad.yText, bad.reason});
  }
  // leftOut holds the unplaced records first and the unreadable ones after them; sorting by line
  // merges the two into file order.
  std::stable_sort(preparation.leftOut.begin(), preparation.leftOut.end(),
                   [](const LeftOutRecord& a, const LeftOutRecord& b) { return a.line < b.line; });
  return preparation;
}

}  // namespace tallyfold::maps
