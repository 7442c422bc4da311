// Draws the manual's pictures of the window, offscreen, from the current
// build:
//
//   tallyfold-docpictures --window FILE --map-dialog FILE --map RASTER --records FILE
//
// FILE is written as PNG; an existing file is replaced (these are the
// project's own pictures, made again by scripts/make-pictures.sh).
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include "app/MapDialog.h"
#include "app/MessagePresenter.h"
#include "app/frmROC.h"
#include "cli/CommandLine.h"
#include "store/Schema.h"

namespace {

bool Save(QWidget& widget, const std::string& path) {
  widget.show();
  QApplication::processEvents();
  if (!widget.grab().save(QString::fromStdString(path), "PNG")) {
    std::cerr << "tallyfold-docpictures: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("tallyfold-docpictures", [&] {
    CLI::App cli("The manual's pictures of the window.", "tallyfold-docpictures");
    tallyfold::cli::AddVersion(cli);
    std::string window;
    std::string mapDialog;
    std::string map;
    std::string records;
    cli.add_option("--window", window, "picture of the main window")->required();
    cli.add_option("--map-dialog", mapDialog, "picture of the \"From a map\" dialog")->required();
    cli.add_option("--map", map, "the map the dialog shows")->required();
    cli.add_option("--records", records, "the records the dialog shows")->required();
    if (const auto status = tallyfold::cli::Parse(cli, argc, argv)) return *status;

    QApplication app(argc, argv);
    // A store of its own, so that the picture shows a first start.
    const QTemporaryDir folder;
    const std::filesystem::path storeFolder = folder.path().toStdString();
    tallyfold::store::CreateStoreFile(storeFolder / tallyfold::kStoreFileName);
    tallyfold::app::frmROC main(storeFolder);
    if (!main.Load() || !Save(main, window)) return tallyfold::cli::kNotDone;

    tallyfold::app::MessagePresenter presenter;
    tallyfold::app::MapDialog dialog(&presenter, &main);
    dialog.SetMap(QString::fromStdString(map));
    dialog.SetRecords(QString::fromStdString(records));
    return Save(dialog, mapDialog) ? tallyfold::cli::kDone : tallyfold::cli::kNotDone;
  });
}
