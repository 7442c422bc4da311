#include "analysis/MemoryEngine.h"

#include <fcntl.h>
#include <unistd.h>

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
#include "analysis/RunSafeguards.h"
#include "common/Error.h"
#include "common/NumberForms.h"
#include "common/RunHost.h"
#include "import/ClassRanks.h"
#include "import/GivenTables.h"
#include "import/ImportGuard.h"
#include "import/InputReader.h"

namespace tallyfold::analysis {

namespace {

using importer::AreaRow;
using importer::CheckGivenAreas;
using importer::CountOf;
using importer::PresenceRow;

// Rows between two questions whether the host wants the run to stop, as in
// the store import.
constexpr std::int32_t kRowsBetweenStopChecks = 1 << 14;

// A whole input file, with the store import's reader and stop checks.
// `read` follows the count of rows read, for the message of a run that
// runs short of memory while reading.
template <typename Row>
std::vector<Row> ReadRows(RunHost& host, const std::string& path, std::int64_t& notNumbers, std::size_t* read) {
  importer::InputReader reader(path);
  reader.ReadHeader();
  reader.CountNotNumbers();
  std::vector<Row> rows;
  for (Row row{}; reader.Next(row);) {
    if (reader.Rows() % kRowsBetweenStopChecks == 0) {
      if (const auto reason = host.StopRequested()) throw StopRequest(*reason);
    }
    rows.push_back(row);
    if (read != nullptr) *read = rows.size();
  }
  notNumbers += reader.NotNumbers();
  return rows;
}

// The data lines of a file (all but its first), without allocating: for
// the class count of a file whose reading ran out of memory. 0 when it
// cannot be read.
std::size_t DataLines(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1 << 16];
  std::size_t lines = 0;
  bool endsOpen = false;
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
    endsOpen = buffer[got - 1] != '\n';
  }
  ::close(fd);
  lines += endsOpen ? 1 : 0;
  return lines > 0 ? lines - 1 : 0;
}

}  // namespace

MemoryEngine::MemoryEngine(unsigned threads) : threads_(threads), heldAtStart_(AddressSpaceInUse()) {}

MemoryEngine::MemoryEngine(const importer::InputTables& tables, unsigned threads)
    : threads_(threads), given_(&tables), heldAtStart_(AddressSpaceInUse()) {}

MemoryEngine::MemoryEngine(importer::InputTables&& tables, unsigned threads)
    : threads_(threads),
      given_(&owned_),
      owned_(std::move(tables)),
      releaseAreas_(true),
      heldAtStart_(AddressSpaceInUse()) {}

void MemoryEngine::LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::GuardImport(state, host,
                          [&] { state.presenceCount = CountOf(given_->presences.size(), "presence points"); });
    return;
  }
  importer::ImportFile(state, host, path, [&] {
    presences_ = ReadRows<PresenceRow>(host, path, notNumbers_, nullptr);
    state.presenceCount = static_cast<std::int32_t>(presences_.size());
  });
}

void MemoryEngine::LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) {
  if (given_ != nullptr) {
    importer::GuardImport(state, host, [&] { CheckGivenAreas(given_->areas); });
    return;
  }
  areasPath_ = path;
  importer::ImportFile(state, host, path, [&] { areas_ = ReadRows<AreaRow>(host, path, notNumbers_, &areaRowsRead_); });
  areasPath_.clear();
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
  coordinates_ = context.coordinatesFile.IsOpen();
  RequireClassRows(!areas.empty());

  // Descending class, rows of one class in file order: the store's order.
  std::vector<std::int32_t> classIds(areas.size());
  std::vector<double> pixels(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::uint32_t row = ranks_.Descending(i);
    classIds[i] = ranks_.areas[row];
    pixels[i] = areas[row].noOfPixel;
  }
  if (releaseAreas_) std::vector<AreaRow>().swap(owned_.areas);
  // The running sums go straight into the curve's x, each then divided in
  // place: a map's tens of millions of rows are held as few times as can be.
  const std::size_t rows = classIds.size() + 1;
  curve_.x.resize(rows);
  curve_.x[0] = 0;
  const double totalPixels = PixelsAtOrAbove(classIds, pixels, std::span<double>(curve_.x).subspan(1));
  std::vector<double>().swap(pixels);
  RequireMapTotal(totalPixels);
  context.firstClassId = classIds.back();
  context.lastClassId = classIds.front();

  curve_.classIds.resize(rows);
  curve_.classIds[0] = static_cast<std::int64_t>(context.lastClassId) + 1;
  curve_.totalPixels = totalPixels;
  std::int32_t distinct = 0;
  for (std::size_t i = 0; i < classIds.size(); ++i) {
    curve_.classIds[i + 1] = classIds[i];
    curve_.x[i + 1] = curve_.x[i + 1] / totalPixels;
    if (i == 0 || classIds[i] != classIds[i - 1]) ++distinct;
  }
  curve_.pointRow.resize(ranks_.presences.size());
  for (std::size_t p = 0; p < ranks_.presences.size(); ++p) {
    const std::int64_t rank = ranks_.presences[p];
    const auto at = std::partition_point(curve_.classIds.begin() + 1, curve_.classIds.end(),
                                         [rank](std::int64_t classId) { return classId > rank; });
    curve_.pointRow[p] = static_cast<std::int32_t>(at - curve_.classIds.begin());
  }
  return distinct;
}

void MemoryEngine::EndRun(MainWindowState&, RunContext&, RunHost&) {}

MemoryNeed MemoryEngine::NeededMemory() const noexcept {
  // Bytes per area row through the passes: the row, its rank, the axis's
  // shares and classes (the axis is built in as much). Measured at 1,000,000
  // rows on one thread: 35 bytes a row over what the process held before.
  constexpr double kTableBytesARow = sizeof(AreaRow) + sizeof(std::int32_t) + sizeof(double) + sizeof(std::int64_t);
  constexpr double kPointBytes = 2 * sizeof(PresenceRow) + 2 * sizeof(std::int32_t);
  constexpr double kBlockBytesARow = 44;
  // A worker's stack and, at most, the allocator's arena it may get (64 MiB
  // of address space with a 64-bit glibc).
  constexpr auto kThreadBytes = static_cast<double>(std::size_t{72} << 20);
  const std::size_t given = given_ != nullptr && !(releaseAreas_ && owned_.areas.empty()) ? given_->areas.size() : 0;
  const std::size_t reading = areasPath_.empty() ? 0 : DataLines(areasPath_);
  const auto rows = static_cast<double>(
      std::max({given, areas_.size(), areaRowsRead_, reading, curve_.x.empty() ? 0 : curve_.x.size() - 1}));
  const auto points = static_cast<double>(given_ != nullptr ? given_->presences.size() : presences_.size());
  double bytes = heldAtStart_ + rows * kTableBytesARow + points * kPointBytes;
  // Pass 0's whole curve and walk when a picture draws them.
  if (keepsCurve_) bytes += rows * 2 * sizeof(Point);
  // Each thread's counts per row and its passes in flight: their draws and,
  // with coordinates, their blocks.
  const double perThread = rows * (sizeof(std::int32_t) + (coordinates_ ? 2 * kBlockBytesARow : 0)) +
                           2.0 * static_cast<double>(std::max(sampleSize_, 0)) * sizeof(std::int32_t);
  const unsigned threads = std::max(passThreads_, 1u);
  bytes += threads * perThread + (threads > 1 ? threads * kThreadBytes : 0);
  return {bytes, static_cast<std::int64_t>(rows), threads};
}

const std::vector<PresenceRow>& MemoryEngine::Presences() const {
  return given_ != nullptr ? given_->presences : presences_;
}

const std::vector<AreaRow>& MemoryEngine::Areas() const { return given_ != nullptr ? given_->areas : areas_; }

}  // namespace tallyfold::analysis
