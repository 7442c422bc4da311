#pragma once

// The engine whose pass costs what the sample costs, not what the map costs.
// It reads and ranks the inputs as the memory engine does, then keeps the
// class table once: the cells at or above each distinct class as whole
// numbers. A pass draws its sample with the same generator and seeds as the
// other engines (so every pass holds the same points), counts the draws per
// point, visits the classes that hold a sampled point and forms the areas,
// the ratio and the crossing exactly (ExactPass.h), each rounded once to the
// nearest double. The other engines add rounded shares row by row, so their
// last digits may differ from these (within 1e-12 relative).
//
// A pass holds only the sample: a count per presence point and the sampled
// rows. Writing coordinates walks every class of every pass, as the dense
// engines do. Passes run on the calling thread: each costs microseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Engine.h"
#include "analysis/ExactPass.h"
#include "analysis/MemoryEngine.h"
#include "import/InputRows.h"

namespace tallyfold::analysis {

class ExactEngine : public Engine {
 public:
  // thresholdText: the threshold as the user wrote it, taken as that exact
  // decimal while the run's threshold is the number it reads as; without it
  // (or once the threshold differs) the shortest decimal of the number.
  explicit ExactEngine(std::optional<std::string> thresholdText = std::nullopt);
  // Rows given by the caller in place of the two files; `tables` must
  // outlive the run.
  ExactEngine(const importer::InputTables& tables, std::optional<std::string> thresholdText);
  // Rows handed over: the area rows are let go once the class table is built.
  ExactEngine(importer::InputTables&& tables, std::optional<std::string> thresholdText);

  bool KeepsStore() const override { return false; }
  void LoadPresences(MainWindowState& state, RunHost& host, const std::string& path) override;
  void LoadAreas(MainWindowState& state, RunHost& host, const std::string& path) override;
  void RenumberClasses(MainWindowState& state, RunHost& host) override;
  void BeginRun(MainWindowState& state, RunContext& context) override;
  std::int32_t BuildAreaAxis(MainWindowState& state, RunContext& context) override;
  void RunPasses(MainWindowState& state, RunContext& context, RunHost& host, PassLoop& loop) override;
  void EndRun(MainWindowState& state, RunContext& context, RunHost& host) override;

  const std::vector<importer::PresenceRow>& Presences() const { return reader_.Presences(); }
  const std::vector<importer::AreaRow>& Areas() const { return reader_.Areas(); }
  std::int64_t NotNumbers() const { return reader_.NotNumbers(); }

 private:
  importer::InputTables owned_;  // the rows handed over
  bool releaseAreas_ = false;
  MemoryEngine reader_;  // the imports and the ranks
  std::string areasPath_;
  std::optional<std::string> thresholdText_;
  ExactTable table_;
  std::optional<ExactSampler> sampler_;
};

}  // namespace tallyfold::analysis
