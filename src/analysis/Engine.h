#pragma once

// The seam between the run driver and the engine that holds a run's tables.
// The driver keeps what every run shares: the checks, the messages and their
// order, the output files, the results header, the ends of a run. An engine
// does the data work at the points the driver calls it. The store engine keeps
// every table in the working store, statement by statement; the memory engine
// keeps them in arrays.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/PartialAreaResult.h"
#include "analysis/RunSafeguards.h"
#include "import/InputNotes.h"

namespace tallyfold {
class RunHost;
struct MainWindowState;
namespace analysis {

struct RunContext;
class CoordinatesBlock;

// What the driver does with each pass, called by the engine in pass order.
class PassLoop {
 public:
  virtual ~PassLoop() = default;
  // Whether pass state.currentIteration runs: the iteration bound, read afresh,
  // is not below it.
  virtual bool Continue() = 0;
  // The iteration bound and the threshold as the host holds them now (live
  // reads, see LiveSettings). The threshold is read once for every pass, in
  // pass order: the driver learns from the reads which pass used which.
  virtual double Bound() = 0;
  virtual double Threshold() = 0;
  // Whether coordinates are written for this pass.
  virtual bool SaveChecked() = 0;
  // Before every pass is written, in pass order (an engine that computes
  // passes ahead calls it again just before writing each): throws, ending the
  // passes, when the host asks the run to stop or the bound, read again, is
  // below the pass. What an engine computed ahead is then dropped.
  virtual void BeginPass() = 0;
  // Writes pass state.currentIteration: its coordinates block (`block` when
  // the engine built it with the pass, else built here from the result), then
  // its results line. Returns the ratio written. Before pass 0's block, a run
  // whose coordinates would not fit on the disk is refused.
  virtual double Write(const PartialAreaResult& result, const CoordinatesBlock* block) = 0;
  // Keeps the pass's ratio (and, for pass 0, its result and whole curve, from
  // the lowest class to the origin, which is moved from) for the run's record. `draws`: the
  // pass's drawn point indices from 0, in draw order (null for pass 0 or when
  // the engine keeps its sample elsewhere).
  virtual void Record(double ratio, const PartialAreaResult& result, std::vector<Point>* curve,
                      const std::vector<std::int32_t>* draws) = 0;
  // Whether pass 0's whole curve and walk are wanted (a picture draws them);
  // without them an engine may hand only the curve's area (result.fullArea).
  virtual bool KeepsFirstCurve() { return true; }
  // Counts the pass, shows the count and lets the host pump its events.
  virtual void EndPass() = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Whether the run's tables are in the working store, whose files the
  // outputs must then not name.
  virtual bool KeepsStore() const = 0;

  // Reads an input file. As LoadCsvTable: a file that is not there sets
  // state.fileMissing; any other failure is shown through host and sets
  // state.runFailed. The presences set state.presenceCount.
  virtual void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) = 0;
  virtual void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) = 0;
  // As RenumberClasses: a failure is shown through host and sets
  // state.runFailed.
  virtual void RenumberClasses(MainWindowState& state, RunHost& host) = 0;
  // Before the output files are opened: forgets the ratios of an earlier run.
  virtual void BeginRun(MainWindowState& state, RunContext& context) = 0;
  // After the output files are opened: the area axis, with
  // context.firstClassId and lastClassId. Returns the number of distinct class
  // ranks of the area-dependent file.
  virtual std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) = 0;
  // The passes, each handed to `loop` in pass order. Throws Error on the
  // first pass that fails, after every earlier pass is written.
  virtual void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) = 0;
  // After the output files are closed at the end of a good run.
  virtual void EndRun(MainWindowState& state, RunContext& context, RunHost& host) = 0;
  // What the run needs of memory, as far as the engine can tell at the
  // step it has reached: for the message of a run that ran short.
  virtual MemoryNeed NeededMemory() const noexcept { return {}; }
  // The notes on the two input files, from the rows the run read, for an
  // engine that keeps them; the driver hands them to a done or stopped run's
  // record.
  virtual std::optional<importer::InputNotes> InputNotes() const { return std::nullopt; }
};

}  // namespace analysis
}  // namespace tallyfold
