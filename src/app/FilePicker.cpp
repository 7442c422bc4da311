/*
 * Shows a file dialog and remembers what was confirmed, both in the picker and for the whole
 * program run. Choose has PrepareStart work out the folder, name and filter, shows the dialog
 * through Prompt and records an accepted file; Pick wraps Choose and answers a cancelled open with
 * the remembered file. The starting values pass through members, so PrepareStart must run before
 * Prompt.
 */
#include "app/FilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tallyfold::app {

namespace {

// The folder of `path` when it exists; empty otherwise.
QString ExistingFolderOf(const QString& path) {
  if (path.trimmed().isEmpty()) return {};
  const QFileInfo info(QDir::fromNativeSeparators(path));
  const QString folder = info.absolutePath();
  return QFileInfo(folder).isDir() ? folder : QString();
}

// One string shared by all pickers, empty until the first confirmation.
QString& LastFolderOfAny() {
  static QString folder;
  return folder;
}

void Confirmed(const QString& file) { LastFolderOfAny() = QFileInfo(QDir::fromNativeSeparators(file)).absolutePath(); }

}  // namespace

QString FilePicker::LastFolder() { return LastFolderOfAny(); }

FilePicker::FilePicker(QString folder) : folder_(std::move(folder)) {}

void FilePicker::PrepareStart(Form form, const QString& boxPath) {
  startFolder_ = ExistingFolderOf(boxPath);
  // Each fallback runs only while the folder is still empty. The shared folder is checked again
  // because it may have been removed since it was confirmed.
  if (startFolder_.isEmpty() && ownNames_ && QFileInfo(LastFolderOfAny()).isDir()) startFolder_ = LastFolderOfAny();
  if (startFolder_.isEmpty()) startFolder_ = ExistingFolderOf(fileName_);
  if (startFolder_.isEmpty()) startFolder_ = folder_.isEmpty() ? QDir::homePath() : folder_;
  startName_.clear();
  selectedFilter_ = filters_.isEmpty() ? QString() : filters_.front();
  if (form == Form::Open && ownNames_) {
    if (QFileInfo(QDir::fromNativeSeparators(boxPath.trimmed())).isFile()) startName_ = boxPath.trimmed();
  } else if (form == Form::Open) {
    startName_ = fileName_;
  } else if (!boxPath.trimmed().isEmpty()) {
    const QFileInfo box(QDir::fromNativeSeparators(boxPath));
    // The box's own new name is kept; an existing file's name never.
    if (!box.exists() && !box.fileName().isEmpty()) startName_ = box.fileName();
  }
}

std::optional<QString> FilePicker::Pick(QWidget* parent, Form form, const QString& boxPath) {
  std::optional<QString> chosen = Choose(parent, form, boxPath);
  if (form == Form::Save) return chosen;
  // An accepted file is already in fileName_ by now, so acceptance and cancel both answer from it.
  // Names confirmed in the save form count too.
  if (fileName_.isEmpty()) return std::nullopt;
  return fileName_;
}

std::optional<QString> FilePicker::Choose(QWidget* parent, Form form, const QString& boxPath) {
  PrepareStart(form, boxPath);
  std::optional<QString> chosen = Prompt(parent, form);
  if (chosen) {
    fileName_ = *chosen;
    Confirmed(*chosen);
  }
  return chosen;
}

std::optional<QString> FilePicker::Prompt(QWidget* parent, Form form) {
  QFileDialog dialog(parent, title_, startFolder_);
  dialog.setNameFilters(filters_);
  if (!filters_.isEmpty()) dialog.selectNameFilter(filters_.front());
  if (form == Form::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing output file is refused before the run instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  // No default suffix: a typed name comes back as the user typed it.
  if (!startName_.isEmpty()) {
    // With startFolder_ /a, a startName_ of /b/x.csv is selected as x.csv, while /a/x.csv is
    // passed whole.
    const QFileInfo name(startName_);
    // A name from another folder would take the dialog there.
    dialog.selectFile(name.isAbsolute() && name.absolutePath() != startFolder_ ? name.fileName() : startName_);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Reached only on acceptance: a cancel leaves the filter PrepareStart set.
  selectedFilter_ = dialog.selectedNameFilter();
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace tallyfold::app
