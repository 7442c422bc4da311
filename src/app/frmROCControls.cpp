// The main window's controls as data: one row a control, in tab order, with
// its place in twips, and one loop that builds them.

#include <cstddef>
#include <filesystem>
#include <type_traits>
#include <variant>
#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/Twips.h"
#include "app/WindowLook.h"
#include "app/WrappingCheckBox.h"
#include "app/frmROC.h"
#include "app/frmROCParts.h"

namespace tallyfold::app {

using window::kBlue;

namespace {

// Where the labels' column ends, short of the boxes at 2760.
constexpr int kLabelColumnRight = 2700;

constexpr const char* kDefaultFolder = R"(C:\D\Projects\Tallyfold\Testing files\)";
// Below the home folder, where a drive path would name a file in the
// working folder.
constexpr const char* kDefaultUnderHome = "Projects/Tallyfold/Testing files/";
// U+2026, the Unicode form of the Symbol font's ellipsis: the picker buttons'
// one character.
constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr char32_t kEllipsisCode = 0x2026;

constexpr const char* kOutputTip = "Type output file name or select by clicking button next to me.";

// The folder of the path boxes' start texts, ending in a separator.
QString StartFolder() {
  if constexpr (std::filesystem::path::preferred_separator == '\\') return QString::fromUtf8(kDefaultFolder);
  return QDir::toNativeSeparators(QDir::homePath() + QLatin1Char('/') + QString::fromUtf8(kDefaultUnderHome));
}

}  // namespace

// Created row by row, which is also the tab order. The columns: object
// name, kind, member, place in twips, caption (a path box's file name, an
// optional box's text while empty), other settings, where a label's row ends
// (0: not fitted) and tooltip.
// clang-format off
const frmROC::Control frmROC::kControls[] = {
    {"Label1", Kind::Label, &frmROC::Label1, {240, 240, 1335, 375}, "Presences file", kPlain, 840},
    {"txtFlName", Kind::PathBox, &frmROC::txtFlName, {2760, 240, 4335, 375}, "MyPred.txt", kPlain, 0,
     "Type file name or select by clicking button next to me."},
    {"cmdOpen1", Kind::Picker, &frmROC::cmdOpen1, {7080, 240, 375, 375}, "", kPlain, 0, "Select Presences file."},
    {"cmdFromMap", Kind::Button, &frmROC::cmdFromMap, {7515, 240, 1245, 375}, "From a map\u2026", kPlain, 0,
     "Make the presences and area-dependent files from a suitability map and occurrence records."},
    {"Label2", Kind::Label, &frmROC::Label2, {240, 840, 1335, 375}, "Area-dependent suitability File", kPlain, 1440},
    {"txtThresholdName", Kind::PathBox, &frmROC::txtThresholdName, {2760, 840, 4335, 375}, "MyProp.txt"},
    {"cmdOpen2", Kind::Picker, &frmROC::cmdOpen2, {7080, 840, 375, 375}, "", kPlain, 0, "Select Area dependent file."},
    {"cmdManyModels", Kind::Button, &frmROC::cmdManyModels, {7515, 840, 1245, 375}, "Many models\u2026", kPlain, 0,
     "Evaluate every model of a manifest and choose among them."},
    {"Label6", Kind::Label, &frmROC::Label6, {240, 1440, 1695, 375}, "Proportion of points in bootstrap (1 - 100)",
     kPlain, 2040},
    {"txtTestPercent", Kind::Box, &frmROC::txtTestPercent, {2760, 1440, 4695, 375}, "50", kPlain, 0,
     "Percentage of points in bootstrap"},
    {"Label3", Kind::Label, &frmROC::Label3, {240, 2040, 2055, 615},
     "Resampling with replacement i.e no of repeatation (1-10000)", kPlain, 2640},
    {"txtIterations", Kind::Box, &frmROC::txtIterations, {2760, 2040, 4695, 375}, "1000", kPlain, 0, "No of iterations"},
    {"Label5", Kind::Label, &frmROC::Label5, {240, 2760, 2655, 255}, "1- omission threshold greater than", kPlain, 3240},
    {"txtAUC", Kind::Box, &frmROC::txtAUC, {2760, 2640, 4695, 375}, "0.95", kPlain, 0, "Threshold value"},
    {"Label4", Kind::Label, &frmROC::Label4, {240, 3240, 1335, 375}, "Output File", kPlain, 3840},
    {"txtOutFile", Kind::PathBox, &frmROC::txtOutFile, {2760, 3240, 4335, 375}, "Ren1.txt", kPlain, 0, kOutputTip},
    {"cmdSave1", Kind::Picker, &frmROC::cmdSave1, {7080, 3240, 375, 375}, "", kPlain, 0, "Select Output file."},
    {"chkSave", Kind::Check, &frmROC::chkSave, {240, 3840, 2295, 375}, "Save Iteration coordinates ?", kPlain, 4440},
    // Starts with the same path as the output file.
    {"txtCoorfile", Kind::PathBox, &frmROC::txtCoorfile, {2760, 3840, 4335, 375}, "Ren1.txt", kDisabled, 0,
     kOutputTip},
    {"cmdCoorFile", Kind::Picker, &frmROC::cmdCoorFile, {7080, 3840, 375, 375}, "", kDisabled, 0,
     "Select Iteration coordinates file."},
    {"cmdGenerate", Kind::Button, &frmROC::cmdGenerate, {2760, 4440, 2895, 495}, "Generate", kLargeBold, 0,
     "Start program"},
    // Beside "Generate", inside the window: at its first place it would
    // reach past the window's right edge.
    {"cmdDrawGraph", Kind::Button, &frmROC::cmdDrawGraph, {5820, 4440, 2775, 495}, "Draw Graph",
     kLargeBold | kHidden},
    {"Label7", Kind::Label, &frmROC::Label7, {240, 5040, 3135, 855}, "", kSmallBold},
    // In the free room right of the status label, under "Generate":
    // enabled only while a run is in progress.
    {"cmdStop", Kind::Button, &frmROC::cmdStop, {4320, 5040, 1335, 495}, "Stop", kDisabled, 0,
     "End the run after the pass in progress"},
    // Right of Stop, in the room left free under "Draw Graph": both optional.
    {"lblCalibration", Kind::Label, &frmROC::lblCalibration, {5820, 5040, 1200, 375}, "Calibration file"},
    {"txtCalibration", Kind::OptionalBox, &frmROC::txtCalibration, {7035, 5040, 1305, 375}, "none", kPlain, 0,
     "Calibration (training) records in the presences file's form, for the omission rate at the threshold. "
     "Optional."},
    {"cmdCalibration", Kind::Picker, &frmROC::cmdCalibration, {8385, 5040, 375, 375}, "", kPlain, 0,
     "Select Calibration file."},
    {"lblSeed", Kind::Label, &frmROC::lblSeed, {5820, 5520, 1200, 375}, "Seed"},
    {"txtSeed", Kind::OptionalBox, &frmROC::txtSeed, {7035, 5520, 1725, 375}, "from the clock", kPlain, 0,
     "A whole number from 0 to 18446744073709551615: the same seed and inputs give the same files. "
     "Empty: seeded from the clock."},
    // Under the status label, in the room the run's taller window gives.
    {"prgRun", Kind::Bar, &frmROC::prgRun, {240, 5955, 8355, 300}},
    // Under the bar, shown (the window grown for it) after a run whose
    // inputs did not match.
    {"lblInputNotes", Kind::Label, &frmROC::lblInputNotes, {240, 6300, 8355, 255}, "", kHidden},
};
// clang-format on

const frmROC::PickerRow frmROC::kPickers[] = {
    {&frmROC::cmdOpen1, &frmROC::txtFlName, "Open Presences file", FilePicker::Form::Open},
    {&frmROC::cmdOpen2, &frmROC::txtThresholdName, "Open area dependant file", FilePicker::Form::Open},
    {&frmROC::cmdSave1, &frmROC::txtOutFile, "Save output file as", FilePicker::Form::Save},
    {&frmROC::cmdCoorFile, &frmROC::txtCoorfile, "Save output file as", FilePicker::Form::Save},
    {&frmROC::cmdCalibration, &frmROC::txtCalibration, "Open Calibration file", FilePicker::Form::Open},
};

QWidget* frmROC::MakeControl(const Control& row, const QString& folder) {
  const QString caption = QString::fromUtf8(row.caption);
  QWidget* widget = nullptr;
  switch (row.kind) {
    case Kind::Label: {
      auto* label = new QLabel(this);
      SetLabelText(label, caption);
      widget = label;
      break;
    }
    case Kind::Box:
      widget = new QLineEdit(caption, this);
      break;
    case Kind::PathBox:
      widget = new QLineEdit(folder + caption, this);
      break;
    case Kind::OptionalBox: {
      auto* box = new QLineEdit(QString(), this);
      box->setPlaceholderText(caption);
      widget = box;
      break;
    }
    case Kind::Picker: {
      widget = new QPushButton(QString::fromUtf8(kEllipsis), this);
      QFont font = WindowFont(14.25, /*bold=*/true);
      font.setFamily(QStringLiteral("Symbol"));
      widget->setFont(FontWithGlyph(font, kEllipsisCode));
      break;
    }
    case Kind::Button:
      widget = new QPushButton(caption, this);
      break;
    case Kind::Check:
      widget = new WrappingCheckBox(caption, this);
      break;
    case Kind::Bar:
      widget = new QProgressBar(this);
      break;
  }
  widget->setObjectName(QString::fromUtf8(row.name));
  widget->setGeometry(ToPixels(row.place, dpi_));
  if (row.tip != nullptr) widget->setToolTip(QString::fromUtf8(row.tip));
  if ((row.settings & kLargeBold) != 0) widget->setFont(WindowFont(12, /*bold=*/true));
  if ((row.settings & kSmallBold) != 0) widget->setFont(WindowFont(8.25, /*bold=*/true));
  // A complaint cancels a button's press; a box is checked when left.
  if (row.kind != Kind::Label && row.kind != Kind::Bar) widget->installEventFilter(this);
  widget->setEnabled((row.settings & kDisabled) == 0);
  if ((row.settings & kHidden) != 0) widget->hide();
  std::visit(
      [&](auto member) { this->*member = qobject_cast<std::remove_reference_t<decltype(this->*member)>>(widget); },
      row.member);
  return widget;
}

void frmROC::BuildControls() {
  const QString folder = StartFolder();
  std::vector<QWidget*> made;
  for (const Control& row : kControls) made.push_back(MakeControl(row, folder));
  cmdGenerate->setDefault(true);  // Enter in a box presses it
  cmdStop->setAutoDefault(false);
  for (QLabel* beside : {lblCalibration, lblSeed}) beside->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  prgRun->setRange(0, 1000);
  prgRun->setValue(0);
  prgRun->setTextVisible(true);
  prgRun->setFormat(QString());
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);  // at most ten updates a second
  connect(progressTimer_, &QTimer::timeout, this, &frmROC::ShowProgress);
  SetReadableTextColor(Label7, kBlue);

  // What a wide fallback font needs beyond the given places: the labels'
  // column ends short of the boxes, and each row ends where the next begins.
  for (std::size_t i = 0; i < made.size(); ++i) {
    const Control& row = kControls[i];
    if (row.rowEnd == 0) continue;
    const QSize room = ToPixels(kLabelColumnRight - 240, row.rowEnd - row.place.top, dpi_);
    if (auto* label = qobject_cast<QLabel*>(made[i])) FitLabelText(label, room);
    if (auto* check = qobject_cast<WrappingCheckBox*>(made[i])) check->FitInto(room);
  }
  ConnectControls();
}

void frmROC::ConnectControls() {
  for (const PickerRow& row : kPickers) {
    connect(this->*row.button, &QPushButton::clicked, this,
            [this, row] { PickInto(this->*row.box, QString::fromUtf8(row.title), row.form); });
  }
  connect(cmdFromMap, &QPushButton::clicked, this, &frmROC::OnFromMap);
  connect(cmdManyModels, &QPushButton::clicked, this, &frmROC::OnManyModels);
  connect(chkSave, &QCheckBox::clicked, this, &frmROC::OnSaveClicked);
  for (Box box : window::kBoxes) {
    connect(BoxWidget(box), &QLineEdit::textChanged, this, [this, box] { quiet_.erase(box); });
  }
  connect(cmdGenerate, &QPushButton::clicked, this, &frmROC::OnGenerate);
  connect(cmdStop, &QPushButton::clicked, this, &frmROC::OnStop);
  // A run sees a typed bound or threshold once it is typed in full (the box
  // left, or Enter), never the partial texts on the way ("2" of "2000000");
  // the check box as it is clicked.
  connect(chkSave, &QCheckBox::toggled, this, [this](bool checked) { liveSave_ = checked; });
  connect(cmdDrawGraph, &QPushButton::clicked, this, &frmROC::OnDrawGraph);
}

}  // namespace tallyfold::app
