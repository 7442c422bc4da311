/*
 * Turns a raster map and occurrence records into class tables on disk, doing the long work on a
 * thread of its own. The controls are built from static tables, and SetMap and SetRecords keep the
 * output folder and the column lists in step with the chosen paths. OnPrepare checks the boxes and
 * copies their values for the worker, which prepares, writes and posts an Outcome back to the
 * window's thread, where OnFinished joins it and shows the result. While the worker runs, the two
 * threads share the cancel flag and the progress number, and no widget is touched from the worker.
 * One worker exists at a time, and it must be joined before the dialog's members go away.
 */
#include "app/MapDialog.h"

#include <cmath>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/FilePicker.h"
#include "app/MessagePresenter.h"
#include "checks/InputChecks.h"
#include "common/Error.h"
#include "maps/CalibrationRecords.h"
#include "maps/OccurrenceFile.h"

namespace tallyfold::app {

namespace {

const QStringList kMapFilters = {
    QStringLiteral("Maps (*.tif *.tiff *.asc *.img *.nc *.vrt *.grd *.bil *.flt *.sdat *.rst *.hdr)"),
    QStringLiteral("All files (*)")};
const QStringList kRecordFilters = {QStringLiteral("Occurrence records (*.csv *.tsv *.txt)"),
                                    QStringLiteral("All files (*)")};

// Thrown from the progress report to end the preparation at the next window
// of the map.
struct Cancelled {};

// "<folder>/<stem>.<what>.csv" beside the pair "<folder>/<stem>.presences.csv",
// or with "-2", "-3", ... after <what>, the first name free (not even a link).
std::string FreeBeside(const maps::TablePair& pair, const std::string& what) {
  // Expects a presences path ending in ".presences.csv", whose 14 characters are cut off
  // unchecked. From "m.presences.csv" and "calibration" come "m.calibration.csv", then
  // "m.calibration-2.csv" and so on.
  const QFileInfo presences(QString::fromStdString(pair.presences));
  QString stem = presences.fileName();
  stem.chop(static_cast<qsizetype>(std::string_view(".presences.csv").size()));
  const QDir folder = presences.dir();
  for (int number = 1;; ++number) {
    const QString name = stem + QLatin1Char('.') + QString::fromStdString(what) +
                         (number == 1 ? QString() : QStringLiteral("-%1").arg(number)) + QStringLiteral(".csv");
    const QString path = folder.filePath(name);
    // exists() follows links and says no for one whose target is missing; the second test keeps
    // such a name from counting as free.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return path.toStdString();
  }
}

// These are positions in cboClasses, so they must keep the order in which BuildControls adds the
// items.
enum ClassChoice { kExactValues = 0, kDecimals = 1, kBins = 2 };

// For paths: trims the text and turns the platform's separators into '/'. The column names are
// taken without it, as trimming could change them.
std::string Std(const QString& text) { return QDir::fromNativeSeparators(text.trimmed()).toStdString(); }

}  // namespace

// Filled by the worker alone and handed over once, after which the worker does not touch it again.
// The preparation is also set when no record could be used, together with a failure text, so that
// the left-out records can still be shown. After an exception it stays empty, because it is moved
// in as the last step.
struct MapDialog::Outcome {
  std::optional<maps::Preparation> preparation;
  maps::TablePair pair;
  std::string calibration;  // the calibration classes written, if any
  std::string extraFiles;   // what else was written, for the report
  std::string calibrationReport;
  QString failure;  // empty: done, or cancelled
  bool cancelled = false;
};

MapDialog::MapDialog(MessagePresenter* presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter), picker_(std::make_unique<FilePicker>(QDir::homePath())) {
  picker_->SetOwnNames(true);
  setObjectName(QStringLiteral("MapDialog"));
  setWindowTitle(QStringLiteral("From a map"));
  BuildControls();
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(50);
  // The window polls the number the worker stores, twenty times a second, so the worker neither
  // touches a widget nor posts an event for each step.
  connect(progressTimer_, &QTimer::timeout, this, [this] { barProgress->setValue(perMille_.load()); });
}

MapDialog::~MapDialog() {
  // Hidden while its members live: QDialog's own destructor hides it, and the
  // focus leaving a box then calls the box's editingFinished slot on members
  // already gone.
  hide();
  // The worker uses this object, and a std::thread destroyed while joinable ends the program, so
  // it is joined here. An OnFinished call still in the queue is dropped by Qt together with its
  // receiver.
  StopWorker();
}

// The new picker must not be null, as it is used at once.
void MapDialog::SetPicker(std::unique_ptr<FilePicker> picker) {
  picker_ = std::move(picker);
  picker_->SetOwnNames(true);
}

std::vector<maps::ClassValues> MapDialog::ClassValuesWritten() const {
  // last_ alone is not enough: it is also set when no record could be used and no table was
  // written.
  if (!written_ || !last_) return {};
  return last_->classValues;
}

// The dialog's controls, created in this order, which is also the tab order.
// The columns: object name, member (its class is the control's kind), caption
// (a box's text while it is empty, a number's prefix) and tooltip.
// clang-format off
const MapDialog::Control MapDialog::kControls[] = {
    {"txtMap", &MapDialog::txtMap, "",
     "Any raster GDAL reads: GeoTIFF, ESRI ASCII grid, ERDAS .img, netCDF, ..."},
    {"cmdMap", &MapDialog::cmdMap, "\u2026"},
    {"txtRecords", &MapDialog::txtRecords, "", "A CSV or tab-separated file with a header line"},
    {"cmdRecords", &MapDialog::cmdRecords, "\u2026"},
    {"txtCalibration", &MapDialog::txtCalibration, "optional; read like the occurrence records",
     "Calibration (training) records, for the omission rate at the run's threshold"},
    {"cmdCalibration", &MapDialog::cmdCalibration, "\u2026"},
    {"txtCrs", &MapDialog::txtCrs, "the map's own; or such as EPSG:4326"},
    {"cboX", &MapDialog::cboX},
    {"cboY", &MapDialog::cboY},
    {"cboClasses", &MapDialog::cboClasses},
    {"spnDecimals", &MapDialog::spnDecimals, "D = "},
    {"spnBins", &MapDialog::spnBins, "N = "},
    {"chkOnePerCell", &MapDialog::chkOnePerCell, "One record per cell"},
    {"chkClassesOut", &MapDialog::chkClassesOut,
     "Also write the classes' map values (<tables>.classes.csv)"},
    {"chkLeftOutOut", &MapDialog::chkLeftOutOut,
     "Also write the left-out records (<tables>.left-out.csv)"},
    {"txtFolder", &MapDialog::txtFolder, "the map's folder"},
    {"cmdFolder", &MapDialog::cmdFolder, "\u2026"},
    {"barProgress", &MapDialog::barProgress},
    {"lblReport", &MapDialog::lblReport},
    {"cmdLeftOut", &MapDialog::cmdLeftOut, "Left-out records\u2026"},
    {"cmdPrepare", &MapDialog::cmdPrepare, "Prepare"},
    {"cmdCancel", &MapDialog::cmdCancel, "Close"},
};

// The form's rows, top to bottom: the label ("" for none) and the controls
// side by side, the first taking the room the others leave.
const MapDialog::FormRow MapDialog::kFormRows[] = {
    {"Suitability map", {"txtMap", "cmdMap"}},
    {"Occurrence records", {"txtRecords", "cmdRecords"}},
    {"Calibration records", {"txtCalibration", "cmdCalibration"}},
    {"Records' reference system", {"txtCrs"}},
    {"x (longitude) column", {"cboX"}},
    {"y (latitude) column", {"cboY"}},
    {"Classes", {"cboClasses", "spnDecimals", "spnBins"}},
    {"", {"chkOnePerCell"}},
    {"Folder for the two tables", {"txtFolder", "cmdFolder"}},
    {"", {"chkClassesOut"}},
    {"", {"chkLeftOutOut"}},
};
// clang-format on

QWidget* MapDialog::MakeControl(const Control& row) {
  // Of its member's class.
  QWidget* widget = std::visit(
      [this](auto member) -> QWidget* {
        using Widget = std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
        // Each row holds a pointer to a member of a particular widget class. The class is derived
        // from that pointer's type, so one lambda creates every kind of control and stores it in
        // its own member.
        return this->*member = new Widget(this);
      },
      row.member);
  widget->setObjectName(QString::fromUtf8(row.name));
  if (row.tip != nullptr) widget->setToolTip(QString::fromUtf8(row.tip));
  const QString caption = QString::fromUtf8(row.caption);
  if (auto* box = qobject_cast<QLineEdit*>(widget)) box->setPlaceholderText(caption);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(caption);
  if (auto* number = qobject_cast<QSpinBox*>(widget)) number->setPrefix(caption);
  return widget;
}

void MapDialog::BuildControls() {
  // Lets the form rows name their controls by text. at() throws for a name missing from kControls,
  // so a misspelt row shows as soon as a dialog is built. The keys point into string literals,
  // which outlive the map.
  std::map<std::string_view, QWidget*> made;
  for (const Control& row : kControls) made[row.name] = MakeControl(row);
  cboClasses->addItems({QStringLiteral("each map value its own class"), QStringLiteral("values rounded to D decimals"),
                        QStringLiteral("N equal-width bins")});
  spnDecimals->setRange(0, 15);
  spnDecimals->setValue(3);
  spnBins->setRange(1, 1000000);
  spnBins->setValue(100);
  // The worker reports in thousandths, which fit this range without conversion.
  barProgress->setRange(0, 1000);
  barProgress->setTextVisible(false);
  barProgress->hide();
  lblReport->setWordWrap(true);
  lblReport->setTextInteractionFlags(Qt::TextSelectableByMouse);
  cmdLeftOut->hide();
  cmdPrepare->setDefault(true);

  auto* form = new QFormLayout;
  for (const FormRow& row : kFormRows) {
    const QString label = QString::fromUtf8(row.label);
    // A row with one control goes into the form directly; the others share a line, where null
    // marks an unused place.
    if (row.controls[1] == nullptr) {
      form->addRow(label, made.at(row.controls[0]));
      continue;
    }
    auto* line = new QHBoxLayout;
    line->addWidget(made.at(row.controls[0]), 1);
    for (const char* beside : std::span(row.controls).subspan(1)) {
      if (beside != nullptr) line->addWidget(made.at(beside));
    }
    form->addRow(label, line);
  }
  auto* report = new QHBoxLayout;
  report->addWidget(lblReport, 1);
  report->addWidget(cmdLeftOut);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdPrepare);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(barProgress);
  layout->addLayout(report);
  layout->addLayout(buttons);
  setMinimumWidth(560);
  // Connected after the boxes are filled, so that filling them calls no handler.
  ConnectControls();
}

void MapDialog::ConnectControls() {
  auto showClassNumber = [this] {
    spnDecimals->setVisible(cboClasses->currentIndex() == kDecimals);
    spnBins->setVisible(cboClasses->currentIndex() == kBins);
  };
  // The signal comes with a change of choice, so the first state has to be set by hand.
  showClassNumber();
  connect(cboClasses, &QComboBox::currentIndexChanged, this, showClassNumber);
  connect(cmdMap, &QPushButton::clicked, this, &MapDialog::PickMap);
  connect(cmdRecords, &QPushButton::clicked, this, &MapDialog::PickRecords);
  connect(cmdCalibration, &QPushButton::clicked, this, &MapDialog::PickCalibration);
  connect(cmdFolder, &QPushButton::clicked, this, &MapDialog::PickFolder);
  // editingFinished comes with Enter or when the focus leaves, even if the text is the same. Both
  // setters can therefore run again for an unchanged path, and they keep the user's folder and
  // columns.
  connect(txtMap, &QLineEdit::editingFinished, this, [this] { SetMap(txtMap->text()); });
  connect(txtRecords, &QLineEdit::editingFinished, this, [this] { SetRecords(txtRecords->text()); });
  connect(cmdPrepare, &QPushButton::clicked, this, &MapDialog::OnPrepare);
  connect(cmdCancel, &QPushButton::clicked, this, &MapDialog::reject);
  connect(cmdLeftOut, &QPushButton::clicked, this, &MapDialog::ShowLeftOut);
}

void MapDialog::SetMap(const QString& path) {
  txtMap->setText(path);
  const QString folder = path.trimmed().isEmpty() ? QString() : QFileInfo(path.trimmed()).absolutePath();
  // The folder follows the map until the user enters another. The map /a/m.tif fills in /a and a
  // later /b/n.tif changes it to /b, but a typed /out stays.
  if (txtFolder->text().isEmpty() || txtFolder->text() == folderFromMap_) {
    txtFolder->setText(QDir::toNativeSeparators(folder));
    // Read back from the box, so that the next comparison is between texts with the same
    // separators.
    folderFromMap_ = txtFolder->text();
  }
}

void MapDialog::SetRecords(const QString& path) {
  txtRecords->setText(path);
  // Taken before the lists are cleared, so that a choice can be found again by name in the new
  // header.
  const QString keptX = cboX->currentText();
  const QString keptY = cboY->currentText();
  cboX->clear();
  cboY->clear();
  // A missing or half-typed path gives no message here; the column boxes stay empty, and Problem
  // names the cause when Prepare is pressed.
  if (path.trimmed().isEmpty() || !QFileInfo(path.trimmed()).isFile()) return;
  maps::RecordsHeader header;
  try {
    header = maps::ReadRecordsHeader(Std(path));
  } catch (const std::exception& failure) {
    // The column boxes are already empty at this point, so columns of an earlier file cannot be
    // used with this one.
    presenter_->Show(this, QString::fromUtf8(failure.what()));
    return;
  }
  QStringList columns;
  for (const std::string& column : header.columns) columns << QString::fromStdString(column);
  cboX->addItems(columns);
  cboY->addItems(columns);
  // As tallyfold-prepare chooses them, unless the user chose a column of
  // that name before.
  auto select = [&](QComboBox* box, const QString& kept, const std::optional<std::size_t>& found) {
    // The user's earlier column comes first, then the one found in the header, then none. Index -1
    // makes Problem ask for a choice.
    const int keptIndex = kept.isEmpty() ? -1 : box->findText(kept);
    box->setCurrentIndex(keptIndex >= 0 ? keptIndex : found ? static_cast<int>(*found) : -1);
  };
  select(cboX, keptX, header.x);
  select(cboY, keptY, header.y);
}

void MapDialog::PickMap() {
  picker_->SetTitle(QStringLiteral("Open suitability map"));
  picker_->SetFilters(kMapFilters);
  if (auto name = picker_->Choose(this, FilePicker::Form::Open, txtMap->text())) {
    // Through SetMap rather than straight into the box, because the output folder may have to
    // follow.
    SetMap(QDir::toNativeSeparators(*name));
  }
}

void MapDialog::PickRecords() {
  picker_->SetTitle(QStringLiteral("Open occurrence records"));
  picker_->SetFilters(kRecordFilters);
  if (auto name = picker_->Choose(this, FilePicker::Form::Open, txtRecords->text())) {
    // Through SetRecords, which also reads the header and fills the column boxes.
    SetRecords(QDir::toNativeSeparators(*name));
  }
}

void MapDialog::PickCalibration() {
  picker_->SetTitle(QStringLiteral("Open calibration records"));
  picker_->SetFilters(kRecordFilters);
  if (auto name = picker_->Choose(this, FilePicker::Form::Open, txtCalibration->text())) {
    // Fills the box alone: the calibration records have no column lists here, as
    // PrepareCalibration gets the options of the occurrence records.
    txtCalibration->setText(QDir::toNativeSeparators(*name));
  }
}

void MapDialog::PickFolder() {
  QString start = txtFolder->text();
  // Starts at the folder in the box, then the one last used, then the home folder.
  if (start.isEmpty()) start = FilePicker::LastFolder();
  if (start.isEmpty()) start = QDir::homePath();
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder for the two tables"), start);
  if (!folder.isEmpty()) txtFolder->setText(QDir::toNativeSeparators(folder));
}

// Gives the first thing that stands in the way, in the order the user would fill the form, or
// nothing when the preparation can start. It just looks and changes no box, so OnPrepare can call
// it each time.
std::optional<QString> MapDialog::Problem() const {
  if (txtMap->text().trimmed().isEmpty()) return QStringLiteral("Choose the suitability map.");
  if (txtRecords->text().trimmed().isEmpty()) return QStringLiteral("Choose the occurrence records.");
  // Before the checks for existence, so that such a path gets its own message and not the plainer
  // one that the file does not exist.
  for (const QLineEdit* box : {txtMap, txtRecords, txtCalibration, txtFolder}) {
    if (auto message = checks::ForeignPathMessage(box->text().toStdString())) return QString::fromStdString(*message);
  }
  // The map is left to GDAL, which also reads names that are no plain file
  // ("NETCDF:file.nc:variable", "/vsizip/...") and says when one is missing.
  if (!QFileInfo(txtRecords->text().trimmed()).isFile()) {
    return QStringLiteral("The occurrence records %1 do not exist. Please check.").arg(txtRecords->text().trimmed());
  }
  if (const QString calibration = txtCalibration->text().trimmed();
      !calibration.isEmpty() && !QFileInfo(calibration).isFile()) {
    return QStringLiteral("The calibration records %1 do not exist. Please check.").arg(calibration);
  }
  if (cboX->currentIndex() < 0 || cboY->currentIndex() < 0) {
    return QStringLiteral("Choose the x and y columns of the occurrence records.");
  }
  const QString folder = txtFolder->text().trimmed();
  // An empty folder is no problem: OnPrepare then takes the folder of the map.
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    return QStringLiteral("The folder %1 does not exist. Please check.").arg(folder);
  }
  return std::nullopt;
}

maps::PrepareOptions MapDialog::Options() const {
  maps::PrepareOptions options;
  options.model = Std(txtMap->text());
  options.occurrences = Std(txtRecords->text());
  options.columns.xColumn = cboX->currentText().toStdString();
  options.columns.yColumn = cboY->currentText().toStdString();
  // An empty box leaves the option as PrepareOptions sets it.
  if (!txtCrs->text().trimmed().isEmpty()) options.occurrencesCrs = txtCrs->text().trimmed().toStdString();
  // At most one of decimals and bins is set, as both hang on the same choice; with each value its
  // own class neither is.
  if (cboClasses->currentIndex() == kDecimals) options.decimals = spnDecimals->value();
  if (cboClasses->currentIndex() == kBins) options.bins = spnBins->value();
  options.onePerCell = chkOnePerCell->isChecked();
  options.classValues = true;  // the window shows the omission threshold as a map value
  return options;
}

void MapDialog::OnPrepare() {
  // Assigning a new thread to worker_ while the old one is still joinable would end the program.
  if (Preparing()) return;
  // The boxes may hold typed text not yet taken in.
  if (cboX->count() == 0) SetRecords(txtRecords->text());
  if (const auto problem = Problem()) {
    presenter_->Show(this, *problem);
    return;
  }
  // Everything the worker needs is read from the widgets here and captured by value, since Qt
  // allows widgets to be used from the window's thread alone.
  const maps::PrepareOptions options = Options();
  QString folder = txtFolder->text().trimmed();
  if (folder.isEmpty()) folder = QFileInfo(txtMap->text().trimmed()).absolutePath();
  const std::string folderPath = Std(folder);
  // Drops the last ending and nothing more: "a.b.tif" gives the stem "a.b".
  const std::string stem = QFileInfo(txtMap->text().trimmed()).completeBaseName().toStdString();
  const std::string calibration = Std(txtCalibration->text());
  const bool classesOut = chkClassesOut->isChecked();
  const bool leftOutOut = chkLeftOutOut->isChecked();

  // Cleared before the start, so that ClassValuesWritten and the left-out list do not answer from
  // an earlier preparation if this one fails.
  written_.reset();
  last_.reset();
  lblReport->clear();
  cmdLeftOut->hide();
  // Must come before the thread starts: a flag left from an earlier Cancel would end this run at
  // its first progress report.
  cancel_ = false;
  perMille_ = 0;
  SetRunning(true);
  worker_ = std::thread([this, options, folderPath, stem, calibration, classesOut, leftOutOut] {
    auto outcome = std::make_shared<Outcome>();
    try {
      const maps::MapProgress progress = [this](double share) {
        // A share of 0.4567 is stored as 456. The same callback serves the calibration records, so
        // Cancel works during both readings.
        perMille_ = static_cast<int>(std::floor(share * 1000));
        if (cancel_) throw Cancelled{};
      };
      maps::Preparation preparation = maps::PrepareInputs(options, progress);
      // Takes up a Cancel that came after the last progress report.
      if (cancel_) throw Cancelled{};
      if (preparation.Used() == 0) {
        outcome->failure = QStringLiteral(
                               "No occurrence record of %1 lies on a map cell with a value; there is "
                               "nothing to evaluate.")
                               .arg(QString::fromStdString(options.occurrences));
      } else {
        // The calibration records are placed before any file is written: a
        // failure there leaves no tables without their calibration.
        std::optional<maps::CalibrationClasses> classes;
        if (!calibration.empty()) classes = maps::PrepareCalibration(options, calibration, progress);
        // The last look at the flag before anything is written. A Cancel after this line is not
        // acted on and the files are completed, so the message that no table was written holds for
        // a cancelled run.
        if (cancel_) throw Cancelled{};
        outcome->pair = maps::FreeTablePair(folderPath, stem);
        maps::WriteTablePair(outcome->pair, preparation.tables);
        const auto written = [&](const std::string& path) {
          outcome->extraFiles += (outcome->extraFiles.empty() ? "" : ", ") + path;
        };
        if (classes) {
          importer::InputTables rows;
          for (std::size_t i = 0; i < classes->values.size(); ++i) {
            // The rows are numbered from 1 in the order of the records: the first value gets 1,
            // the second 2.
            rows.presences.push_back({static_cast<std::int32_t>(i + 1), classes->values[i]});
          }
          // Named from the pair just written, so the extra files carry the stem that FreeTablePair
          // settled on, including any change it made to find a free one.
          outcome->calibration = FreeBeside(outcome->pair, "calibration");
          maps::WritePresences(outcome->calibration, rows);
          outcome->calibrationReport = maps::LeftOutReport(*classes);
        }
        if (classesOut) {
          const std::string path = FreeBeside(outcome->pair, "classes");
          maps::WriteClassValues(path, preparation);
          written(path);
        }
        if (leftOutOut) {
          const std::string path = FreeBeside(outcome->pair, "left-out");
          maps::WriteLeftOut(path, preparation, options.occurrences);
          written(path);
        }
      }
      // Moved last, because the writers above still read it. The branch without usable records
      // passes here too and so hands over its left-out records.
      outcome->preparation = std::move(preparation);
    } catch (const Cancelled&) {
      outcome->cancelled = true;
    } catch (const std::exception& failure) {
      // An exception leaving the thread's function would end the program, so its text travels in
      // the outcome and is shown by OnFinished.
      outcome->failure = QString::fromUtf8(failure.what());
    }
    // Queued, so OnFinished runs from the event loop of the window's thread. The copied shared
    // pointer keeps the outcome alive after this thread has ended.
    QMetaObject::invokeMethod(
        this, [this, outcome] { OnFinished(outcome); }, Qt::QueuedConnection);
  });
}

void MapDialog::OnFinished(const std::shared_ptr<Outcome>& outcome) {
  // Posting the outcome is the worker's last act, so this wait is short; without it the next
  // preparation could not be given to worker_.
  if (worker_.joinable()) worker_.join();
  SetRunning(false);
  if (outcome->cancelled) {
    lblReport->setText(QStringLiteral("Cancelled: no table was written."));
    return;
  }
  // Before the failure is looked at: when no record could be used the outcome carries both, and
  // the report and the left-out list then explain the message.
  if (outcome->preparation) last_ = std::move(outcome->preparation);
  if (!outcome->failure.isEmpty()) {
    if (last_) lblReport->setText(Report());
    cmdLeftOut->setVisible(last_ && !last_->leftOut.empty());
    presenter_->Show(this, outcome->failure);
    return;
  }
  written_ = outcome->pair;
  const auto native = [](const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); };
  QString report =
      Report() + QStringLiteral("\nWritten: %1 and %2").arg(native(written_->presences), native(written_->areas));
  if (!outcome->calibration.empty()) {
    report += QStringLiteral("\nCalibration classes: %1").arg(native(outcome->calibration));
    if (!outcome->calibrationReport.empty())
      report += QStringLiteral(" (%1)").arg(QString::fromStdString(outcome->calibrationReport));
  }
  if (!outcome->extraFiles.empty()) report += QStringLiteral("\nAlso written: %1").arg(native(outcome->extraFiles));
  lblReport->setText(report);
  // A worker that ran to its end has set the preparation, so last_ holds a value here.
  cmdLeftOut->setVisible(!last_->leftOut.empty());
  // Emitted last, when written_ and last_ are both set, so that a listener can call
  // ClassValuesWritten at once. The third path is empty when no calibration was given.
  emit Prepared(native(written_->presences), native(written_->areas),
                outcome->calibration.empty() ? QString() : native(outcome->calibration));
}

QString MapDialog::Report() const {
  if (!last_) return {};
  // The left-out number is the difference of the other two: 120 records with 113 used give 7.
  return QStringLiteral("%1 of %2 records used; %3 left out")
      .arg(last_->Used())
      .arg(last_->records)
      .arg(last_->records - last_->Used());
}

QString MapDialog::LeftOutText() const {
  QString text;
  if (!last_) return text;
  for (const maps::LeftOutRecord& record : last_->leftOut) {
    // The three texts go into a single arg() call, which replaces their places in one pass. In a
    // chain of calls, a record's text such as "%3" would itself be taken for a place to fill.
    text += QStringLiteral("%1\t%2\t%3\t%4\n")
                .arg(record.line)
                .arg(QString::fromStdString(record.xText), QString::fromStdString(record.yText),
                     QString::fromStdString(record.reason));
  }
  return text;
}

void MapDialog::ShowLeftOut() {
  if (!last_) return;
  // Shown without blocking the dialog, and deleted by Qt when closed. Its cells hold copies, so a
  // list left open is not disturbed when the next preparation clears last_.
  auto* list = new QDialog(this);
  list->setObjectName(QStringLiteral("LeftOutList"));
  list->setWindowTitle(QStringLiteral("Records left out"));
  list->setAttribute(Qt::WA_DeleteOnClose);
  auto* table = new QTableWidget(static_cast<int>(last_->leftOut.size()), 4, list);
  table->setHorizontalHeaderLabels(
      {QStringLiteral("Line"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Reason")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  int row = 0;
  for (const maps::LeftOutRecord& record : last_->leftOut) {
    table->setItem(row, 0, new QTableWidgetItem(QString::number(record.line)));
    table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(record.xText)));
    table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(record.yText)));
    table->setItem(row, 3, new QTableWidgetItem(QString::fromStdString(record.reason)));
    ++row;
  }
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  auto* close = new QPushButton(QStringLiteral("Close"), list);
  connect(close, &QPushButton::clicked, list, &QDialog::accept);
  auto* layout = new QVBoxLayout(list);
  layout->addWidget(table);
  layout->addWidget(close, 0, Qt::AlignRight);
  list->resize(560, 320);
  list->show();
}

void MapDialog::SetRunning(bool running) {
  // cmdCancel is left out on purpose of this list: it stays usable and changes its caption, as it
  // is the way to stop the worker.
  for (QWidget* control : std::initializer_list<QWidget*>{
           txtMap, cmdMap, txtRecords, cmdRecords, txtCalibration, cmdCalibration, txtCrs, cboX, cboY, cboClasses,
           spnDecimals, spnBins, chkOnePerCell, txtFolder, cmdFolder, chkClassesOut, chkLeftOutOut, cmdPrepare}) {
    control->setEnabled(!running);
  }
  barProgress->setValue(0);
  barProgress->setVisible(running);
  cmdCancel->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
  if (running) {
    lblReport->setText(QStringLiteral("Reading the map\u2026"));
    progressTimer_->start();
  } else {
    // The bar is hidden by now, so nothing needs polling until the next run.
    progressTimer_->stop();
  }
}

void MapDialog::StopWorker() {
  if (!worker_.joinable()) return;
  // Set before the join, which would otherwise wait for the whole preparation. The caller still
  // blocks until the worker's next progress report, or until its files are complete if it is
  // already writing.
  cancel_ = true;
  worker_.join();
}

void MapDialog::reject() {
  // Cancel while preparing stops the reading; the dialog stays for another try.
  if (Preparing()) {
    // Raises the flag and returns; the controls come back when the worker has noticed and
    // OnFinished runs. The button and the Escape key both arrive here.
    cancel_ = true;
    return;
  }
  QDialog::reject();
}

void MapDialog::closeEvent(QCloseEvent* event) {
  if (Preparing()) {
    cancel_ = true;
    // Closing by the window's frame acts like Cancel: the ignored event keeps the dialog open
    // while the worker ends, and a second close then goes through.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tallyfold::app
