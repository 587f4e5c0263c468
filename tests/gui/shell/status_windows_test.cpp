// The shell's small windows: the busy animation in the run pane (asynchronous runs only, from
// the first start to the last end, Pause stops it without hiding it), the stopping dialog
// (Enter and Escape do nothing; it closes when the run has ended), the splash window's size and
// place, and the logo window's texts.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fsrc/core/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/splash_window.h"
#include "gui/shell/frame/status_animation.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

void Nap() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stopping dialog (template 531) while it is open, or nullptr.
QWidget* StoppingDialog(QWidget& frame) {
  for (QDialog* d : frame.findChildren<QDialog*>())
    if (d->objectName() == "531" && d->isVisible()) return d;
  return nullptr;
}

struct AppRig {
  CMainApp app;
  std::function<void()> body;
  AppRig() {
    app.InitInstance({"tarbek"}, false);
    // The runs modify the project; closing the application does not save it. The output
    // starts empty (the new project's RESET at start-up was echoed there).
    app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
    app.frame()->output_document()->view()->clear();
    app.bridge().SetCommandLoop([this] {
      if (body) body();
      std::remove(CommandFileName.c_str());
    });
  }
  ~AppRig() { app.frame()->close(); }
  CAnimateCtrl& animation() { return *app.frame()->status_bar()->animation(); }
  bool Playing() { return !animation().isHidden() && animation().IsPlaying(); }
};

class StatusWindowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void AnimationPlaysThroughAsynchronousRunsOnly() {
    AppRig rig;
    std::vector<bool> seen;
    rig.body = [&] { rig.app.bridge().RunOnGuiThread([&] { seen.push_back(rig.Playing()); }); };
    QVERIFY(rig.animation().isHidden());
    QCOMPARE(rig.app.bridge().RunCommands("CALC;1$", nullptr, /*async=*/true, 3), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.app.bridge().IsRunActive(), 20000);
    QCOMPARE(seen, std::vector<bool>({true, true, true}));
    QVERIFY(rig.animation().isHidden());
    QVERIFY(!rig.animation().IsPlaying());
    // In the run pane's right end.
    QLabel* pane = rig.app.frame()->Pane(res::kPaneRunProgress);
    QCOMPARE(rig.animation().parentWidget(), pane);
    QCOMPARE(rig.animation().geometry(),
             QRect(pane->width() - 15, 4, CAnimateCtrl::kSize, CAnimateCtrl::kSize));
    seen.clear();
    QCOMPARE(rig.app.bridge().RunCommandsAndWait("CALC;1$"), 0);
    QCOMPARE(seen, std::vector<bool>({false}));
  }

  void PauseStopsTheAnimationWithoutHidingIt() {
    AppRig rig;
    std::atomic<bool> release{false};
    rig.body = [&] {
      while (!release.load() && StopFlag.load() == 0) Nap();
    };
    QCOMPARE(rig.app.bridge().RunCommands("CALC;1$", nullptr, true, 1), 0);
    QTRY_VERIFY(rig.Playing());
    const int frame = rig.animation().frame();
    QTRY_VERIFY(rig.animation().frame() != frame);  // it moves
    rig.app.OnPauseRunning();
    QVERIFY(rig.app.bridge().IsPaused());
    QVERIFY(!rig.animation().IsPlaying());
    QVERIFY(!rig.animation().isHidden());
    rig.app.OnPauseRunning();
    QVERIFY(rig.Playing());
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!rig.app.bridge().IsRunActive(), 20000);
    QVERIFY(rig.animation().isHidden());
  }

  void StoppingDialogWaitsForTheEndOfTheRun() {
    AppRig rig;
    std::atomic<bool> wound_down{false};
    rig.body = [&] {
      while (StopFlag.load() == 0) Nap();
      while (!wound_down.load()) Nap();  // the engine takes its time to stop
    };
    QCOMPARE(rig.app.bridge().RunCommands("CALC;1$", nullptr, true, 1), 0);
    QTRY_VERIFY(rig.app.bridge().IsBusy());
    bool open_after_keys = false;
    QString caption;
    QTimer::singleShot(50, [&] {
      QWidget* dialog = StoppingDialog(*rig.app.frame());
      if (dialog != nullptr) {
        caption = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog, Qt::Key_Return);
        QTest::keyClick(dialog, Qt::Key_Enter);
        open_after_keys = dialog->isVisible();
      }
      wound_down = true;
    });
    rig.app.OnStopRunning();  // returns when the dialog has closed
    QVERIFY(open_after_keys);
    QCOMPARE(caption, QString("Stopping Execution..."));
    QVERIFY(!rig.app.bridge().IsRunActive());
    QVERIFY(StoppingDialog(*rig.app.frame()) == nullptr);
  }

  void FrameCommandsReachTheActiveTextWindow() {
    AppRig rig;
    CMainFrame& frame = *rig.app.frame();
    frame.show();
    frame.ShowOutputWindow();
    COutputEditorView& view = *frame.output_document()->view();
    frame.output_document()->AppendOutputLines({{"first", 0}, {"second", 4}});
    view.GoToLine(2);
    frame.UpdateCommands();
    QAction* copy = frame.commands().Find(res::kCommandEditCopy);
    QAction* cut = frame.commands().Find(res::kCommandEditCut);
    QAction* paste = frame.commands().Find(res::kCommandEditPaste);
    QVERIFY(copy->isEnabled() && cut->isEnabled());
    QVERIFY(!paste->isEnabled());  // the output is read-only
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("second"));
    cut->trigger();
    QCOMPARE(view.toPlainText(), QString("first\n\n"));
    frame.UpdateCommands();
    QVERIFY(!copy->isEnabled() && !cut->isEnabled());
    QVERIFY(frame.commands().Find(res::kCommandFilePageSetup)->isEnabled());
    // With no text window active nothing is enabled.
    frame.output_document()->ActivateFrame();
    frame.client()->setActiveSubWindow(nullptr);
    frame.UpdateCommands();
    QVERIFY(!frame.commands().Find(res::kCommandFilePrint)->isEnabled());
  }

  void MainMenuCommandsOfTheOutputWindow() {
    OpenApplicationSettings()->remove("Settings/COutputEditorWndPos");
    AppRig rig;
    CMainFrame& frame = *rig.app.frame();
    frame.resize(900, 700);
    frame.show();
    frame.ShowOutputWindow();
    QMdiSubWindow& output = frame.output_document()->frame();
    // First shown without a stored place: 300 pixels high, at least 500 wide.
    QCOMPARE(output.height(), 300);
    QVERIFY(output.width() >= 500);
    // The entries sit in their menus: Close after Open, Print Preview after Print, Go To in
    // Edit.
    auto position = [&](const char* menu, int id) {
      return FindSubmenu(*frame.menuBar(), menu)->actions().indexOf(frame.commands().Find(id));
    };
    QCOMPARE(position("&File", res::kCommandFileClose),
             position("&File", res::kCommandFileOpen) + 1);
    QCOMPARE(position("&File", res::kCommandFilePrintPreview),
             position("&File", res::kCommandFilePrint) + 1);
    QVERIFY(position("&Edit", res::kCommandGoTo) >= 0);
    QCOMPARE(frame.commands().Find(res::kCommandGoTo)->shortcut(), QKeySequence("Ctrl+G"));
    // The active text view decides: Go To needs text, Print Preview does not.
    struct Case {
      int id;
      bool empty;
      bool with_text;
    };
    const Case cases[] = {{res::kCommandGoTo, false, true},
                          {res::kCommandFilePrintPreview, true, true},
                          {res::kCommandFileClose, true, true}};
    frame.UpdateCommands();
    for (const Case& c : cases) QCOMPARE(frame.commands().Find(c.id)->isEnabled(), c.empty);
    frame.output_document()->AppendOutputLines({{"first", 0}, {"second", 0}, {"third", 0}});
    frame.UpdateCommands();
    for (const Case& c : cases) QCOMPARE(frame.commands().Find(c.id)->isEnabled(), c.with_text);
    // Go To from the menu opens the modeless dialog over the main window.
    frame.commands().Find(res::kCommandGoTo)->trigger();
    QDialog* go_to = nullptr;
    for (QDialog* d : frame.findChildren<QDialog*>())
      if (d->objectName() == "523" && d->isVisible()) go_to = d;
    QVERIFY(go_to != nullptr);
    go_to->close();
    // File > Close hides the output window as its close box does; it is not destroyed.
    frame.commands().Find(res::kCommandFileClose)->trigger();
    QVERIFY(output.isHidden());
    QVERIFY(frame.output_document()->view()->toPlainText().startsWith("first"));
    frame.UpdateCommands();
    for (const Case& c : cases) QVERIFY(!frame.commands().Find(c.id)->isEnabled());
    frame.ShowOutputWindow();
    QVERIFY(!output.isHidden());
    QCOMPARE(output.height(), 300);
  }

  void OutputWindowComesBackWhereItWasLeft() {
    OpenApplicationSettings()->setValue("Settings/COutputEditorWndPos",
                                        "0,1,-1,-1,-1,-1,40,30,540,330");
    {
      AppRig rig;
      CMainFrame& frame = *rig.app.frame();
      frame.resize(900, 700);
      frame.show();
      frame.ShowOutputWindow();
      QWidget& output = frame.output_document()->frame();
      QCOMPARE(output.geometry(), QRect(40, 30, 500, 300));
      output.setGeometry(60, 50, 400, 250);
    }
    std::unique_ptr<QSettings> settings = OpenApplicationSettings();
    QCOMPARE(settings->value("Settings/COutputEditorWndPos").toStringList().join(','),
             QString("0,1,-1,-1,-1,-1,60,50,460,300"));
  }

  void SplashAndLogo() {
    CSplashWnd splash(nullptr);
    QVERIFY(splash.Create(QPixmap(400, 300)));
    QCOMPARE(splash.size(), QSize(402, 302));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(splash.pos(),
             screen.topLeft() + QPoint((screen.width() - 402) / 2, (screen.height() - 302) / 2));
    splash.Hide();
    // The product's own picture comes with the application.
    QCOMPARE(CSplashWnd::ProductPicture().size(), QSize(400, 300));

    QCOMPARE(CLogoWnd::ProductLine(), QString("TARBEK 11"));
    QCOMPARE(CLogoWnd::RuleLine(), QString(39, '_'));
    QCOMPARE(CLogoWnd::VersionLine(), QString("Version: 11, Sep 7, 2016"));
    // h = height / 9, y = height / 18 + 3: the product line at x 90, the rule h + 1 lower at
    // x 10, the version a further h + 3 lower.
    const CLogoWnd::TextPlaces at = CLogoWnd::Places(QRect(0, 0, 300, 180));
    QCOMPARE(at.product, QPoint(90, 13));
    QCOMPARE(at.rule, QPoint(10, 34));
    QCOMPARE(at.version, QPoint(10, 57));
  }
};

TBK_GUI_TEST(StatusWindowsTest);

}  // namespace TBK_TEST_FILE
#include "status_windows_test.moc"
