// Writes the program's icon files in the hicolor theme's layout:
//
//   tallyfold-mkicon [--sizes 16,32,...] FOLDER
//
// gives FOLDER/scalable/apps/tallyfold.svg and FOLDER/NxN/apps/tallyfold.png,
// drawn by the code that draws the window's icon. Existing files are left
// alone and make the call fail.
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>

#include "app/AppIcon.h"
#include "cli/CommandLine.h"

namespace {

constexpr int kSvgSize = 64;  // the icon's own grid

// Opens a new file for writing; refuses one that exists, a link included.
bool OpenNew(QFile& file) {
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
    std::cerr << "tallyfold-mkicon: cannot create the folder of " << file.fileName().toStdString() << "\n";
    return false;
  }
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    std::cerr << "tallyfold-mkicon: cannot write " << file.fileName().toStdString() << ": "
              << file.errorString().toStdString() << "\n";
    return false;
  }
  return true;
}

bool WriteSvg(const QString& path) {
  QFile file(path);
  if (!OpenNew(file)) return false;
  QSvgGenerator svg;
  svg.setOutputDevice(&file);
  svg.setSize(QSize(kSvgSize, kSvgSize));
  svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
  svg.setTitle(QStringLiteral("Tallyfold"));
  svg.setDescription(QStringLiteral("A curve over the diagonal, the partial area above the floor shaded"));
  QPainter painter(&svg);
  tallyfold::app::PaintAppIcon(painter, kSvgSize);
  return painter.end() && file.error() == QFileDevice::NoError;
}

bool WritePng(const QString& path, int size) {
  QFile file(path);
  if (!OpenNew(file)) return false;
  if (!tallyfold::app::AppIconImage(size).save(&file, "PNG")) {
    std::cerr << "tallyfold-mkicon: cannot write " << path.toStdString() << "\n";
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  CLI::App app("Writes the icon files of the desktop entry.", "tallyfold-mkicon");
  tallyfold::cli::AddVersion(app);
  std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
  std::string folder;
  app.add_option("--sizes", sizes, "sizes of the PNG files in pixels")->delimiter(',')->check(CLI::Range(1, 4096));
  app.add_option("FOLDER", folder, "top of the icon theme's tree")->required();
  if (const auto status = tallyfold::cli::Parse(app, argc, argv)) return *status;

  const QDir top(QString::fromStdString(folder));
  if (!WriteSvg(top.filePath(QStringLiteral("scalable/apps/tallyfold.svg")))) return tallyfold::cli::kNotDone;
  for (int size : sizes) {
    const QString name = QStringLiteral("%1x%1/apps/tallyfold.png").arg(size);
    if (!WritePng(top.filePath(name), size)) return tallyfold::cli::kNotDone;
  }
  return tallyfold::cli::kDone;
}

}  // namespace

int main(int argc, char** argv) {
  return tallyfold::cli::GuardedMain("tallyfold-mkicon", [&] { return Main(argc, argv); });
}
