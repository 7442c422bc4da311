#include "app/FilePicker.h"

#include <QFileDialog>

namespace tallyfold::app {

FilePicker::FilePicker(QString folder) : folder_(std::move(folder)) {}

std::optional<QString> FilePicker::Pick(QWidget* parent, Form form) {
  if (std::optional<QString> chosen = Prompt(parent, form)) fileName_ = *chosen;
  if (fileName_.isEmpty()) return std::nullopt;
  return fileName_;
}

std::optional<QString> FilePicker::Choose(QWidget* parent, Form form) {
  std::optional<QString> chosen = Prompt(parent, form);
  if (chosen) fileName_ = *chosen;
  return chosen;
}

std::optional<QString> FilePicker::Prompt(QWidget* parent, Form form) {
  QFileDialog dialog(parent, title_, folder_);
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
  if (!fileName_.isEmpty()) dialog.selectFile(fileName_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace tallyfold::app
