#pragma once

// The one file dialog shared by the main window's four pickers. It keeps its
// settings between uses, as a single dialog object would: the initial folder
// and the filter set at load, and the file name last confirmed in any picker,
// which is also what a cancelled dialog hands back.

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace tallyfold::app {

// The dialog's filters: the comma-delimited files, selected at the start, then
// every file, so that names such as the default ".txt" ones can be chosen.
inline constexpr const char* kCsvFilter = "Comma delimated Files (*.csv)";
inline constexpr const char* kAllFilesFilter = "All files (*)";

class FilePicker {
 public:
  enum class Form { Open, Save };

  // `folder` is where the dialog starts until a file has been confirmed.
  explicit FilePicker(QString folder = {});
  virtual ~FilePicker() = default;
  FilePicker(const FilePicker&) = delete;
  FilePicker& operator=(const FilePicker&) = delete;

  void SetFolder(const QString& folder) { folder_ = folder; }
  const QString& Folder() const { return folder_; }
  // The title each picker sets before it shows the dialog.
  void SetTitle(const QString& title) { title_ = title; }
  const QString& Title() const { return title_; }
  // The dialog's filters, as QFileDialog takes them; the first is selected
  // at the start.
  void SetFilters(const QStringList& filters) { filters_ = filters; }
  const QStringList& Filters() const { return filters_; }

  // Shows the dialog in its open form (only existing files) or its save form
  // (no question before an existing file is chosen). Returns the file name the
  // dialog holds when it closes: the chosen file's full path, on cancel the
  // last file confirmed in any picker, and no value when the dialog was
  // cancelled before any file was ever confirmed.
  std::optional<QString> Pick(QWidget* parent, Form form);
  // As Pick, but a cancel gives no value: for a caller that must not act
  // on a cancelled dialog.
  std::optional<QString> Choose(QWidget* parent, Form form);

  // The file name last confirmed; empty before the first confirmation.
  const QString& FileName() const { return fileName_; }

 protected:
  // The dialog itself: the chosen file's full path, or no value on cancel.
  // Tests override it with canned answers.
  virtual std::optional<QString> Prompt(QWidget* parent, Form form);

 private:
  QString folder_;
  QString title_ = QStringLiteral("Open File");
  QStringList filters_ = {QString::fromUtf8(kCsvFilter), QString::fromUtf8(kAllFilesFilter)};
  QString fileName_;
};

}  // namespace tallyfold::app
