// tarbek: the desktop application. Starts the application object, which brings up the main
// frame, the output window and the engine, and runs the event loop.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return app.exec();
}
