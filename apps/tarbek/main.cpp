// tarbek: the desktop application. Starts the application object, which brings up the main
// frame, the output window and the engine, runs the event loop and saves the settings at exit.
#include <QApplication>

#include "gui/shell/frame/main_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Pellmark, Inc.");
  QApplication::setApplicationName("Tarbek");
  QApplication::setApplicationVersion(TBK_VERSION);
  tbk::CMainApp main_app;
  if (!main_app.InitInstance(QApplication::arguments())) return 1;
  const int status = QApplication::exec();
  main_app.ExitInstance();
  return status;
}
