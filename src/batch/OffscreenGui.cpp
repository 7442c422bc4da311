#include "batch/OffscreenGui.h"

#include <iostream>

#include <QGuiApplication>

namespace tallyfold::batch {

OffscreenGui::OffscreenGui() {
  if (QCoreApplication::instance() != nullptr) return;
  // The offscreen platform warns that it has no runtime folder, which it
  // does not need for drawing.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith(QLatin1String("QStandardPaths:"))) std::cerr << message.toStdString() << "\n";
      });
  app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  qInstallMessageHandler(previous);
}

OffscreenGui::~OffscreenGui() = default;

}  // namespace tallyfold::batch
