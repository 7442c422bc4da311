// The window program: the main window on the working store (beside the
// program in a build tree, in the user's data folder once installed).
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <QApplication>

#include "app/MessagePresenter.h"
#include "app/frmROC.h"
#include "cli/CommandLine.h"
#include "common/Version.h"
#include "store/Schema.h"
#include "store/StoreLocation.h"

namespace {

// The exit status when the command line is answered here (--help, --version
// or a bad option), before Qt starts, so that they work without a display.
// Qt's own options (-platform, -style, ...) pass through to Qt.
std::optional<int> AnswerCommandLine(int argc, char** argv) {
  CLI::App app(
      "The Tallyfold window: partial ROC analysis of a suitability model.\n"
      "An installed window keeps its working store in $XDG_DATA_HOME/tallyfold\n"
      "(by default ~/.local/share/tallyfold); one started from its build folder\n"
      "keeps it beside the program. Qt's own options are accepted as well.",
      "tallyfold");
  tallyfold::cli::AddVersion(app);
  app.allow_extras();
  return tallyfold::cli::Parse(app, argc, argv);
}

// The store's folder, with the installed window's store made on first start;
// empty after showing why when there is none. `installed` tells which.
std::filesystem::path PrepareStore(bool& installed) {
  const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
  try {
    const auto where = tallyfold::store::FindWindowStore(program, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    installed = where.installed;
    if (where.installed) {
      tallyfold::store::ProvideStore(where.folder / tallyfold::kStoreFileName,
                                     program / TALLYFOLD_TEMPLATE_FROM_BIN / tallyfold::kStoreFileName);
    }
    return where.folder;
  } catch (const std::exception& failure) {
    tallyfold::app::MessagePresenter().Show(nullptr, QString::fromUtf8(failure.what()));
    return {};
  }
}

int Main(int argc, char** argv) {
  if (const auto status = AnswerCommandLine(argc, argv)) return *status;

  QApplication app(argc, argv);
  // Qt has taken out the options it knows; nothing else is the window's.
  if (argc > 1) {
    std::cerr << "tallyfold: unexpected argument '" << argv[1] << "'\nRun with --help for more information.\n";
    return tallyfold::cli::kBadCommandLine;
  }
  app.setApplicationName(QStringLiteral("Tallyfold"));
  app.setApplicationVersion(QString::fromUtf8(tallyfold::kVersion));
  // The reference details window outlives the main window; closing it ends
  // the program.
  app.setQuitOnLastWindowClosed(true);

  bool installed = false;
  const std::filesystem::path storeFolder = PrepareStore(installed);
  if (storeFolder.empty()) return tallyfold::cli::kNotDone;
  tallyfold::app::frmROC window(storeFolder);
  if (!window.Load()) return tallyfold::cli::kNotDone;
  // An installed window's files are the user's, not the program's.
  if (const char* home = std::getenv("HOME"); installed && home != nullptr && *home != '\0') {
    window.SetDialogFolder(home);
  }
  window.show();
  window.activateWindow();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("tallyfold", [&] { return Main(argc, argv); });
}
