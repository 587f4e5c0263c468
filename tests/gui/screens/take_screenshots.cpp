// Takes a picture of each window and dialog of the desktop application into the folder named
// by its argument, one PNG each (`make screenshots` runs it under a virtual X display and
// lists the pictures that differ from docs/screenshots/). Not a CI test: the references are
// looked at by eye.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

#include "gui/shell/command_bar.h"
#include "gui/shell/engine_dialogs.h"
#include "gui/shell/main_app.h"
#include "gui/shell/sample_dialogs.h"
#include "gui/shell/splash_window.h"
#include "res/dialogs.h"

namespace {

bool Save(QWidget& w, const QString& folder, const QString& name) {
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) std::printf("not exposed: %s\n", qPrintable(name));
  QTest::qWait(50);
  const bool ok = w.grab().save(folder + "/" + name + ".png");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(name));
  w.hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  QDir().mkpath(folder);
  tbk::CMainApp main_app;
  if (!main_app.InitInstance({}, false)) return 1;
  tbk::CMainFrame& frame = *main_app.frame();
  frame.resize(900, 600);
  frame.command_bar()->show();
  frame.SetClock([] { return QTime(14, 30); });
  frame.show();
  QTest::qWaitForWindowExposed(&frame);
  frame.ShowOutputWindow();
  main_app.bridge().RunCommandsAndWait("CALC;list;1+2$");
  frame.UpdateCommands();
  bool ok = Save(frame, folder, "main_frame");
  tbk::CDrawSampleDlg draw(main_app.bridge(), &frame);
  ok = Save(draw, folder, "draw_sample") && ok;
  tbk::CRejectDlg reject(main_app.bridge(), &frame);
  ok = Save(reject, folder, "reject") && ok;
  tbk::CSplashWnd splash(nullptr);
  splash.Create();
  ok = Save(splash, folder, "splash") && ok;
  tbk::CStopExecutionDlg stopping(&frame);
  ok = Save(stopping, folder, "stopping") && ok;
  for (const tbk::res::EditDialogDefinition& d : tbk::res::kEditDialogs) {
    main_app.dialogs().answer = [&](QDialog& dialog) {
      ok = Save(dialog, folder, QString("dialog_%1").arg(d.dialog)) && ok;
      return d.cancel;
    };
    main_app.dialogs().InitializeDialog(d.dialog);
    main_app.dialogs().RunDialogModal();
    main_app.dialogs().ReleaseDialog();
  }
  return ok ? 0 : 1;
}
