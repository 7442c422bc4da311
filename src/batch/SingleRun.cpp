#include "batch/SingleRun.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/CoordinatesFile.h"
#include "analysis/ExactEngine.h"
#include "analysis/MainWindowState.h"
#include "analysis/MemoryEngine.h"
#include "analysis/Omission.h"
#include "analysis/RatioSummary.h"
#include "analysis/RunDriver.h"
#include "analysis/RunRecord.h"
#include "analysis/RunSafeguards.h"
#include "analysis/StoreEngine.h"
#include "analysis/StoreState.h"
#include "batch/BatchHost.h"
#include "batch/StopSignals.h"
#include "cli/ExitStatus.h"
#include "common/Error.h"
#include "common/ScratchFolder.h"
#include "import/InputNotes.h"
#include "import/InputReader.h"
#include "maps/MapValues.h"
#include "plot/PictureModule.h"
#include "store/CompactDB.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/StoreLock.h"

namespace tallyfold::batch {

namespace {

namespace fs = std::filesystem;

using cli::kDone;
using cli::kNotDone;
using cli::kSignalBase;

// A fresh store in its own folder, so parallel runs never share one (nor the
// compaction's ttt.mdb beside it); removed with everything in it.
class TemporaryStore : public ScratchFolder {
 public:
  TemporaryStore() : ScratchFolder("tallyfold-run", "Cannot create a folder for the working store") {}
};

// From this many classes a dense pass costs milliseconds, and the summary
// says what the exact engine would do.
constexpr std::int32_t kExactHintClasses = 1'000'000;

// 33026762 as "33,026,762".
std::string GroupedNumber(std::int64_t value) {
  const std::string digits = std::to_string(value);
  const std::size_t sign = digits[0] == '-' ? 1 : 0;
  std::string grouped = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// The store engine's working store: its folder when it is temporary, and the
// lock on it from before the store is made to after its connection has
// closed (declared before the run's state for that order).
struct WorkingStore {
  std::optional<TemporaryStore> temporary;
  std::optional<store::StoreLock> lock;
};

void OpenWorkingStore(const BatchSettings& settings, WorkingStore& working, StoreState& state) {
  if (settings.store) {
    const fs::path file(*settings.store);
    state.storeFolder = file.parent_path();
    state.storeFileName = file.filename().string();
    working.lock.emplace(file);
    std::error_code ec;
    if (!fs::exists(file, ec)) store::CreateStoreFile(file);
  } else {
    working.temporary.emplace();
    state.storeFolder = working.temporary->Folder();
    working.lock.emplace(state.StorePath());
    store::CreateStoreFile(state.StorePath());
  }
  state.dbConnection = store::Connection::Open(state.StorePath());
}

analysis::RunEnd RunOnExactEngine(const BatchSettings& settings, MainWindowState& state, BatchHost& host,
                                  analysis::RunRecord& record, maps::Preparation* prepared,
                                  std::optional<importer::InputNotes>& notes) {
  if (prepared != nullptr) {
    notes = importer::NotesOfTables(prepared->tables);
    analysis::ExactEngine engine(importer::InputTables{prepared->tables.presences, std::move(prepared->tables.areas)},
                                 settings.thresholdText);
    return analysis::RunWithEngine(engine, state, host, &record);
  }
  analysis::ExactEngine engine(settings.thresholdText);
  const analysis::RunEnd end = analysis::RunWithEngine(engine, state, host, &record);
  if (end == analysis::RunEnd::Done) {
    notes = importer::NotesOfRows(engine.Presences(), engine.Areas());
    notes->notNumbers = engine.NotNumbers();
  }
  return end;
}

// The run on its engine; `notes` gets the input notes where the engine's rows
// give them.
analysis::RunEnd RunOnEngine(const BatchSettings& settings, StoreState& state, BatchHost& host,
                             analysis::RunRecord& record, maps::Preparation* prepared,
                             std::optional<importer::InputNotes>& notes) {
  if (settings.storeEngine) {
    if (prepared == nullptr) return analysis::RunGenerate(state, host, &record);
    analysis::StoreEngine engine(state.dbConnection, prepared->tables);
    return analysis::RunWithEngine(engine, state, host, &record);
  }
  if (settings.exactEngine) return RunOnExactEngine(settings, state, host, record, prepared, notes);
  if (prepared != nullptr) {
    // The prepared area rows go to the engine, which lets them go once its
    // axis is built: no files between, and not held twice. Their notes first.
    notes = importer::NotesOfTables(prepared->tables);
    analysis::MemoryEngine engine(importer::InputTables{prepared->tables.presences, std::move(prepared->tables.areas)},
                                  settings.threads);
    return analysis::RunWithEngine(engine, state, host, &record);
  }
  analysis::MemoryEngine engine(settings.threads);
  const analysis::RunEnd end = analysis::RunWithEngine(engine, state, host, &record);
  // From the rows the run read: the files are not read again.
  if (end == analysis::RunEnd::Done) {
    notes = importer::NotesOfRows(engine.Presences(), engine.Areas());
    notes->notNumbers = engine.NotNumbers();
  }
  return end;
}

// What a done run's summary tells of its inputs: the omission rate of the
// calibration values, a map's record counts, the input notes.
void ReportInputs(const BatchSettings& settings, const Calibration& calibration, const maps::Preparation* prepared,
                  const std::optional<importer::InputNotes>& notes, analysis::RunRecord& record, std::ostream& out) {
  if (calibration) {
    // The evaluation values are the run's own presence values, read as the run read them.
    const std::vector<std::int32_t> evaluation = analysis::ClassValuesOf(
        prepared != nullptr ? prepared->tables.presences : importer::ReadPresences(settings.presences));
    record.omission = analysis::OmissionAt(settings.thresholdText, *calibration, evaluation);
    if (prepared != nullptr && record.omission->thresholdValue) {
      record.omission->thresholdMapText = maps::ThresholdMapText(*prepared, *record.omission->thresholdValue);
      record.omission->thresholdMapValue = maps::ThresholdMapValue(*prepared, *record.omission->thresholdValue);
    }
  }
  if (prepared != nullptr) {
    PrintRecordCounts(*prepared, out);
    record.inputNotes = notes ? *notes : importer::NotesOfTables(prepared->tables);
  } else if (notes) {
    record.inputNotes = *notes;
  } else {
    // Notes only: a file that cannot be read again takes nothing from the run.
    try {
      record.inputNotes = importer::ReadInputNotes(settings.presences, settings.areas);
    } catch (const std::exception&) {
    }
  }
}

// Qt's painter does not survive an allocation that fails inside it, so the
// picture is drawn only once the room for it has been had: the image twice
// over and the stroking of pass 0's curve. Measured under address-space
// limits, the drawing took 7 MB beyond what the program held with 5 curve
// points, 37 MB with 200,001 and 133 MB with 1,000,001 (1600 x 700 pixels).
void RequireRoomToDraw(const BatchSettings& settings, const analysis::RunRecord& record) {
  constexpr double kMargin = 8e6;
  constexpr double kBytesAPoint = 140;
  constexpr double kBytesAPixel = 2 * 4;
  const double bytes = kMargin + static_cast<double>(record.firstCurve.size()) * kBytesAPoint +
                       kBytesAPixel * settings.plotWidth * settings.plotHeight;
  void* room = std::malloc(static_cast<std::size_t>(bytes));
  if (room != nullptr) {
    // Written once, so that the probe is not left out as unused.
    *static_cast<volatile char*>(room) = 0;
    std::free(room);
    return;
  }
  throw Error(analysis::ShortMemoryMessage({.bytes = analysis::AddressSpaceInUse() + bytes,
                                            .classes = record.classes,
                                            .threads = 1,
                                            .what = "the picture"}));
}

void DrawPictures(const BatchSettings& settings, const analysis::RunRecord& record, std::ostream& err) {
  RequireRoomToDraw(settings, record);
  std::vector<std::vector<analysis::Point>> curves;
  if (settings.coordinates) {
    // The curves only add to the picture: without them it is drawn all the same.
    try {
      curves = analysis::ReadBootstrapCurves(*settings.coordinates, plot::MostBootstrapCurves());
    } catch (const std::exception& failure) {
      err << "tallyfold-run: " << failure.what() << "; the picture is drawn without the bootstrap curves\n";
    }
  }
  plot::WriteRunPictures({.path = *settings.plot,
                          .width = settings.plotWidth,
                          .height = settings.plotHeight,
                          .dotsPerInch = settings.plotDotsPerInch,
                          .record = &record,
                          .bootstrapCurves = &curves});
}

}  // namespace

int RunSingle(const BatchSettings& settings, const Calibration& calibration, std::ostream& out, std::ostream& err,
              bool showProgress, maps::Preparation* prepared) {
  // A signal from here on ends the run between steps, so that what the run
  // made (the temporary store, an output file without results) is removed.
  const StopSignals stopSignals;
  WorkingStore working;
  StoreState state;
  // The memory engine needs no store at all.
  if (settings.storeEngine) OpenWorkingStore(settings, working, state);

  std::optional<plot::OffscreenGui> gui;
  if (settings.plot) gui.emplace();

  BatchHost host(settings, state, err, showProgress, prepared != nullptr);
  analysis::RunRecord record;
  // Only the picture draws pass 0's curve: a map's tens of millions of points
  // are not kept for nothing.
  record.keepFirstCurve = settings.plot.has_value();
  std::optional<importer::InputNotes> notes;
  const analysis::RunEnd end = RunOnEngine(settings, state, host, record, prepared, notes);
  host.EndProgress();
  if (end == analysis::RunEnd::Failed && StopSignals::Received() != 0) {
    // The shell's convention for a program ended by a signal.
    const int signal = StopSignals::Received();
    err << "tallyfold-run: stopped by " << StopSignals::Name(signal) << "\n";
    return kSignalBase + signal;
  }
  if (end != analysis::RunEnd::Done) return kNotDone;
  if (settings.storeEngine && settings.store) {
    for (const auto& note : {ReclaimedCompactionLeftover(state.storeFolder, state.storeFileName),
                             CompactionLeftover(state.storeFolder, state.storeFileName)}) {
      if (note) err << "tallyfold-run: " << *note << "\n";
    }
  }
  ReportInputs(settings, calibration, prepared, notes, record, out);
  analysis::PrintSummary(analysis::Summarize(record), out);
  if (!settings.exactEngine && record.classes >= kExactHintClasses) {
    out << "This map has " << GroupedNumber(record.classes)
        << " classes: --engine exact runs each pass in microseconds and gives every ratio exactly rounded\n";
  }
  if (settings.plot) DrawPictures(settings, record, err);
  return kDone;
}

}  // namespace tallyfold::batch
