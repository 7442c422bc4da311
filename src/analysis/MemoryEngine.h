#pragma once

// The engine that keeps a run's tables in arrays. It reads the input files
// with the store import's reader, ranks the classes, builds the area axis and
// computes every pass with the same operations in the same order as the store
// engine's statements, so that a run writes the same bytes. Per pass it costs
// O(points + classes) and allocates nothing.
//
// With more than one thread each pass is handed whole to a worker: the
// generator as re-seeded for the pass (the re-seeds are taken in pass order,
// so a pass's draws depend only on the seed and its number), its draws, its
// curve, its areas and its coordinates block as text. This thread only orders
// the passes and writes them in pass order, no more than two per thread in
// flight. The iteration bound and the threshold are read as each pass is
// ordered, and the bound again before each is written; with one thread they are read at every pass, as the store engine
// reads them.
//
// The tables are in MemoryEngine.cpp, a pass in MemoryPass.cpp, the pass
// loop in MemoryPassLoop.cpp.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Engine.h"
#include "import/ClassRanks.h"
#include "import/InputRows.h"

namespace tallyfold::analysis {

class MemoryEngine : public Engine {
 public:
  // threads: 0 for every core, as far as the passes are large enough to
  // share out (see ThreadsFor: the rows and draws of a pass and the passes).
  explicit MemoryEngine(unsigned threads = 0);
  // Rows given by the caller in place of the two files: the imports then take
  // them whatever path the host names. `tables` must outlive the run.
  MemoryEngine(const importer::InputTables& tables, unsigned threads);
  // Rows handed over: the engine lets the area rows go once the area axis is
  // built (Areas() is then empty), so a map's run does not hold them twice.
  MemoryEngine(importer::InputTables&& tables, unsigned threads);

  bool KeepsStore() const override { return false; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;
  // The tables, the area axis, pass 0's curve, and per thread its scratch,
  // its passes in flight and the address space of a thread, on top of what
  // the process held when the engine was made.
  MemoryNeed NeededMemory() const noexcept override;

  // What the imports and the renumbering left, for a front that writes the
  // working store after the run: the rows (the given tables' or the files')
  // and their class ranks, in the same order.
  const std::vector<importer::PresenceRow>& Presences() const;
  const std::vector<importer::AreaRow>& Areas() const;
  // Of the files read: their texts that do not read whole as a number.
  std::int64_t NotNumbers() const { return notNumbers_; }
  const std::vector<std::int32_t>& PresenceRanks() const { return ranks_.presences; }
  const std::vector<std::int32_t>& AreaRanks() const { return ranks_.areas; }

  // The curve's rows, the origin first, then the area classes from the highest
  // down (rows of one class in file order).
  struct Curve {
    std::vector<std::int64_t> classIds;
    std::vector<double> x;
    // Per presence point: the first row whose class is at or below the
    // point's class (size of the curve when there is none).
    std::vector<std::int32_t> pointRow;
    double totalPixels = 0;  // the map's total, the shares' divisor
  };
  // The area axis as BuildAreaAxis left it, and the area row at each of its
  // places (after the origin).
  const Curve& AreaCurve() const { return curve_; }
  std::uint32_t AxisRow(std::size_t i) const { return ranks_.Descending(i); }

 private:
  unsigned threads_;
  const importer::InputTables* given_ = nullptr;
  importer::InputTables owned_;  // the rows handed over, given_ points here
  bool releaseAreas_ = false;
  std::vector<importer::PresenceRow> presences_;
  std::vector<importer::AreaRow> areas_;
  importer::ClassRanks ranks_;
  std::int64_t notNumbers_ = 0;
  Curve curve_;
  double heldAtStart_ = 0;        // the process's address space when the engine was made
  std::size_t areaRowsRead_ = 0;  // as far as the reading of the areas got
  std::string areasPath_;         // while they are read
  std::int32_t sampleSize_ = 0;   // of a bootstrap pass, once known
  bool coordinates_ = false;      // the passes' blocks are built
  bool keepsCurve_ = false;       // pass 0's whole curve is kept
  unsigned passThreads_ = 1;      // threads the passes last ran on
};

}  // namespace tallyfold::analysis
