// The window program: the main window on the store beside the program.
#include <QApplication>

#include "app/frmROC.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Tallyfold"));
  // The reference details window outlives the main window; closing it ends
  // the program.
  app.setQuitOnLastWindowClosed(true);

  tallyfold::app::frmROC window;
  if (!window.Load()) return 1;
  window.show();
  window.activateWindow();
  return app.exec();
}
