#pragma once

// The one file dialog shared by the main window's four pickers. It keeps its
// settings between uses, as a single dialog object would: the filter set at
// load, and the file name last confirmed in any picker, which the open form
// starts with and a cancelled open dialog hands back.
//
// Where it opens: in the folder of the path its box holds when that folder
// exists, else in the folder of the last confirmed choice, else in the
// fallback folder (the user's home). The save form never starts with the
// name of an existing file, so that one Enter cannot make an input file the
// output's name.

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

  // `folder` is where the dialog starts when neither the box nor an earlier
  // choice gives an existing folder.
  explicit FilePicker(QString folder = {});
  virtual ~FilePicker() = default;
  FilePicker(const FilePicker&) = delete;
  FilePicker& operator=(const FilePicker&) = delete;

  void SetFolder(const QString& folder) { folder_ = folder; }
  // A dialog of its own boxes (not the main window's one dialog): the open
  // form starts with its box's file only, never with one another box
  // confirmed, and without a folder from its box in the folder where any
  // picker of this program run confirmed a file last.
  void SetOwnNames(bool own) { ownNames_ = own; }
  // The folder of the file any picker confirmed last in this program run.
  static QString LastFolder();
  const QString& Folder() const { return folder_; }
  // The title each picker sets before it shows the dialog.
  void SetTitle(const QString& title) { title_ = title; }
  const QString& Title() const { return title_; }
  // The dialog's filters, as QFileDialog takes them; the first is selected
  // at the start.
  void SetFilters(const QStringList& filters) { filters_ = filters; }
  const QStringList& Filters() const { return filters_; }

  // Shows the dialog for the box holding `boxPath`, in its open form (only
  // existing files) or its save form (no question before an existing file is
  // chosen). Returns the chosen file's full path. On cancel the open form
  // returns the last file confirmed in any picker (no value before the first
  // confirmation) and the save form no value: the box keeps its text.
  std::optional<QString> Pick(QWidget* parent, Form form, const QString& boxPath = {});
  // As Pick, but a cancel gives no value in either form: for a caller that
  // must not act on a cancelled dialog.
  std::optional<QString> Choose(QWidget* parent, Form form, const QString& boxPath = {});

  // Where the dialog being shown starts: its folder, and the name it starts
  // with (empty: none). Set before Prompt.
  const QString& StartFolder() const { return startFolder_; }
  const QString& StartName() const { return startName_; }
  // The filter selected when the dialog last closed; the first filter before.
  const QString& SelectedFilter() const { return selectedFilter_; }
  void SetSelectedFilter(const QString& filter) { selectedFilter_ = filter; }

 protected:
  // The dialog itself: the chosen file's full path, or no value on cancel.
  // Tests override it with canned answers.
  virtual std::optional<QString> Prompt(QWidget* parent, Form form);

 private:
  void PrepareStart(Form form, const QString& boxPath);

  QString folder_;
  bool ownNames_ = false;
  QString title_ = QStringLiteral("Open File");
  QStringList filters_ = {QString::fromUtf8(kCsvFilter), QString::fromUtf8(kAllFilesFilter)};
  QString fileName_;
  QString startFolder_;
  QString startName_;
  QString selectedFilter_;
};

}  // namespace tallyfold::app
