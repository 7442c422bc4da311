/*
 * Runs a separate program over a manifest of models and shows what it reports. Run checks the
 * boxes, reads the manifest to lay out one table row per model, and starts the child process. From
 * then on OnOutput turns the child's tab-separated lines into progress bars and status texts, and
 * OnFinished loads the selection CSV into the table, the forest plot and the text that is copied
 * or saved. Everything runs on the window's thread, driven by QProcess signals, so the members
 * need no lock. MakeManifest is an optional step before Run: it fills an editable box, which Run
 * writes to disk when no manifest path is given.
 */
#include "app/ManyModelsDialog.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/Error.h"
#include "models/ExclusiveFile.h"
#include "models/Manifest.h"
#include "models/SummaryTable.h"

namespace tallyfold::app {

namespace {

namespace fs = std::filesystem;

// Compared with an extension already turned to lower case, so an entry here must be lower case and
// keep its dot.
constexpr const char* kMapEndings[] = {".tif", ".tiff", ".asc", ".img", ".bil", ".flt", ".grd", ".nc", ".vrt"};

// At most a few lines of a long message, so that the dialog keeps its shape:
// the first of a refusal, the last of a run's end (its count of failures).
QString Shortened(const QString& text, bool last = false) {
  // A message of nine lines keeps six and says "… and 3 more lines". With last set, lines four to
  // nine stay and the note stands above them, where the dropped lines were.
  constexpr qsizetype kLines = 6;
  QStringList lines = text.trimmed().split(QLatin1Char('\n'));
  if (lines.size() <= kLines) return lines.join(QLatin1Char('\n'));
  const QString more = QStringLiteral("\u2026 and %1 more lines").arg(lines.size() - kLines);
  if (last) return more + QLatin1Char('\n') + lines.mid(lines.size() - kLines).join(QLatin1Char('\n'));
  lines.resize(kLines);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + more;
}

QString FromPath(const fs::path& path) { return QString::fromStdString(path.string()); }
fs::path ToPath(const QString& text) { return fs::path(text.toStdString()); }

// A file stem as a model name the manifest takes: every other character '_'.
std::string SafeName(const std::string& stem) {
  // Works byte by byte: "my map(1)" becomes "my_map_1_", and a character stored as two bytes
  // becomes two underscores.
  std::string name;
  for (const char c : stem) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  // An empty stem becomes "_" and "-a" becomes "_-a", so no name is empty or begins with a dot or
  // a dash. The cut comes after this and cannot split a character, since nothing but ASCII is left
  // by then.
  if (name.empty() || name.front() == '.' || name.front() == '-') name.insert(0, "_");
  return name.substr(0, 100);
}

// A number the table wrote, or none for an empty field.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

// Pass 0's ratio of every line as a dot, its 2.5 to 97.5 % bootstrap range as
// a line, a line at 1; the selected lines in red.
class ForestPlot : public QWidget {
 public:
  // The three numbers are optional one by one: a line without a full range still shows its dot,
  // and one without any number still keeps its label and its place in the plot.
  struct Row {
    QString label;
    std::optional<double> ratio;
    std::optional<double> low;
    std::optional<double> high;
    bool selected = false;
  };

  explicit ForestPlot(QWidget* parent) : QWidget(parent) { setMinimumSize(360, 200); }
  // Takes the rows over and asks for a repaint, which Qt does later from the event loop; the plot
  // keeps no link to the table the rows came from.
  void SetRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Without rows the step between them would be divided by a zero count.
    if (rows_.empty()) return;
    // Both ends start at 1, so the line at 1 stays inside the plot even when each ratio lies on
    // one side of it: values from 1.2 to 1.8 give a range of 1 to 1.8.
    double lowest = 1;
    double highest = 1;
    int labelWidth = 0;
    for (const Row& row : rows_) {
      for (const auto& value : {row.ratio, row.low, row.high}) {
        if (value) {
          lowest = std::min(lowest, *value);
          highest = std::max(highest, *value);
        }
      }
      labelWidth = std::max(labelWidth, painter.fontMetrics().horizontalAdvance(row.label));
    }
    // When no value differs from 1 the spread is zero, and x() below would divide by it; the small
    // floor prevents that. In the usual case 5 % is added at each end: 1 to 1.8 has a spread of
    // 0.8, a margin of 0.04, and becomes 0.96 to 1.84.
    const double spread = std::max(highest - lowest, 1e-9);
    lowest -= spread * 0.05;
    highest += spread * 0.05;
    // The labels take a column as wide as the widest of them; the 32 pixels kept free at the
    // bottom hold the caption under the axis.
    const int left = labelWidth + 16;
    const int right = width() - 12;
    const int top = 12;
    const int bottom = height() - 32;
    const double step = static_cast<double>(bottom - top) / static_cast<double>(rows_.size());
    // Linear from the value range to pixels. With left 100, right 300 and the range 0.96 to 1.84,
    // the value 1.4 lies halfway and lands at pixel 200.
    const auto x = [&](double value) {
      return left + static_cast<int>(std::lround((value - lowest) / (highest - lowest) * (right - left)));
    };
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawLine(x(1), top, x(1), bottom);
    painter.setPen(Qt::black);
    painter.drawLine(left, bottom, right, bottom);
    painter.drawText(QRect(x(1) - 20, bottom - 16, 40, 14), Qt::AlignCenter, QStringLiteral("1"));
    // The lowest and highest named in this caption are the ends of the axis with the margin
    // included, not the smallest and largest value of the rows.
    painter.drawText(QRect(left, bottom + 4, right - left, 24), Qt::AlignCenter,
                     QStringLiteral("pass 0 ratio and 2.5 to 97.5 % range (lowest %1, highest %2)")
                         .arg(lowest, 0, 'g', 4)
                         .arg(highest, 0, 'g', 4));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      // The half puts a row in the middle of its band: four rows over 160 pixels have a step of 40
      // and stand 20, 60, 100 and 140 pixels below the top.
      const int y = top + static_cast<int>(std::lround(step * (static_cast<double>(i) + 0.5)));
      const QColor colour = row.selected ? QColor(178, 34, 34) : QColor(Qt::black);
      painter.setPen(colour);
      painter.drawText(QRect(4, y - 10, labelWidth + 4, 20), Qt::AlignRight | Qt::AlignVCenter, row.label);
      // Drawn before the dot, whose filled circle then covers the line where they meet. A range
      // with one end missing is not drawn at all.
      if (row.low && row.high) painter.drawLine(x(*row.low), y, x(*row.high), y);
      if (row.ratio) {
        painter.setBrush(row.selected ? QBrush(colour) : QBrush(Qt::white));
        painter.drawEllipse(QPoint(x(*row.ratio), y), 4, 4);
      }
    }
  }

 private:
  std::vector<Row> rows_;
};

ManyModelsDialog::ManyModelsDialog(QWidget* parent, fs::path program) : QDialog(parent), program_(std::move(program)) {
  // Whether the program exists is not asked here; a wrong path comes out when Run starts it,
  // through errorOccurred below.
  if (program_.empty()) {
    program_ = ToPath(QCoreApplication::applicationDirPath()) / "tallyfold-run";
  }
  setWindowTitle(QStringLiteral("Many models"));
  Build();
  // Connected once, as the same QProcess object serves one run after another.
  connect(&process_, &QProcess::readyReadStandardOutput, this, &ManyModelsDialog::OnOutput);
  // Gathered over the whole run and shown by OnFinished, and there just for an exit code other
  // than zero.
  connect(&process_, &QProcess::readyReadStandardError, this,
          [this] { errors_ += QString::fromUtf8(process_.readAllStandardError()); });
  connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) { OnFinished(exitCode); });
  // QProcess sends no finished signal for a program that did not start, so the buttons are put
  // back here and Finished is not emitted. Other errors are passed over: a crash, for one, is
  // followed by finished and handled there.
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      status_->setText(QStringLiteral("Cannot start %1: %2").arg(FromPath(program_), process_.errorString()));
      runButton_->setEnabled(true);
      stopButton_->setEnabled(false);
    }
  });
}

ManyModelsDialog::~ManyModelsDialog() {
  // Closed while running: the run is stopped as by Stop, and nothing of its
  // end reaches the widgets going away.
  disconnect(&process_, nullptr, this, nullptr);
  if (Running()) {
    process_.terminate();
    // These waits block the window's thread, so closing during a run can take some eleven seconds
    // at worst. The second wait gives a killed process time to end before the QProcess object is
    // destroyed; if the run has already ended it returns at once.
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(1000);
  }
}

// Called once by the constructor, before the process signals are connected, because their handlers
// use the widgets made here.
void ManyModelsDialog::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  BuildInputs(form);
  BuildNumbers(layout);
  BuildButtons(layout);
  BuildTables(layout);
  resize(820, 620);
}

void ManyModelsDialog::BuildInputs(QFormLayout* form) {
  // Returns a row of the box and its browse button, which the caller has to add to a layout. The
  // click handler keeps the box's pointer; both are children of the dialog and go away with it. A
  // cancelled choice comes back as an empty string and leaves the box as it was.
  const auto withPicker = [this](QLineEdit* box, bool folder, const QString& title) {
    auto* row = new QHBoxLayout;
    row->addWidget(box, 1);
    auto* pick = new QPushButton(QString(QChar(0x2026)), this);
    // Push buttons in a QDialog are auto-default, so without this Enter in a text box could press
    // one of them. The other buttons get the same setting.
    pick->setAutoDefault(false);
    pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("MMM")));
    row->addWidget(pick);
    connect(pick, &QPushButton::clicked, this, [this, box, folder, title] {
      const QString chosen = folder ? QFileDialog::getExistingDirectory(this, title, box->text())
                                    : QFileDialog::getOpenFileName(this, title, box->text());
      if (!chosen.isEmpty()) box->setText(QDir::toNativeSeparators(chosen));
    });
    return row;
  };
  manifestBox_ = new QLineEdit(this);
  manifestBox_->setObjectName(QStringLiteral("manifest"));
  form->addRow(QStringLiteral("Manifest (CSV)"), withPicker(manifestBox_, false, QStringLiteral("Open a manifest")));
  mapsBox_ = new QLineEdit(this);
  recordsBox_ = new QLineEdit(this);
  auto* folderRow = new QHBoxLayout;
  folderRow->addLayout(withPicker(mapsBox_, true, QStringLiteral("Folder of maps")), 1);
  folderRow->addWidget(new QLabel(QStringLiteral("records"), this));
  folderRow->addLayout(withPicker(recordsBox_, false, QStringLiteral("Occurrence records")), 1);
  auto* make = new QPushButton(QStringLiteral("Make a manifest"), this);
  make->setAutoDefault(false);
  folderRow->addWidget(make);
  connect(make, &QPushButton::clicked, this, [this] { MakeManifest(mapsBox_->text(), recordsBox_->text()); });
  form->addRow(QStringLiteral("or a folder of maps"), folderRow);
  // Left editable: Run takes the text as it stands at that moment, changes included, provided the
  // manifest box is empty.
  madeManifest_ = new QPlainTextEdit(this);
  madeManifest_->setPlaceholderText(
      QStringLiteral("The manifest made from a folder of maps shows here before it runs"));
  madeManifest_->setMaximumHeight(90);
  form->addRow(QString(), madeManifest_);
  outDirBox_ = new QLineEdit(this);
  form->addRow(QStringLiteral("Output folder"), withPicker(outDirBox_, true, QStringLiteral("Output folder")));
}

void ManyModelsDialog::BuildNumbers(QVBoxLayout* layout) {
  auto* numbers = new QHBoxLayout;
  // These boxes are plain text without a validator. Run passes their trimmed text on and leaves
  // the judgement of a bad number to the program.
  const auto number = [&](const QString& label, const QString& text, const QString& tip) {
    numbers->addWidget(new QLabel(label, this));
    auto* box = new QLineEdit(text, this);
    box->setToolTip(tip);
    box->setMaximumWidth(90);
    numbers->addWidget(box);
    return box;
  };
  iterationsBox_ = number(QStringLiteral("Iterations"), QStringLiteral("1000"), QStringLiteral("Bootstrap passes"));
  thresholdBox_ = number(QStringLiteral("1 - E"), QStringLiteral("0.95"), QStringLiteral("The partial ROC threshold"));
  omissionBox_ = number(QStringLiteral("Omission E"), QString(),
                        QStringLiteral("Omission thresholds for the table, such as 0.05,0.1; empty: 1 - threshold"));
  seedBox_ = number(QStringLiteral("Seed"), QString(), QStringLiteral("Empty: drawn from the system"));
  numbers->addWidget(new QLabel(QStringLiteral("Rule"), this));
  orderBox_ = new QComboBox(this);
  // The item texts go word for word onto the command line as the value of --selection-order, so
  // rewording one changes what the program is given.
  orderBox_->addItems({QStringLiteral("OR_AICc"), QStringLiteral("AICc"), QStringLiteral("OR")});
  orderBox_->setToolTip(
      QStringLiteral("OR_AICc: significant, omission rate <= E, delta AICc <= 2; AICc: significant, delta AICc <= 2; "
                     "OR: significant, omission rate <= E, the lowest rate"));
  numbers->addWidget(orderBox_);
  numbers->addStretch(1);
  layout->addLayout(numbers);
}

void ManyModelsDialog::BuildButtons(QVBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  runButton_ = new QPushButton(QStringLiteral("Run"), this);
  stopButton_ = new QPushButton(QStringLiteral("Stop"), this);
  stopButton_->setEnabled(false);
  stopButton_->setToolTip(QStringLiteral("End the whole run: the models in progress end after their pass"));
  copyButton_ = new QPushButton(QStringLiteral("Copy table"), this);
  saveButton_ = new QPushButton(QStringLiteral("Save table as TSV\u2026"), this);
  for (QPushButton* button : {runButton_, stopButton_, copyButton_, saveButton_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  copyButton_->setEnabled(false);
  saveButton_->setEnabled(false);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(runButton_, &QPushButton::clicked, this, [this] { Run(); });
  connect(stopButton_, &QPushButton::clicked, this, &ManyModelsDialog::Stop);
  connect(copyButton_, &QPushButton::clicked, this, &ManyModelsDialog::CopyTable);
  connect(saveButton_, &QPushButton::clicked, this, &ManyModelsDialog::SaveTable);
}

void ManyModelsDialog::BuildTables(QVBoxLayout* layout) {
  tabs_ = new QTabWidget(this);
  // Column 0 holds the name as an item, column 1 a progress bar as a cell widget, column 2 the
  // status as an item. RowOf, OnOutput and the row getters use these positions without a null
  // check, so whoever adds a row must fill all three.
  modelsTable_ = new QTableWidget(0, 3, this);
  modelsTable_->setHorizontalHeaderLabels(
      {QStringLiteral("Model"), QStringLiteral("Progress"), QStringLiteral("Status")});
  modelsTable_->horizontalHeader()->setStretchLastSection(true);
  modelsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabs_->addTab(modelsTable_, QStringLiteral("Models"));
  // Starts without columns, since LoadSelection takes them from the header of the file it reads.
  selectionTable_ = new QTableWidget(0, 0, this);
  selectionTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabs_->addTab(selectionTable_, QStringLiteral("Selection"));
  plot_ = new ForestPlot(this);
  tabs_->addTab(plot_, QStringLiteral("Forest plot"));
  layout->addWidget(tabs_, 1);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);
}

void ManyModelsDialog::SetManifest(const QString& path) { manifestBox_->setText(path); }
void ManyModelsDialog::SetOutDir(const QString& path) { outDirBox_->setText(path); }
void ManyModelsDialog::SetIterations(const QString& text) { iterationsBox_->setText(text); }
void ManyModelsDialog::SetSeed(const QString& text) { seedBox_->setText(text); }

bool ManyModelsDialog::MakeManifest(const QString& folder, const QString& records) {
  std::vector<fs::path> maps;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and ends in the message that it holds no map.
  for (const auto& entry : fs::directory_iterator(ToPath(folder), ec)) {
    std::string ending = entry.path().extension().string();
    // tolower is undefined for negative values, which a plain char may have for bytes above 127,
    // hence the unsigned parameter. ".TIF" is matched as ".tif".
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file(ec) &&
        std::find(std::begin(kMapEndings), std::end(kMapEndings), ending) != std::end(kMapEndings)) {
      maps.push_back(entry.path());
    }
  }
  if (maps.empty()) {
    status_->setText(QStringLiteral("%1 holds no map (%2)").arg(folder, QStringLiteral(".tif, .asc, .img, ...")));
    return false;
  }
  // A directory is listed in no fixed order; sorting makes the same folder give the same manifest,
  // and the same numbers to equal names below.
  std::sort(maps.begin(), maps.end());
  std::string text = models::CsvLine({"name", "model", "occurrences"});
  std::map<std::string, int> used;
  for (const fs::path& map : maps) {
    std::string name = SafeName(map.stem().string());
    // The count is zero the first time a name is seen, so "a.asc" and "a.tif" become "a" and
    // "a_2".
    if (const int seen = used[name]++; seen > 0) name += "_" + std::to_string(seen + 1);
    // Absolute paths keep their meaning although the manifest is later written into another folder
    // and read by another process.
    text += models::CsvLine({name, fs::absolute(map).string(), fs::absolute(ToPath(records)).string()});
  }
  madeManifest_->setPlainText(QString::fromStdString(text));
  // A path in this box takes precedence in Run, so it must be empty for the text just made to be
  // used.
  manifestBox_->clear();
  status_->setText(QStringLiteral("A manifest of %1 maps: check it, then Run; it is written into the output folder")
                       .arg(maps.size()));
  return true;
}

// Does everything that can refuse the run before touching the process: the output folder, the
// manifest's text and its reading. True means that the start was asked for; a program that cannot
// be started is reported afterwards in the status line.
bool ManyModelsDialog::Run() {
  if (Running()) return false;
  const QString outDir = outDirBox_->text().trimmed();
  if (outDir.isEmpty()) {
    status_->setText(QStringLiteral("Choose an output folder"));
    return false;
  }
  QString manifest = manifestBox_->text().trimmed();
  // Nothing of an earlier run stays in view.
  modelsTable_->setRowCount(0);
  // OnFinished tells by an empty table_ whether this run produced a table, so lines of an earlier
  // run must not survive here.
  table_.clear();
  selectionTable_->clear();
  selectionTable_->setRowCount(0);
  selectionTable_->setColumnCount(0);
  plot_->SetRows({});
  copyButton_->setEnabled(false);
  saveButton_->setEnabled(false);
  const QString records = recordsBox_->text().trimmed();
  try {
    if (manifest.isEmpty()) {
      if (madeManifest_->toPlainText().trimmed().isEmpty()) {
        // Thrown to the catch below, which handles it like a refusal from reading the manifest.
        throw Error("Choose a manifest, or make one from a folder of maps");
      }
      // Makes missing parent folders too, and accepts a folder that is already there.
      QDir().mkpath(outDir);
      const fs::path written = ToPath(outDir) / "manifest.csv";
      models::ExclusiveFile file(written);
      file.Write(madeManifest_->toPlainText().toStdString());
      file.Close();
      manifest = FromPath(written);
      // With the path in the box, a second Run reads this file instead of writing manifest.csv
      // again. Changes to the made text have no effect from here on until the manifest box is
      // emptied.
      manifestBox_->setText(manifest);
    }
    // The rows, before anything runs: one per model.
    std::optional<fs::path> common;
    if (!records.isEmpty()) common = ToPath(records);
    // The whole manifest is read before the first row is added, so a refusal leaves the table
    // empty and no process started. The names must be those the program prints, because OnOutput
    // finds a row by its name.
    const models::Manifest read = models::ReadManifest(ToPath(manifest), {common, false});
    for (const models::ManifestRow& row : read.rows) {
      const int at = modelsTable_->rowCount();
      modelsTable_->insertRow(at);
      modelsTable_->setItem(at, 0, new QTableWidgetItem(QString::fromStdString(row.name)));
      auto* bar = new QProgressBar(modelsTable_);
      bar->setRange(0, 100);
      bar->setValue(0);
      // The table takes ownership of the bar and deletes it with its row, as when the next Run
      // sets the row count to zero.
      modelsTable_->setCellWidget(at, 1, bar);
      modelsTable_->setItem(at, 2, new QTableWidgetItem(QStringLiteral("waiting")));
    }
  } catch (const std::exception& refusal) {
    status_->setText(Shortened(QString::fromUtf8(refusal.what())));
    return false;
  }
  selectionPath_ = QDir(outDir).filePath(QStringLiteral("selection.csv"));
  // Passed as a list, so paths with spaces need no quoting. The last option asks for the lines
  // that OnOutput reads.
  QStringList args = {QStringLiteral("--manifest"),  manifest,       QStringLiteral("--out-dir"),       outDir,
                      QStringLiteral("--selection"), selectionPath_, QStringLiteral("--progress-lines")};
  // An empty box leaves its option out altogether, and the program then decides for itself.
  const auto option = [&](const char* name, const QLineEdit* box) {
    if (!box->text().trimmed().isEmpty()) args << QString::fromUtf8(name) << box->text().trimmed();
  };
  option("--iterations", iterationsBox_);
  option("--threshold", thresholdBox_);
  option("--omission-threshold", omissionBox_);
  option("--seed", seedBox_);
  // The records box stands for every map row without records of its own.
  if (!records.isEmpty()) args << QStringLiteral("--occurrences") << records;
  args << QStringLiteral("--selection-order") << orderBox_->currentText();
  errors_.clear();
  // Half a line left from an earlier run would otherwise be glued to the first line of this one.
  pending_.clear();
  stopped_ = false;
  // Set before the start: a start that fails puts the buttons back through errorOccurred, and
  // setting them afterwards could undo that.
  runButton_->setEnabled(false);
  stopButton_->setEnabled(true);
  status_->setText(QStringLiteral("Running %1 models\u2026").arg(modelsTable_->rowCount()));
  tabs_->setCurrentWidget(modelsTable_);
  process_.start(FromPath(program_), args);
  return true;
}

// Asks the process to end and returns at once. The run counts as going on, and a new one is
// refused, until the process has ended and OnFinished is called; stopped_ just chooses the closing
// message there.
void ManyModelsDialog::Stop() {
  if (!Running()) return;
  stopped_ = true;
  status_->setText(QStringLiteral("Stopping: the models in progress end after their pass\u2026"));
  process_.terminate();
}

// Compares with the text in the table and gives the first match, or -1 for a name that has no row.
int ManyModelsDialog::RowOf(const QString& name) const {
  for (int row = 0; row < modelsTable_->rowCount(); ++row) {
    if (modelsTable_->item(row, 0)->text() == name) return row;
  }
  return -1;
}

void ManyModelsDialog::OnOutput() {
  // Output arrives in pieces that need not end at a line's end. After "model\ta\tpa" nothing is
  // handled; once "ss\t250\t1000\n" follows, the whole line is. Splitting the bytes first and
  // decoding afterwards keeps a UTF-8 character cut by a piece's end whole.
  pending_ += process_.readAllStandardOutput();
  while (true) {
    const qsizetype end = pending_.indexOf('\n');
    if (end < 0) return;
    const QString line = QString::fromUtf8(pending_.left(end));
    pending_.remove(0, end + 1);
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Two lines are understood: "model, name, pass, done, total" and "model, name, ended, status",
    // separated by tabs. Four fields are the least both need; anything else is skipped without a
    // message.
    if (fields.size() < 4 || fields[0] != QStringLiteral("model")) continue;
    const int row = RowOf(fields[1]);
    if (row < 0) continue;
    auto* bar = static_cast<QProgressBar*>(modelsTable_->cellWidget(row, 1));
    if (fields[2] == QStringLiteral("pass") && fields.size() >= 5) {
      // An unreadable total counts as 0, and the floor of 1 keeps the division defined. Pass 250
      // of 1000 gives 25; 999 of 1000 is rounded down to 99, so a full bar is not shown early.
      const double total = std::max(1.0, fields[4].toDouble());
      bar->setValue(static_cast<int>(std::floor(fields[3].toDouble() / total * 100)));
      modelsTable_->item(row, 2)->setText(QStringLiteral("running"));
    } else if (fields[2] == QStringLiteral("ended")) {
      // The bar is filled whatever the status says; how the model ended is told by the text beside
      // it.
      bar->setValue(100);
      modelsTable_->item(row, 2)->setText(fields[3]);
    }
  }
}

void ManyModelsDialog::OnFinished(int exitCode) {
  // Takes in what is still buffered, so that the last models' end lines are not lost.
  OnOutput();
  runButton_->setEnabled(true);
  stopButton_->setEnabled(false);
  // Done after a stopped or failed run as well, because the file may hold the models that were
  // finished.
  if (QFileInfo::exists(selectionPath_)) LoadSelection(selectionPath_);
  // A missing table is reported first, even after Stop; the other two texts name a file whose
  // lines have been loaded.
  QString text = table_.empty() ? QStringLiteral("The run ended without a selection table")
                 : stopped_     ? QStringLiteral("Stopped: the table of what was done is %1").arg(selectionPath_)
                                : QStringLiteral("Done: the selection table is %1").arg(selectionPath_);
  if (exitCode != 0 && !errors_.trimmed().isEmpty()) {
    text += QStringLiteral("\n") + Shortened(errors_, true);
  }
  status_->setText(text);
  // Emitted last, so that a listener already finds the final status line, table and buttons.
  emit Finished(exitCode);
}

void ManyModelsDialog::LoadSelection(const QString& path) {
  std::ifstream in(ToPath(path), std::ios::binary);
  std::string line;
  table_.clear();
  // A file that cannot be opened gives no lines and leaves table_ empty. A line that SplitCsvLine
  // refuses is dropped and the rest is still shown.
  while (std::getline(in, line)) {
    try {
      QStringList fields;
      for (const std::string& field : models::SplitCsvLine(line)) fields << QString::fromStdString(field);
      table_.push_back(fields);
    } catch (const Error&) {
    }
  }
  // Needed before front() and before size() - 1 below, which would wrap around for an empty table.
  if (table_.empty()) return;
  const QStringList& header = table_.front();
  selectionTable_->setColumnCount(static_cast<int>(header.size()));
  selectionTable_->setHorizontalHeaderLabels(header);
  selectionTable_->setRowCount(static_cast<int>(table_.size() - 1));
  // Prefers the exact name and falls back to the one with "_mean", such as pass0_ratio and then
  // pass0_ratio_mean. When both are absent the index is -1 and the plot goes without that number.
  const auto column = [&](const QString& name) {
    qsizetype at = header.indexOf(name);
    if (at < 0) at = header.indexOf(name + QStringLiteral("_mean"));
    return at;
  };
  const qsizetype ratio = column(QStringLiteral("pass0_ratio"));
  const qsizetype low = column(QStringLiteral("ratio_q2.5"));
  const qsizetype high = column(QStringLiteral("ratio_q97.5"));
  const qsizetype selected = header.indexOf(QStringLiteral("selected"));
  std::vector<ForestPlot::Row> rows;
  for (std::size_t i = 1; i < table_.size(); ++i) {
    const QStringList& fields = table_[i];
    // Bounded by both lengths: fields beyond the header are not shown, and a short line leaves its
    // last cells empty.
    for (qsizetype c = 0; c < fields.size() && c < header.size(); ++c) {
      auto* item = new QTableWidgetItem(fields[c]);
      if (selected >= 0 && fields.size() > selected && fields[selected] == QStringLiteral("yes")) {
        item->setBackground(QColor(255, 228, 225));
      }
      selectionTable_->setItem(static_cast<int>(i - 1), static_cast<int>(c), item);
    }
    // A short line stays in the table but is not plotted, since the column indices below are valid
    // just for lines as long as the header.
    if (fields.size() < header.size()) continue;
    rows.push_back({fields[0], ratio >= 0 ? Number(fields[ratio]) : std::nullopt,
                    low >= 0 ? Number(fields[low]) : std::nullopt, high >= 0 ? Number(fields[high]) : std::nullopt,
                    selected >= 0 && fields[selected] == QStringLiteral("yes")});
  }
  selectionTable_->resizeColumnsToContents();
  plot_->SetRows(std::move(rows));
  copyButton_->setEnabled(true);
  saveButton_->setEnabled(true);
  tabs_->setCurrentWidget(selectionTable_);
}

// Built from the lines as read, not from the widget, so fields beyond the header are kept here
// too.
QString ManyModelsDialog::SelectionText() const {
  QString text;
  for (const QStringList& fields : table_) text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
  return text;
}

void ManyModelsDialog::CopyTable() const { QApplication::clipboard()->setText(SelectionText()); }

void ManyModelsDialog::SaveTable() {
  // The file dialog's own overwrite question is turned off because a yes could not be honoured: an
  // existing file is refused below, and the reason goes to the status line.
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Save the selection table"),
      QFileInfo(selectionPath_).dir().filePath(QStringLiteral("selection.tsv")),
      QStringLiteral("Tab-separated (*.tsv *.txt)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return;
  try {
    // A file of the user's is never written over.
    models::ExclusiveFile file(ToPath(path));
    file.Write(SelectionText().toStdString());
    file.Close();
    status_->setText(QStringLiteral("Saved %1").arg(path));
  } catch (const std::exception& failure) {
    status_->setText(QString::fromUtf8(failure.what()));
  }
}

QString ManyModelsDialog::Status() const { return status_->text(); }

int ManyModelsDialog::ModelRows() const { return modelsTable_->rowCount(); }

// The row must lie between 0 and ModelRows() - 1; for any other the table returns a null item.
QString ManyModelsDialog::ModelStatus(int row) const { return modelsTable_->item(row, 2)->text(); }

// The same range holds here. The cast relies on Run having put a QProgressBar into column 1.
int ManyModelsDialog::ModelProgress(int row) const {
  return static_cast<QProgressBar*>(modelsTable_->cellWidget(row, 1))->value();
}

}  // namespace tallyfold::app
