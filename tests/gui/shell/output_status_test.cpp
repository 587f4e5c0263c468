// The output window's status pane as the engine's calls reach it through the bridge: the
// command text, the progress bar (beyond 16 bits), the optimiser's display and its rows, the
// trace; the tab shown first and kept; Select All and Clear of the trace.
#include <QLabel>
#include <QMdiArea>
#include <QProgressBar>
#include <QTabBar>
#include <QTest>

#include <functional>

#include "fsrc/core/engine_bridge.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/output/output_window.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Puts a real output window behind a bridge and drives it with the engine's own calls, reading the
// labels, the bar and the trace back. A test stores its engine calls in body and starts them with
// RunCommandsAndWait, which reaches body through the command loop. What must be seen mid-run is
// copied into the test's locals through OnGui and compared once the run has returned. The tab test
// needs no engine and builds the view straight on its settings.
struct StatusRig {
  AppSettings settings;
  QMdiArea area;
  COutputEditorDocument* document = nullptr;
  ScriptedBoxes boxes;
  // Declared after boxes so that it is destroyed first, since it was given their address.
  CEngineBridge bridge;
  std::function<void()> body;
  StatusRig() {
    area.resize(900, 700);
    area.show();
    document = COutputEditorWnd::Create(area, settings);
    document->frame().setGeometry(0, 0, 800, 500);
    document->frame().show();
    bridge.SetOutputDocument(document);
    bridge.SetBoxes(&boxes);
    bridge.SetCommandLoop([this] {
      // With no body set the loop still goes on to remove the command file.
      if (body) body();
      std::remove(CommandFileName.c_str());
    });
  }
  COutputStatusView2& view() { return *document->GetStatusView(); }
  QString Text(int id) { return view().status_page().Field(id)->text(); }
  // Asks about visibility relative to the page, so a field counts as shown even while another tab
  // covers the page. The id must exist there, because the lookup is not checked for null.
  bool Shown(int id) {
    return view()
        .status_page()
        .findChild<QWidget*>(QString::number(id))
        ->isVisibleTo(&view().status_page());
  }
  // Runs work on the GUI thread while the engine waits (from the command loop).
  void OnGui(const std::function<void()>& work) { bridge.RunOnGuiThread(work); }
};

// The order is that of the expected lists below: first iteration, latest iteration, then the
// changes line. Index 3, for example, is the latest iteration number.
const int kRows[] = {res::kTextIterFirst,    res::kTextFunctionFirst,  res::kTextDerivativeFirst,
                     res::kTextIterLatest,   res::kTextFunctionLatest, res::kTextDerivativeLatest,
                     res::kTextStatusChanges};

// Each slot builds its own rig or view, so no display state passes from one test to the next.
class OutputStatusTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void IterationDisplayFollowsTheEngine() {
    StatusRig rig;
    QVERIFY(!rig.Shown(res::kGroupStatusOptimization));
    QStringList after_begin, after_rows, after_kind6;
    bool shown_during = false;
    rig.body = [&] {
      BeginIterationDisplay(100, "name");
      rig.OnGui([&] {
        shown_during = rig.Shown(res::kGroupStatusOptimization) && rig.Shown(res::kTextIterFirst);
        for (int id : kRows) after_begin << rig.Text(id);
        after_begin << rig.Text(res::kTextStatusIterations);
      });
      // Kind 3 carries the function value and kind 4 the derivative; iteration 1 fills the first
      // row and 7 the latest. So 0.0123456 appears as 1.235e-02, and the last two numbers of kind
      // 4 become F= and b=. Kind 1 gives trial 3 and step 0.25.
      SendIterationRecord(3, 1, "BFGS", 12.5, 0, 0);
      SendIterationRecord(3, 7, "BFGS", 0.0123456, 0, 0);
      SendIterationRecord(4, 1, "BFGS", -2.5, 0, 0);
      SendIterationRecord(4, 7, "BFGS", 1.5e-7, 1e-9, 2.25e-5);
      SendIterationRecord(1, 3, "LS", 0.25, 0, 0);
      rig.OnGui([&] {
        for (int id : kRows) after_rows << rig.Text(id);
        after_rows << rig.Text(res::kTextStatusTrial) << rig.Text(res::kTextStatusStep);
      });
      // The 99s differ from everything on display, so a record wrongly written to either row would
      // show.
      SendIterationRecord(6, 1, "FE", 99, 99, 99);
      SendIterationRecord(5, 7, "FE", 99, 99, 99);
      rig.OnGui([&] {
        for (int id : kRows) after_kind6 << rig.Text(id);
        after_kind6 << rig.Text(res::kTextStatusTrial) << rig.Text(res::kTextStatusStep);
      });
      EndIterationDisplay();
    };
    QCOMPARE(rig.bridge.RunCommandsAndWait("MAXIMIZE$"), 0);
    QVERIFY(shown_during);
    // BEGIN empties the table and shows the header.
    QCOMPARE(after_begin, QStringList({"", "", "", "", "", "", "", "name, max=100"}));
    QCOMPARE(after_rows, QStringList({"1", "1.250e+01", "-2.500e+00", "7", "1.235e-02", "1.500e-07",
                                      "F=1.000e-09 b=2.250e-05", "3", "2.5000e-01"}));
    // Kinds 5 and 6 change nothing.
    QCOMPARE(after_kind6, after_rows);
    // The display is hidden again by now, which is why shown_during had to be taken inside the
    // run.
    QVERIFY(!rig.Shown(res::kGroupStatusOptimization));
    QVERIFY(!rig.Shown(res::kTextIterFirst));
  }

  void ProgressStatusAndTraceFollowTheEngine() {
    StatusRig rig;
    QProgressBar* bar = rig.view().status_page().progress();
    QVERIFY(!rig.Shown(res::kProgressStatus));
    int maximum = 0, value = 0, position = 0;
    QString command;
    bool shown = false;
    rig.body = [&] {
      SetStatusText("REGRESS");
      StartProgressBar(100000);
      // A 16-bit count would have wrapped to 4465 here. The odd last step also separates the two
      // results: the position reaches 70001 while the bar still stands at its last redraw, 70000.
      for (int i = 0; i < 70001; ++i) StepProgressBar();
      rig.OnGui([&] {
        command = rig.Text(res::kTextStatusCommand);
        maximum = bar->maximum();
        value = bar->value();
        position = rig.view().progress_position();
        shown = rig.Shown(res::kProgressStatus);
      });
      HideProgressBar();
      WriteTraceText("READ;FILE=a.csv$");
      WriteTraceText("REGRESS;Lhs=y;Rhs=one,x$");
    };
    QCOMPARE(rig.bridge.RunCommandsAndWait("REGRESS$"), 0);
    QCOMPARE(maximum, 100000);
    // The bar is redrawn every hundredth step of a range of 100,000.
    QCOMPARE(position, 70001);
    QCOMPARE(value, 70000);
    QVERIFY(shown);
    QVERIFY(!rig.Shown(res::kProgressStatus));
    QCOMPARE(command, QString("REGRESS"));
    QCOMPARE(rig.view().GetTraceText(), QString("READ;FILE=a.csv$\nREGRESS;Lhs=y;Rhs=one,x$\n"));
    // Steps past the end leave the bar full.
    rig.view().OnProgressStart(3);
    // Five steps against a range of 3: the counted position stops at 3 as well, not just the bar.
    for (int i = 0; i < 5; ++i) rig.view().OnProgressStep();
    QCOMPARE(bar->value(), 3);
    QCOMPARE(rig.view().progress_position(), 3);
    // The trace shows its newest line.
    QVERIFY(rig.view().trace_page().trace()->textCursor().atEnd());
  }

  void TabIsRestoredAndKept() {
    AppSettings settings;
    // Set before the view is built, because the constructor picks the tab from it.
    settings.output_Window_Tab = 1;
    COutputStatusView2 view(settings);
    view.resize(600, 120);
    view.show();
    QCOMPARE(view.tab_control().GetCurSel(), 1);
    QCOMPARE(view.tab_control().tab_bar()->tabText(0), QString("Status"));
    QCOMPARE(view.tab_control().tab_bar()->tabText(1), QString("Trace"));
    // The tab control is never less than 115 pixels from the top to its bottom edge.
    view.resize(600, 60);
    // QRect::bottom() is one less than top plus height, hence the + 1.
    QCOMPARE(view.tab_control().geometry().bottom() + 1, 115);
    view.resize(600, 200);
    // A margin of 5 on every side: 600 - 10 = 590 wide and 200 - 10 = 190 high.
    QCOMPARE(view.tab_control().geometry(), QRect(5, 5, 590, 190));
    view.tab_control().SelectPage(0);
    // Returns the current index and also writes it to the settings, replacing the 1 set above.
    QCOMPARE(view.StoreCurrentTab(), 0);
    QCOMPARE(settings.output_Window_Tab, 0);
    settings.output_Window_Tab = 7;  // out of range: the first page
    COutputStatusView2 other(settings);
    QCOMPARE(other.tab_control().GetCurSel(), 0);
  }

  void SelectAllAndClearActOnTheFocusedTrace() {
    StatusRig rig;
    COutputStatusView2& view = rig.view();
    // The trace has text from the start, so Select All is refused next because of the tab and not
    // for want of content.
    view.OnTraceLines({"one$", "two$"});
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditSelectAll));  // the Status tab is shown
    view.tab_control().SelectPage(1);
    QPlainTextEdit* trace = view.trace_page().trace();
    trace->setFocus();
    // Focus may arrive only through the event loop, so this polls instead of checking once.
    QTRY_VERIFY(trace->hasFocus());
    QVERIFY(view.IsCommandEnabled(res::kCommandEditSelectAll));
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditClear));  // nothing selected
    view.OnCommand(res::kCommandEditSelectAll);
    QVERIFY(view.IsCommandEnabled(res::kCommandEditClear));
    view.OnCommand(res::kCommandEditClear);
    QVERIFY(view.GetTraceText().isEmpty());
    // The trace still has the focus, but an empty one offers nothing to select.
    QVERIFY(!view.IsCommandEnabled(res::kCommandEditSelectAll));
  }
};

TBK_GUI_TEST(OutputStatusTest);

}  // namespace TBK_TEST_FILE
#include "output_status_test.moc"
