// Takes a picture of each window and dialog of the desktop application into the folder named
// by its argument, one PNG each (`make screenshots` runs it under a virtual X display and
// lists the pictures that differ from docs/screenshots/). Not a CI test: the references are
// looked at by eye.
#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "gui/shell/command_bar.h"
#include "gui/shell/engine_dialogs.h"
#include "gui/shell/main_app.h"
#include "gui/shell/plot_document.h"
#include "gui/shell/plot_save_dialog.h"
#include "gui/shell/plot_view.h"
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

// The plot windows of a run, one of each kind, each as its frame shows it; then the Page
// Setup dialog of the first.
bool SavePlotWindows(tbk::CMainApp& main_app, const QString& folder) {
  tbk::CMainFrame& frame = *main_app.frame();
  frame.show();
  QTest::qWaitForWindowExposed(&frame);
  const std::string data = std::string(TBK_SOURCE_DIR) + "/tests/oracle/plotdata/mtcars.csv";
  main_app.bridge().RunCommandsAndWait("READ;FILE=" + data +
                                       "$\nPLOT;Lhs=wt;Rhs=mpg;Regress;Title=Mileage and weight$\n"
                                       "HISTOGRAM;Rhs=carb;Title=Carburettors$\n"
                                       "SPLOT;Rhs=mpg,hp,wt;Title=Cars$\n");
  const char* const names[] = {"plot_xy", "plot_histogram", "plot_matrix"};
  bool ok = true;
  int n = 0;
  tbk::CPlotFrame* first = nullptr;
  for (QMdiSubWindow* sub : frame.client()->subWindowList(QMdiArea::CreationOrder)) {
    auto* plot = dynamic_cast<tbk::CPlotFrame*>(sub);
    if (plot == nullptr || n >= 3) continue;
    if (first == nullptr) first = plot;
    frame.client()->setActiveSubWindow(plot);
    plot->resize(tbk::kPlotFrameWidth, tbk::kPlotFrameHeight);
    QTest::qWait(50);
    const bool saved = plot->grab().save(folder + "/" + names[n] + ".png");
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", names[n]);
    ok = saved && ok;
    ++n;
  }
  if (n != 3 || first == nullptr) {
    std::printf("FAILED: %d plot windows\n", n);
    return false;
  }
  QTimer::singleShot(300, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    const bool saved = dialog->grab().save(folder + "/plot_page_setup.png");
    std::printf("%s plot_page_setup\n", saved ? "wrote" : "FAILED");
    ok = saved && ok;
    dialog->close();
  });
  first->view()->OnFilePageSetup();
  tbk::CPictureSizeDlg size(&frame);
  size.SetValues(640, 480);
  ok = Save(size, folder, "picture_size") && ok;
  tbk::CPlotDoc::SaveQuestion() = [](const QString&) { return QMessageBox::No; };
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
  ok = SavePlotWindows(main_app, folder) && ok;
  return ok ? 0 : 1;
}
