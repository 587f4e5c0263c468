// The application object, its settings and the main frame: settings come back at the next
// start, the panes' texts, the cascade of new windows, the command registry's enablers, the
// command bar and the two sample dialogs.
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/shell/dialogs/sample_dialogs.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/plot_windows/plot_document.h"
#include "gui/shell/plot_windows/plot_view.h"
#include "res/commands.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Qt Test runs each private slot as a test, with init() before every one. The first tests work on
// the settings and placement helpers alone; the later ones each build their own CMainApp hidden,
// show the frame only if they need real geometry, and drive it through its bridge, command
// registry and menus. Tests that must see a run from inside replace the bridge's command loop with
// a lambda, which reads or holds the run and then removes the command file. They wait for the run
// to end before they check what it left behind.
class MainFrameTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  // Settings live in one store that outlasts a test, so it is emptied here; otherwise a value
  // written by one slot, such as the placement or the cell count, would be loaded by the next.
  void init() { OpenApplicationSettings()->clear(); }

  // The values go through the stored settings and into a second AppSettings object, so nothing can
  // pass merely by still being in memory.
  void SettingsComeBackAtTheNextStart();
  void DataAreaCellsAreBounded_data();
  void DataAreaCellsAreBounded();
  void RecentListsSkipSavAndPlotFiles();
  void PlacementTextRoundTrips();
  void CascadeOfNewWindows_data();
  void CascadeOfNewWindows();
  void PanesShowRunAndClock();
  void CommandBarRunsOnlyWhenIdle();
  void SampleDialogsComposeAndStayOpenOnError();
  void LooksRight();
  void NewWindowsOpenInsideAndTheWindowMenuFindsThem();
};

void MainFrameTest::SettingsComeBackAtTheNextStart() {
  {
    AppSettings s;
    s.default_Cells = 3000000;
    s.show_Error_Messages = 1;
    s.use_High_Execution_Priority = 1;
    s.output_Window_Split_Size = 200;
    s.trace_directory = "/tmp/trace";
    s.recent_projects = {"/a/one.tpj", "/a/two.tpj"};
    // Stored as 0 on purpose: the check below expects 1, which shows that Load does not take this
    // value from the last session.
    s.scroll_Output_Window = 0;
    s.text_font = QFont("DejaVu Sans Mono");
    s.text_font.setPixelSize(14);
    s.Save(*OpenApplicationSettings());
  }
  AppSettings back;
  back.Load(*OpenApplicationSettings(), 900);
  QCOMPARE(back.default_Cells, std::int64_t{3000000});
  QCOMPARE(back.show_Error_Messages, 1);
  QCOMPARE(back.use_High_Execution_Priority, 1);
  QCOMPARE(back.output_Window_Split_Size, 200);
  QCOMPARE(back.trace_directory, QString("/tmp/trace"));
  QCOMPARE(back.recent_projects, (QStringList{"/a/one.tpj", "/a/two.tpj"}));
  QCOMPARE(back.scroll_Output_Window, 1);  // on at every start
  QCOMPARE(back.text_font.family(), QString("DejaVu Sans Mono"));
  QCOMPARE(back.text_font.pixelSize(), 14);
  // The file is the INI file of "Pellmark, Inc.", in the test's own folder.
  const QString file = OpenApplicationSettings()->fileName();
  QVERIFY2(file.contains("Pellmark, Inc.") && file.endsWith(".ini"), qPrintable(file));
  QVERIFY2(file.startsWith(qEnvironmentVariable("TBK_GUI_TEST_HOME")), qPrintable(file));
}

// Each row gives the number found in the settings and the number Load must end up with. 600000000
// is cut to 500000000, 100 is raised to the 900 passed to Load as the lower bound, and 1234567
// lies between the two and stays.
void MainFrameTest::DataAreaCellsAreBounded_data() {
  QTest::addColumn<qlonglong>("stored");
  QTest::addColumn<qlonglong>("used");
  QTest::newRow("above the largest") << 600000000LL << 500000000LL;
  QTest::newRow("below a row") << 100LL << 900LL;
  QTest::newRow("inside") << 1234567LL << 1234567LL;
}

void MainFrameTest::DataAreaCellsAreBounded() {
  QFETCH(qlonglong, stored);
  QFETCH(qlonglong, used);
  // The raw key is written directly instead of through Save, so the bounds are tested where a
  // hand-edited or older value would meet them, in Load.
  OpenApplicationSettings()->setValue("Project/default_Cells", stored);
  AppSettings s;
  s.Load(*OpenApplicationSettings(), 900);
  QCOMPARE(static_cast<qlonglong>(s.default_Cells), used);
}

// The lists are kept newest first. Of the project files a, e, f, g, h and a again, the result is
// a, h, g, f: e has dropped off the end of a list of four, and a appears once although it was
// added twice. The upper-case .SAV shows that the extension is matched without regard to case, and
// d.tbk goes to the separate list of files.
void MainFrameTest::RecentListsSkipSavAndPlotFiles() {
  AppSettings s;
  QStringList files;
  for (const char* p : {"/p/a.tpj", "/p/b.SAV", "/p/c.wmf", "/p/d.tbk", "/p/e.tpj", "/p/f.tpj",
                        "/p/g.tpj", "/p/h.tpj", "/p/a.tpj"})
    AddToRecentFileList(s, files, p);
  QCOMPARE(s.recent_projects, (QStringList{"/p/a.tpj", "/p/h.tpj", "/p/g.tpj", "/p/f.tpj"}));
  QCOMPARE(files, QStringList{"/p/d.tbk"});
}

void MainFrameTest::PlacementTextRoundTrips() {
  // The text holds the ten fields in the order of this initialiser: the second is show (3) and the
  // ninth is right (810), which are the two checked after reading back.
  WindowPlacement p{2, 3, -1, -1, -8, -8, 10, 20, 810, 620};
  QCOMPARE(FormatWindowPlacement(p), QString("2,3,-1,-1,-8,-8,10,20,810,620"));
  auto settings = OpenApplicationSettings();
  WriteWindowPlacement(*settings, "CMainFramePos", p);
  WindowPlacement back;
  QVERIFY(ReadWindowPlacement(*settings, "CMainFramePos", back));
  QCOMPARE(back.right, 810);
  QCOMPARE(back.show, 3u);
  // Parsing is all or nothing: three fields are too few, and a last field that is not a number
  // fails the whole text even though nine good ones precede it.
  QVERIFY(!ParseWindowPlacement("1,2,3", back));
  QVERIFY(!ParseWindowPlacement("1,1,0,0,0,0,0,0,0,x", back));
}

void MainFrameTest::CascadeOfNewWindows_data() {
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::addColumn<QList<int>>("rect");  // in: left top right bottom
  QTest::addColumn<QList<int>>("placed");
  QTest::addColumn<QList<int>>("next");  // the cascade afterwards
  // Client area 1000 x 800, caption 20.
  QTest::newRow("first") << 150 << 100 << QList<int>{0, 0, 600, 400}
                         << QList<int>{150, 100, 750, 500} << QList<int>{170, 120};
  // The 200 wide window becomes 500 wide, so its right edge is 150 + 500 = 650. As in every row,
  // the next position is the placed corner plus the caption height of 20 in both directions: 170,
  // 120.
  QTest::newRow("narrow widened to 500") << 150 << 100 << QList<int>{0, 0, 200, 300}
                                         << QList<int>{150, 100, 650, 400} << QList<int>{170, 120};
  // From y = 650 a height of 400 would end at 1050, below the 800 available, so the window goes to
  // y = 10 and the cascade continues at 10 + 20 = 30. x is not disturbed.
  QTest::newRow("height runs out: y restarts at 10")
      << 150 << 650 << QList<int>{0, 0, 600, 400} << QList<int>{150, 10, 750, 410}
      << QList<int>{170, 30};
  // From x = 800 only 200 of the 1000 are left, too narrow to clip to, so x goes back to 100 and
  // the full width of 600 is kept.
  QTest::newRow("width runs out: x restarts at 100")
      << 800 << 100 << QList<int>{0, 0, 600, 400} << QList<int>{100, 100, 700, 500}
      << QList<int>{120, 120};
  // 300 + 900 = 1200 passes the right edge, but clipping at 1000 still leaves 700, so the window
  // is cut instead of moved.
  QTest::newRow("clipped but wide enough")
      << 300 << 100 << QList<int>{0, 0, 900, 400} << QList<int>{300, 100, 1000, 500}
      << QList<int>{320, 120};
}

void MainFrameTest::CascadeOfNewWindows() {
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(QList<int>, rect);
  QFETCH(QList<int>, placed);
  QFETCH(QList<int>, next);
  ChildCascade cascade{x, y};
  ChildRect r{rect[0], rect[1], rect[2], rect[3]};
  // Both the rectangle and the cascade are changed in place: r becomes the placed window and
  // cascade the start for the next one.
  PlaceChildInCascade(r, 1000, 800, 20, cascade);
  QCOMPARE((QList<int>{r.left, r.top, r.right, r.bottom}), placed);
  QCOMPARE((QList<int>{cascade.x, cascade.y}), next);
}

void MainFrameTest::PanesShowRunAndClock() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, /*show=*/false));
  CMainFrame& frame = *app.frame();
  // A fixed clock makes the pane's text predictable; 9:05 also shows that the hour is padded to
  // two digits.
  frame.SetClock([] { return QTime(9, 5); });
  frame.UpdateCommands();
  QCOMPARE(frame.Pane(res::kPaneRunProgress)->text(), QString("Idle"));
  QCOMPARE(frame.Pane(res::kPaneClock)->text(), QString(" 09:05"));
  // A frame's line pane starts disabled (a text view enables it; the project's RESET at
  // start-up has written to the output window's view already).
  QVERIFY(!CMainFrame(app.bridge(), app.settings()).Pane(res::kPaneLineColumn)->isEnabled());
  // The output window exists but stays hidden until asked for.
  QVERIFY(frame.output_document() != nullptr);
  QVERIFY(frame.output_document()->frame().isHidden());
  // During a run the pane and the run commands follow the bridge: looked at while the engine
  // waits for an answer.
  QString during;
  bool stop_enabled = false;
  bool pause_enabled = false;
  ScriptedBoxes boxes;
  // Called when the engine's question comes up. The results are only copied here and compared
  // after the run, because the Idle state will have replaced them by then.
  boxes.on_box = [&] {
    during = frame.Pane(res::kPaneRunProgress)->text();
    stop_enabled = frame.commands().Find(res::kCommandStopRunning)->isEnabled();
    pause_enabled = frame.commands().Find(res::kCommandPause)->isEnabled();
  };
  app.bridge().SetBoxes(&boxes);
  // Stands in for the engine's own loop: it asks one question, which holds the run open long
  // enough for on_box to look at the frame.
  app.bridge().SetCommandLoop([&] {
    char answer;
    AskYesNo("look", answer);
    std::remove(CommandFileName.c_str());
  });
  app.bridge().RunCommands("RESET", nullptr, true, 1);
  QTRY_VERIFY_WITH_TIMEOUT(!app.bridge().IsRunActive(), 10000);
  QCOMPARE(during, QString("Running: Line 1/2"));
  QVERIFY(stop_enabled && pause_enabled);
  QCOMPARE(frame.Pane(res::kPaneRunProgress)->text(), QString("Idle"));
  QVERIFY(!frame.commands().Find(res::kCommandStopRunning)->isEnabled());
}

void MainFrameTest::CommandBarRunsOnlyWhenIdle() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CCommandBar& bar = *app.frame()->command_bar();
  QComboBox& combo = *bar.combo();
  // Holds a run open from the test's side. It is atomic because the loop polls it on the run's
  // thread while the test sets it.
  std::atomic<int> release{0};
  std::vector<std::string> texts;
  app.bridge().SetCommandLoop([&] {
    std::FILE* f = std::fopen(CommandFileName.c_str(), "rb");
    // Zero-filled, and read to one byte less than its size, so the text is always terminated.
    char buffer[256] = {};
    std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    texts.emplace_back(buffer);
    // StopFlag ends the wait too, so a stopped run does not hang on a release that never comes.
    while (release.load() == 0 && StopFlag.load() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::remove(CommandFileName.c_str());
  });
  combo.setEditText("CALC;1$");
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  QCOMPARE(combo.currentText(), QString());  // cleared
  QVERIFY(app.bridge().IsRunActive());
  QVERIFY(!app.frame()->output_document()->frame().isHidden());  // brought forward
  // Busy: Enter runs nothing and the text stays.
  combo.setEditText("CALC;2$");
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  QCOMPARE(combo.currentText(), QString("CALC;2$"));
  release = 1;
  QTRY_VERIFY_WITH_TIMEOUT(!app.bridge().IsRunActive(), 10000);
  // Reset only once the first run has ended; done earlier, the loop could miss the 1 and wait on.
  // The Enter that follows runs "CALC;2$", the text kept from the refused attempt.
  release = 0;
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  // Stays 1 from here on, so the third command runs through without being held.
  release = 1;
  QTRY_VERIFY_WITH_TIMEOUT(!app.bridge().IsRunActive(), 10000);
  combo.setEditText("CALC;1$");  // the same command twice: listed twice
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(!app.bridge().IsRunActive(), 10000);
  QTest::keyClick(combo.lineEdit(), Qt::Key_Return);  // empty: runs nothing
  // Three texts for five presses of Enter: the one while busy and the one on an empty line never
  // reached the engine. The vector is read only after the last run has ended.
  QCOMPARE(texts, (std::vector<std::string>{"CALC;1$\r\nSTOP\n", "CALC;2$\r\nSTOP\n",
                                            "CALC;1$\r\nSTOP\n"}));
  QCOMPARE(combo.count(), 3);
  QCOMPARE(combo.itemText(0), QString("CALC;1$"));
  QCOMPARE(combo.itemText(2), QString("CALC;1$"));
}

void MainFrameTest::SampleDialogsComposeAndStayOpenOnError() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  RecordingDocument output;
  ScriptedBoxes boxes;
  app.bridge().SetBoxes(&boxes);
  std::vector<std::string> texts;
  // Captured by reference, so the test can switch the engine's error on and off between two runs
  // of the same dialog.
  bool fail = false;
  app.bridge().SetCommandLoop([&] {
    std::FILE* f = std::fopen(CommandFileName.c_str(), "rb");
    char buffer[256] = {};
    std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    texts.emplace_back(buffer);
    if (fail) ShowErrorMessage("Error  813: bad");
    std::remove(CommandFileName.c_str());
  });
  CDrawSampleDlg draw(app.bridge(), nullptr);
  // Controls are found by object name, which is their numeric identifier as text. CommandText() is
  // composed anew from their current state at each call, so no run is needed to check it.
  draw.findChild<QLineEdit*>("1161")->setText("500");
  draw.findChild<QCheckBox*>("1162")->setChecked(true);
  QCOMPARE(draw.CommandText(), QString("DRAW;N=500;Rep$"));
  draw.findChild<QCheckBox*>("1162")->setChecked(false);
  QCOMPARE(draw.CommandText(), QString("DRAW;N=500$"));
  // A number that is not accepted gives an empty command instead of a shortened or corrected one.
  draw.findChild<QLineEdit*>("1161")->setText("1000000001");
  QCOMPARE(draw.CommandText(), QString());

  CRejectDlg reject(app.bridge(), nullptr);
  reject.findChild<QLineEdit*>("1073")->setText("x>0");
  QCOMPARE(reject.CommandText(), QString("REJECT;x>0$"));
  // The radio button puts "New;" in front of the condition, which itself is unchanged.
  reject.findChild<QRadioButton*>("1086")->setChecked(true);
  QCOMPARE(reject.CommandText(), QString("REJECT;New;x>0$"));
  // An engine error keeps the dialog open; without one it closes.
  reject.open();
  fail = true;
  reject.accept();
  QVERIFY(reject.isVisible());
  QCOMPARE(boxes.shown.size(), std::size_t{1});
  fail = false;
  reject.accept();
  QVERIFY(!reject.isVisible());
  QCOMPARE(reject.result(), int(QDialog::Accepted));
  // Both attempts sent the same text, so the failed one left the input as it was. The draw dialog
  // was never accepted and adds nothing.
  QCOMPARE(texts,
           (std::vector<std::string>{"REJECT;New;x>0$\r\nSTOP\n", "REJECT;New;x>0$\r\nSTOP\n"}));
}

// Leaves a picture of the frame in the test's folder. Its appearance is not compared: the test
// fails only if the start, the showing or the saving does.
void MainFrameTest::LooksRight() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  frame.resize(900, 600);
  frame.command_bar()->show();
  frame.show();
  frame.ShowOutputWindow();
  // Waits for the run, so the result is already in the output window when the picture is taken.
  app.bridge().RunCommandsAndWait("CALC;list;1+2$");
  frame.SetClock([] { return QTime(14, 30); });
  frame.UpdateCommands();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  const QString path = qEnvironmentVariable("TBK_GUI_TEST_HOME") + "/main_frame.png";
  QVERIFY(frame.grab().save(path));
}

// A plot of three points.
std::unique_ptr<CPlotRequest> SmallPlot() {
  auto r = std::make_unique<CPlotRequest>();
  r->kind = kXyPlotKind;
  r->points = 3;
  r->series = 1;
  // Three points of two numbers each make six values, all inside the axis limits of 0 to 4 set
  // below.
  r->values = {1, 2, 3, 3, 1, 2};
  r->x_min = 0;
  r->x_max = 4;
  r->y_min = 0;
  r->y_max = 4;
  return r;
}

// A run of two dozen plots: every window opens wholly inside the visible area, none
// maximised; the Window menu lists every window after its commands, and an entry brings its
// window forward; Tile lays them all out inside the area; a plot made while the current window
// is maximised opens maximised as well.
void MainFrameTest::NewWindowsOpenInsideAndTheWindowMenuFindsThem() {
  // The numbering is shared by all plot documents, so without this, plots made earlier in the
  // process would shift the titles looked up below.
  CPlotDoc::RestartNumbering();
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  frame.resize(1000, 760);
  frame.show();
  QVERIFY(QTest::qWaitForWindowExposed(&frame));
  app.bridge().SetRunDocument(frame.output_document());
  QMdiArea& area = *frame.client();
  for (int i = 0; i < 24; ++i) frame.OnPlotRequest(SmallPlot());
  QList<QMdiSubWindow*> plots;
  // Creation order makes plots[i] the window titled "Untitled Plot i+1"; the default order is not
  // asked for because the check on plots[6] depends on this. The cast leaves out windows of other
  // kinds, such as the output window.
  for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::CreationOrder))
    if (dynamic_cast<CPlotFrame*>(sub) != nullptr) plots << sub;
  QCOMPARE(plots.size(), 24);
  // A subwindow's geometry is relative to the viewport, so the two rectangles can be compared
  // directly.
  const QRect room = area.viewport()->rect();
  for (const QMdiSubWindow* plot : plots) {
    QVERIFY2(room.contains(plot->geometry()), qPrintable(QString("%1 at %2,%3 %4x%5 in %6x%7")
                                                             .arg(plot->windowTitle())
                                                             .arg(plot->x())
                                                             .arg(plot->y())
                                                             .arg(plot->width())
                                                             .arg(plot->height())
                                                             .arg(room.width())
                                                             .arg(room.height())));
    QVERIFY(!plot->isMaximized());
  }
  QVERIFY(plots[0]->pos() != plots[1]->pos());  // a cascade, not a pile

  QMenu* menu = FindSubmenu(*frame.menuBar(), "&Window");
  QVERIFY(menu != nullptr);
  // Emits aboutToShow by hand, since the window entries are brought up to date on that signal and
  // the menu is never really opened here. Separators are returned as "-".
  auto entries = [menu] {
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
  };
  const QStringList texts = entries();
  QCOMPARE(texts.mid(0, 9), (QStringList{"&Project", "&Data Editor", "&Output", "-", "&Cascade",
                                         "&Tile", "&Arrange Icons", "S&plit", "-"}));
  // The ampersand is optional because not every entry has a mnemonic in front of its number.
  QCOMPARE(texts.filter(QRegularExpression("^&?\\d+ Untitled Plot \\d+$")).size(), 24);
  // The leading number counts list entries, not plots, so it may be one ahead of the plot's own
  // number.
  QVERIFY(texts.contains("24 Untitled Plot 24") || texts.contains("25 Untitled Plot 24"));
  QVERIFY(!frame.commands().Action(res::kCommandWindowArrange)->isEnabled());  // no icons
  QVERIFY(!frame.commands().Action(res::kCommandWindowSplit)->isEnabled());    // no data editor
  // An entry brings its window forward, and the list marks the current window.
  auto entry = [menu](const QString& title) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->text().endsWith(" " + title)) return a;
    return nullptr;
  };
  QAction* seventh = entry("Untitled Plot 7");
  QVERIFY(seventh != nullptr);
  seventh->trigger();
  QCOMPARE(area.currentSubWindow(), plots[6]);
  // Called for its effect on the menu, not its result. The entries are then looked up again,
  // because the refresh may have replaced the action held in seventh.
  entries();
  QVERIFY(entry("Untitled Plot 7")->isChecked());
  QVERIFY(!entry("Untitled Plot 24")->isChecked());

  frame.commands().Action(res::kCommandWindowTile)->trigger();
  for (const QMdiSubWindow* plot : plots)
    QVERIFY2(room.contains(plot->geometry()), qPrintable(QString("%1 at %2,%3 %4x%5 in %6x%7")
                                                             .arg(plot->windowTitle())
                                                             .arg(plot->x())
                                                             .arg(plot->y())
                                                             .arg(plot->width())
                                                             .arg(plot->height())
                                                             .arg(room.width())
                                                             .arg(room.height())));

  plots[6]->showMaximized();
  // The new plot takes over both the focus and the maximised state of plots[6]. It is not added to
  // plots, so the loop after the cascade does not look at it.
  frame.OnPlotRequest(SmallPlot());
  QMdiSubWindow* newest = area.currentSubWindow();
  QVERIFY(newest != plots[6] && dynamic_cast<CPlotFrame*>(newest) != nullptr);
  QVERIFY(newest->isMaximized());
  QCOMPARE(newest->geometry(), room);
  const QString path = qEnvironmentVariable("TBK_GUI_TEST_HOME") + "/window_menu.png";
  // Cascade: every window of a useful size, inside the area, its caption in sight.
  frame.commands().Action(res::kCommandWindowCascade)->trigger();
  for (const QMdiSubWindow* plot : plots) {
    QVERIFY(!plot->isMaximized());
    QVERIFY(room.contains(plot->geometry()));
    // Integer arithmetic, multiplying first: an area 1000 wide gives 2000 / 3 = 666.
    QCOMPARE(plot->width(), room.width() * 2 / 3);
  }
  QVERIFY(frame.grab().save(path));
}

TBK_GUI_TEST(MainFrameTest);

}  // namespace TBK_TEST_FILE
#include "main_frame_test.moc"
