// Takes a picture of each window and dialog of the desktop application into the folder named
// by its argument, one PNG each (`make screenshots` runs it under a virtual X display and
// lists the pictures that differ from docs/screenshots/). Not a CI test: the references are
// looked at by eye.
#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

#include "gui/shell/command_bar.h"
#include "gui/shell/edit_view.h"
#include "gui/shell/engine_dialogs.h"
#include "gui/shell/main_app.h"
#include "gui/shell/output_window.h"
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

// The output window in the middle of an estimation: the Status page with the command, the
// progress bar and the optimiser's display, then the Trace page; styled lines in the text.
bool SaveOutputWindow(tbk::CMainFrame& frame, const QString& folder) {
  tbk::COutputEditorDocument& output = *frame.output_document();
  output.AppendOutputLines({{"Normal exit:   6 iterations. Status=0, F=    -41.2217", 0},
                            {"Error   136: Variable not found", 2},
                            {"Maximum Likelihood Estimates", 1},
                            {"Dependent variable                 Y", 3},
                            {"--> MAXIMIZE;Fcn=...$", 4},
                            {"Note: the model has converged.", 5},
                            {"Coefficients", 6}});
  output.SetStatusText("MAXIMIZE");
  output.StartProgress(100);
  for (int i = 0; i < 40; ++i) output.StepProgress();
  output.BeginIterations("BFGS, max=100");
  output.ShowIteration({3, 1, "BFGS", {-61.3592, 0, 0}});
  output.ShowIteration({4, 1, "BFGS", {12.7104, 0, 0}});
  output.ShowIteration({3, 6, "BFGS", {-41.2217, 0, 0}});
  output.ShowIteration({4, 6, "BFGS", {0.000312, 1.2e-7, 3.4e-5}});
  output.ShowIteration({1, 2, "BFGS", {0.5, 0, 0}});
  output.AppendTraceLines({"READ;FILE=data.csv$", "CALC;list;1+2$", "MAXIMIZE;Fcn=...$"});
  QWidget& window = output.frame();
  window.setGeometry(0, 0, 760, 420);
  bool ok = Save(window, folder, "output_status");
  output.GetStatusView()->tab_control().SelectPage(1);
  ok = Save(window, folder, "output_trace") && ok;
  output.GetStatusView()->tab_control().SelectPage(0);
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
  ok = SaveOutputWindow(frame, folder) && ok;
  auto* go_to = new tbk::CGoToLineDlg(&frame);
  ok = Save(*go_to, folder, "go_to") && ok;
  go_to->close();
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
