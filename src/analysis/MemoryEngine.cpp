/*
 * Holds the run's input rows in memory and turns them into the curve's fixed part: the x of each
 * row and the row at which each presence point starts to count. The rows come from files or from
 * the caller, and given_ decides which in every step. Both loads come first, then the ranking,
 * then the axis, because each step reads what the one before left in the members.
 */
#include "analysis/MemoryEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

#include "analysis/MainWindowState.h"
#include "analysis/PassArithmetic.h"
#include "analysis/RunContext.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "import/ClassRanks.h"
#include "import/ImportGuard.h"
#include "import/InputReader.h"
#include "import/RenumberClasses.h"

namespace tallyfold::analysis {

namespace {

using importer::AreaRow;
using importer::PresenceRow;

// Rows between two questions whether the host wants the run to stop, as in
// the store import.
constexpr std::int32_t kRowsBetweenStopChecks = 1 << 14;

// A whole input file, with the store import's reader and stop checks.
template <typename Row>
std::vector<Row> ReadRows(RunHost& host, const std::string& path, std::int64_t& notNumbers) {
  importer::InputReader reader(path);
  reader.ReadHeader();
  reader.CountNotNumbers();
  std::vector<Row> rows;
  for (Row row{}; reader.Next(row);) {
    // Asked once per 16384 rows, so a long file can be stopped midway without a question for each
    // row.
    if (reader.Rows() % kRowsBetweenStopChecks == 0) {
      if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
    }
    rows.push_back(row);
  }
  // Added after the whole file is read, so the total covers both files and leaves out a read that
  // was stopped or failed.
  notNumbers += reader.NotNumbers();
  return rows;
}

std::int32_t CountOf(std::size_t size, const char* what) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Error(std::string("The ") + what + " are more than a 32-bit whole number can count");
  }
  return static_cast<std::int32_t>(size);
}

// What the reader refuses in a file, refused in a table too.
void CheckGivenAreas(const std::vector<AreaRow>& areas) {
  // Called for its throw; the count itself is not needed here.
  CountOf(areas.size(), "class lines");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const double pixels = areas[i].noOfPixel;
    // NaN is not below 0, so the sign test alone would let it through.
    if (!std::isfinite(pixels) || pixels < 0) {
      throw Error("Row " + NumberText(static_cast<std::int64_t>(i) + 1) + " of the area table",
                  std::isfinite(pixels) ? "the pixel count " + NumberText(pixels) + " is negative"
                                        : std::string("the pixel count is not a finite number"));
    }
  }
}

}  // namespace

MemoryEngine::MemoryEngine(unsigned threads) : threads_(threads) {}

MemoryEngine::MemoryEngine(const importer::InputTables& tables, unsigned threads)
    : threads_(threads), given_(&tables) {}

// given_ is declared before owned_ and so is set first; it needs just the address, and the rows
// are moved in afterwards.
MemoryEngine::MemoryEngine(importer::InputTables&& tables, unsigned threads)
    : threads_(threads), given_(&owned_), owned_(std::move(tables)), releaseAreas_(true) {}

void MemoryEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::GuardImport(state, host,
                          [&] { state.presenceCount = CountOf(given_->presences.size(), "presence points"); });
    return;
  }
  importer::ImportFile(state, host, path, [&] {
    presences_ = ReadRows<PresenceRow>(host, path, notNumbers_);
    state.presenceCount = static_cast<std::int32_t>(presences_.size());
  });
}

void MemoryEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::GuardImport(state, host, [&] { CheckGivenAreas(given_->areas); });
    return;
  }
  importer::ImportFile(state, host, path, [&] { areas_ = ReadRows<AreaRow>(host, path, notNumbers_); });
}

void MemoryEngine::RenumberClasses(MainWindowState& state, RunHost& host) {
  const std::vector<PresenceRow>& presences = given_ != nullptr ? given_->presences : presences_;
  const std::vector<AreaRow>& areas = given_ != nullptr ? given_->areas : areas_;
  try {
    ranks_ = importer::RankClasses(presences, areas);
  } catch (const Error& error) {
    // An Error ends here as a flag and a message, so the caller learns of the failure from
    // runFailed. Other exceptions pass through.
    state.runFailed = true;
    host.ShowMessage(std::string(importer::kRenumberFailed) + ": " + error.what());
  }
}

void MemoryEngine::BeginRun(MainWindowState&, RunContext&) {}

std::int32_t MemoryEngine::BuildAreaAxis(MainWindowState&, RunContext& context) {
  const std::vector<AreaRow>& areas = given_ != nullptr ? given_->areas : areas_;
  // Must come before the axis is built: front() and back() below need at least one row.
  RequireClassRows(!areas.empty());

  // Descending class, rows of one class in file order: the store's order.
  std::vector<std::int32_t> classIds(areas.size());
  std::vector<double> pixels(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::uint32_t row = ranks_.Descending(i);
    classIds[i] = ranks_.areas[row];
    pixels[i] = areas[row].noOfPixel;
  }
  // The classes and pixels have been copied out by now. `areas` refers to this same vector, so it
  // must not be read below this line.
  if (releaseAreas_) std::vector<AreaRow>().swap(owned_.areas);
  // The running sums go straight into the curve's x, each then divided in
  // place: a map's tens of millions of rows are held as few times as can be.
  const std::size_t rows = classIds.size() + 1;
  curve_.x.resize(rows);
  curve_.x[0] = 0;
  // Place 0 stays the origin's. Distinct classes of 10, 30 and 60 pixels, highest first, give the
  // sums 10, 40 and 100, and the division below makes x 0, 0.1, 0.4 and 1.
  const double totalPixels = PixelsAtOrAbove(classIds, pixels, std::span<double>(curve_.x).subspan(1));
  std::vector<double>().swap(pixels);
  // Checked before the total is used as a divisor.
  RequireMapTotal(totalPixels);
  // The order is descending, so the first class is at the back and the last at the front.
  context.firstClassId = classIds.back();
  context.lastClassId = classIds.front();

  curve_.classIds.resize(rows);
  // One above the highest class keeps the origin first in descending order. The sum is formed in
  // 64 bits because the highest class may be the largest 32-bit number.
  curve_.classIds[0] = static_cast<std::int64_t>(context.lastClassId) + 1;
  curve_.totalPixels = totalPixels;
  std::int32_t distinct = 0;
  for (std::size_t i = 0; i < classIds.size(); ++i) {
    curve_.classIds[i + 1] = classIds[i];
    curve_.x[i + 1] = curve_.x[i + 1] / totalPixels;
    // Equal classes stand together, so counting the changes is enough: 5, 3, 3, 1 gives 3.
    if (i == 0 || classIds[i] != classIds[i - 1]) ++distinct;
  }
  curve_.pointRow.resize(ranks_.presences.size());
  for (std::size_t p = 0; p < ranks_.presences.size(); ++p) {
    const std::int64_t rank = ranks_.presences[p];
    // A binary search, which relies on the descending order. It starts after the origin, so a
    // point above the highest class lands on row 1. With classes 6 (origin), 5, 3, 3, 1, ranks 4
    // and 3 both give row 2, and rank 0 gives 5, the curve's size; the pass's counts have one
    // extra place for that.
    const auto at = std::partition_point(curve_.classIds.begin() + 1, curve_.classIds.end(),
                                         [rank](std::int64_t classId) { return classId > rank; });
    curve_.pointRow[p] = static_cast<std::int32_t>(at - curve_.classIds.begin());
  }
  return distinct;
}

void MemoryEngine::EndRun(MainWindowState&, RunContext&, RunHost&) {}

const std::vector<PresenceRow>& MemoryEngine::Presences() const {
  return given_ != nullptr ? given_->presences : presences_;
}

const std::vector<AreaRow>& MemoryEngine::Areas() const { return given_ != nullptr ? given_->areas : areas_; }

}  // namespace tallyfold::analysis
