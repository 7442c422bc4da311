// After a run: what the window keeps of it for "Draw Graph", the end on the
// bar, the notes on inputs that did not match and the omission rate.

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "analysis/Omission.h"
#include "app/ResultsWindow.h"
#include "app/Twips.h"
#include "app/WindowLook.h"
#include "app/frmROC.h"
#include "app/frmROCParts.h"
#include "store/CompactDB.h"

namespace tallyfold::app {

using window::FromStd;
using window::kOuterWidth;

namespace {

// The run's height (as the run sets it), and the height of a line under the
// bar (the notes on inputs that did not match, the thresholds of the passes).
constexpr int kRunHeight = 6720;
constexpr int kNoteLineHeight = 255;
constexpr const char* kCompactionLeftoverLine = "Not compacted: ttt.mdb left";
constexpr const char* kCompactionReclaimedLine = "Removed a stale ttt.mdb";

}  // namespace

void frmROC::OnRunEnded(analysis::RunEnd end, analysis::RunRecord record) {
  if (runThread_.joinable()) runThread_.join();
  progressTimer_->stop();
  ShowProgress();
  cmdStop->setEnabled(false);
  SetBusyPointer(false);
  const std::int32_t passes = state_.currentIteration;
  const QStringList notes = InputNotes(record);
  const QString thresholds = ThresholdStretchesText(record);
  if (end == analysis::RunEnd::Done || (end == analysis::RunEnd::Stopped && passes > 0)) {
    lastStopped_ =
        end == analysis::RunEnd::Stopped ? QStringLiteral("stopped after pass %1").arg(passes - 1) : QString();
    lastResultsFile_ = QString::fromStdString(lastSettings_.results);
    lastCoordinatesFile_ =
        lastSettings_.save ? std::optional<QString>(QString::fromStdString(lastSettings_.coordinates)) : std::nullopt;
    // From a map the threshold is the map's value too, as tallyfold-run tells it.
    if (const QString mapValue = MapValueOf(record); !mapValue.isEmpty())
      record.omission->thresholdMapText = mapValue.toStdString();
    lastRun_ = std::move(record);
    // Told in the status, below the run's times, at every run it stays: one
    // short line (the label has room for four), the whole of it on the label's tip.
    // A stale copy that the compaction removed is told once, the same way.
    const auto reclaimed = ReclaimedCompactionLeftover(state_.storeFolder, state_.storeFileName);
    const auto leftover = CompactionLeftover(state_.storeFolder, state_.storeFileName);
    const auto note = leftover ? leftover : reclaimed;
    Label7->setToolTip(note ? FromStd(*note) : QString());
    if (note) {
      SetStatus(Label7->text().toStdString() + "\r" + (leftover ? kCompactionLeftoverLine : kCompactionReclaimedLine));
    }
  }
  if (end == analysis::RunEnd::Stopped) {
    prgRun->setFormat(passes > 0 ? QStringLiteral("stopped after pass %1").arg(passes - 1)
                                 : QStringLiteral("stopped before pass 0"));
  } else if (end == analysis::RunEnd::Refused || end == analysis::RunEnd::FileMissing) {
    // The bar said "preparing" while the inputs were checked.
    prgRun->setFormat(QStringLiteral("not started"));
  } else if (end == analysis::RunEnd::Failed) {
    prgRun->setFormat(passesAtStart_ >= 0 ? QStringLiteral("failed at pass %1").arg(passes) : QStringLiteral("failed"));
  }
  ShowRunEnd(end, thresholds, notes);
  running_ = false;
  QuietAll();  // the results file just written is no news in its box
  if (closeAfterRun_) close();
}

void frmROC::ShowRunEnd(analysis::RunEnd end, const QString& thresholds, const QStringList& notes) {
  QStringList under = notes;
  prgRun->setToolTip(QString());
  if (!thresholds.isEmpty() && (end == analysis::RunEnd::Done || end == analysis::RunEnd::Stopped)) {
    const QString whole = prgRun->format() + QStringLiteral("; ") + thresholds;
    // What the bar has no room for goes on the line under it.
    if (prgRun->fontMetrics().horizontalAdvance(whole) <= prgRun->width() - prgRun->fontMetrics().height()) {
      prgRun->setFormat(whole);
    } else {
      prgRun->setFormat(prgRun->format() + QStringLiteral("; mixed thresholds, see below"));
      under.prepend(thresholds.left(1).toUpper() + thresholds.mid(1));
    }
    prgRun->setToolTip(thresholds);
  }
  if (under.isEmpty()) return;
  SetLabelText(lblInputNotes, under.join(QLatin1Char('\n')));
  lblInputNotes->setToolTip(under.join(QLatin1Char('\n')));
  const int lines = static_cast<int>(under.size());
  lblInputNotes->setGeometry(ToPixels({240, 6300, 8355, kNoteLineHeight * lines}, dpi_));
  SetOuterSize(kOuterWidth, kRunHeight + kNoteLineHeight * lines + 60);
  lblInputNotes->show();
}

QStringList frmROC::InputNotes(const analysis::RunRecord& record) {
  QStringList warnings;
  if (record.inputNotes) {
    for (const std::string& warning : importer::InputWarnings(*record.inputNotes)) warnings << FromStd(warning);
  }
  return warnings;
}

void frmROC::AddOmission(analysis::RunRecord& record, const std::vector<importer::PresenceRow>& presences) {
  if (!calibration_) return;
  // As tallyfold-run takes it: the run's own presence values, at the
  // threshold's decimal text.
  try {
    record.omission = analysis::OmissionAt(calibrationThreshold_, *calibration_, analysis::ClassValuesOf(presences));
  } catch (const std::exception&) {
    // No presence value: the run has said so itself.
  }
}

QString frmROC::MapValueOf(const analysis::RunRecord& record) const {
  // Only for the tables "From a map…" wrote last, whose classes it knows.
  if (!record.omission || !record.omission->thresholdValue || mapClasses_.empty() ||
      QDir::fromNativeSeparators(QString::fromStdString(lastSettings_.areas)) !=
          QDir::fromNativeSeparators(mapAreas_)) {
    return {};
  }
  const std::int32_t value = *record.omission->thresholdValue;
  const auto found = std::lower_bound(mapClasses_.begin(), mapClasses_.end(), value,
                                      [](const maps::ClassValues& row, std::int32_t id) { return row.classId < id; });
  if (found == mapClasses_.end() || found->classId != value) return {};
  // As the classes file writes them.
  const auto text = [this](double mapValue) {
    std::array<char, 64> digits{};
    const char* end = mapFloat32_ ? std::to_chars(digits.begin(), digits.end(), static_cast<float>(mapValue)).ptr
                                  : std::to_chars(digits.begin(), digits.end(), mapValue).ptr;
    return QString::fromLatin1(digits.data(), end - digits.data());
  };
  if (found->from == found->to) return text(found->from);
  return text(found->from) + QStringLiteral(" to ") + text(found->to);
}

}  // namespace tallyfold::app
