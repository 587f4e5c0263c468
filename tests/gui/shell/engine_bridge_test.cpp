// The desktop engine bridge: the command file, line ends and run status, passes and their
// notifications, stop and pause, the error flag, the order of output across the threads, and
// the same runs through the real engine. Each case runs threaded and in the direct mode.
#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "fsrc/core/records/optimizer_settings.h"
#include "gui/shell/bridge/engine_bridge.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in for the engine's command loop: records the command file of each pass, runs the
// test's body and deletes the file, as the engine does at STOP.
struct FakeLoop {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  std::function<void(int pass)> body;
  void operator()() {
    paths.push_back(CommandFileName);
    texts.push_back(ReadWhole(CommandFileName));
    if (body) body(static_cast<int>(texts.size()));
    std::remove(CommandFileName.c_str());
  }
};

// One bridge with scripted receivers.
struct Rig {
  RecordingDocument document;
  CountingFrame frame;
  ScriptedBoxes boxes;
  FakeLoop loop;
  CEngineBridge bridge;
  explicit Rig(bool threads, bool fake = true) {
    bridge.SetOutputDocument(&document);
    bridge.SetNotifications(&frame);
    bridge.SetBoxes(&boxes);
    bridge.SetThreadsUsed(threads);
    if (fake) bridge.SetCommandLoop([this] { loop(); });
  }
  void WaitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!bridge.IsRunActive(), 20000); }
};

class EngineBridgeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() { StopFlag = 0; }

  void CommandFileAndRunStatus_data();
  void CommandFileAndRunStatus();
  void PassesAndStop_data() { Modes(); }
  void PassesAndStop();
  void StopWhilePaused();
  void ErrorFlag_data() { Modes(); }
  void ErrorFlag();
  void BusyRunsNothing_data() { Modes(); }
  void BusyRunsNothing();
  void OutputKeepsEngineOrder_data() { Modes(); }
  void OutputKeepsEngineOrder();
  void StatusCallbacksReachOnlyTheOutputDocument();
  void RunPositionFollowsTheText();
  void FileDialogCancelled();
  void RealEngine_data() { Modes(); }
  void RealEngine();
  // Last: the application's quit request ends every event loop of the process.
  void QuitDuringSynchronousWaitStopsTheRun();

 private:
  static void Modes() {
    QTest::addColumn<bool>("threads");
    QTest::newRow("threaded") << true;
    QTest::newRow("direct") << false;
  }
};

void EngineBridgeTest::CommandFileAndRunStatus_data() {
  QTest::addColumn<bool>("threads");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QList<int>>("ends");
  QTest::addColumn<QString>("status");
  const QString reset = "RESET\r\nSTOP\n";
  const QString empty = "\r\nSTOP\n";
  const QString two = "A$\r\nB$\r\nSTOP\n";
  for (bool threads : {true, false}) {
    const char* mode = threads ? "threaded" : "direct";
    QTest::addRow("RESET %s", mode)
        << threads << "RESET" << reset << QList<int>{5, 10} << "Running: Line 1/2";
    QTest::addRow("empty %s", mode)
        << threads << "" << empty << QList<int>{0, 5} << "Running: Line 1/2";
    QTest::addRow("two lines %s", mode)
        << threads << "A$\r\nB$" << two << QList<int>{2, 6, 11} << "Running: Line 1/3";
  }
}

void EngineBridgeTest::CommandFileAndRunStatus() {
  QFETCH(bool, threads);
  QFETCH(QString, text);
  QFETCH(QString, file);
  QFETCH(QList<int>, ends);
  QFETCH(QString, status);
  Rig rig(threads);
  // The run status as the status pane reads it, from the GUI thread, while the engine waits
  // for a box.
  std::vector<int> seen_ends;
  std::string seen_status;
  rig.boxes.on_box = [&] {
    seen_ends = rig.bridge.LineEnds();
    seen_status = rig.bridge.RunProgressText();
  };
  rig.loop.body = [](int) { ShowInfoMessage("look"); };
  QCOMPARE(rig.bridge.RunProgressText(), std::string("Idle"));
  QCOMPARE(rig.bridge.RunCommands(text.toStdString(), nullptr, true, 1), 0);
  rig.WaitForEnd();
  QCOMPARE(rig.loop.texts.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(rig.loop.texts[0]), file);
  QCOMPARE(QString::fromStdString(rig.loop.paths[0]).section('/', -1).left(3), QString("tbk"));
  QCOMPARE(QList<int>(seen_ends.begin(), seen_ends.end()), ends);
  QCOMPARE(QString::fromStdString(seen_status), status);
  QCOMPARE(rig.bridge.RunProgressText(), std::string("Idle"));
  QVERIFY(rig.bridge.LineEnds().empty());
}

void EngineBridgeTest::PassesAndStop() {
  QFETCH(bool, threads);
  {  // three passes, each on a fresh command file
    Rig rig(threads);
    QCOMPARE(rig.bridge.RunCommands("X$", nullptr, true, 3), 0);
    rig.WaitForEnd();
    QCOMPARE(rig.loop.texts.size(), std::size_t{3});
    QVERIFY(rig.loop.paths[0] != rig.loop.paths[1] && rig.loop.paths[1] != rig.loop.paths[2]);
    QCOMPARE(rig.frame.run_done, 3);
    QCOMPARE(rig.frame.all_done, 1);
    QCOMPARE(rig.frame.started, std::vector<bool>{threads});  // the animation: async only
  }
  {  // a stop in the first of three passes ends the run after it
    Rig rig(threads);
    rig.loop.body = [](int pass) {
      if (pass == 1) ShowInfoMessage("stop me");
    };
    rig.boxes.on_box = [&] { rig.bridge.RequestStop(); };
    rig.bridge.RunCommands("X$", nullptr, true, 3);
    rig.WaitForEnd();
    QCOMPARE(rig.loop.texts.size(), std::size_t{1});
    QCOMPARE(rig.frame.run_done, 1);
    QCOMPARE(rig.frame.all_done, 1);
    QCOMPARE(StopFlag.load(), 0);
    QCOMPARE(rig.document.status.back(), std::string());  // the status line cleared
  }
}

void EngineBridgeTest::StopWhilePaused() {
  Rig rig(true);
  std::atomic<int> reached{0};
  std::atomic<int> stop_seen{-1};
  rig.loop.body = [&](int) {
    ShowInfoMessage("pause now");  // the box pauses the run
    reached = 1;
    WriteOutputText("after the pause", 0);  // the worker waits here
    reached = 2;
    stop_seen = StopFlag.load();
  };
  rig.boxes.on_box = [&] { rig.bridge.SetPaused(true); };
  rig.bridge.RunCommands("X$", nullptr, true, 1);
  QTRY_COMPARE(reached.load(), 1);
  QTest::qWait(100);
  QCOMPARE(reached.load(), 1);
  QVERIFY(rig.bridge.IsPaused());
  QCOMPARE(rig.bridge.RunProgressText(), std::string("Paused: Line 1/2"));
  rig.bridge.RequestStop();
  QVERIFY(!rig.bridge.IsPaused());
  rig.WaitForEnd();
  QCOMPARE(stop_seen.load(), 1);  // resumed with the stop already requested
  QCOMPARE(StopFlag.load(), 0);
  QCOMPARE(rig.frame.all_done, 1);
}

void EngineBridgeTest::ErrorFlag() {
  QFETCH(bool, threads);
  Rig rig(threads);
  int word = 0;
  rig.loop.body = [&word](int) {
    OptimizerSettings.iteration_word = word;
    ShowErrorMessage("Error    1: Unrecognized command.");
    OptimizerSettings.iteration_word = 0;
  };
  // An asynchronous run with show_Error_Messages off: no box.
  rig.bridge.RunCommands("X$", nullptr, true, 1);
  rig.WaitForEnd();
  QVERIFY(rig.boxes.shown.empty());
  // On: a box.
  rig.bridge.SetShowErrorMessages(true);
  rig.bridge.RunCommands("X$", nullptr, true, 1);
  rig.WaitForEnd();
  QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
  QVERIFY(rig.boxes.shown[0].kind == BoxKind::kError);
  rig.bridge.SetShowErrorMessages(false);
  // A synchronous call always shows the box and returns the flag...
  QCOMPARE(rig.bridge.RunCommandsAndWait("X$"), 1);
  QCOMPARE(rig.boxes.shown.size(), std::size_t{2});
  // ...unless the optimiser is iterating.
  word = kOptimizerIterating;
  QCOMPARE(rig.bridge.RunCommandsAndWait("X$"), 0);
  QCOMPARE(rig.boxes.shown.size(), std::size_t{3});
  rig.loop.body = nullptr;
  QCOMPARE(rig.bridge.RunCommandsAndWait("X$"), 0);
}

void EngineBridgeTest::BusyRunsNothing() {
  QFETCH(bool, threads);
  Rig rig(threads);
  int inner_run = 0;
  int inner_wait = 0;
  rig.loop.body = [&](int) { ShowInfoMessage("busy"); };
  rig.boxes.on_box = [&] {
    inner_run = rig.bridge.RunCommands("Y$", nullptr, true, 1);
    inner_wait = rig.bridge.RunCommandsAndWait("Y$");
  };
  rig.bridge.RunCommands("X$", nullptr, true, 1);
  rig.WaitForEnd();
  QCOMPARE(inner_run, kRunNotStarted);
  QCOMPARE(inner_wait, kRunNotStarted);  // a dialog waiting on it stays open
  QCOMPARE(rig.loop.texts.size(), std::size_t{1});
}

void EngineBridgeTest::OutputKeepsEngineOrder() {
  QFETCH(bool, threads);
  Rig rig(threads);
  constexpr int kLines = 10000;
  rig.loop.body = [](int) {
    StartProgressBar(kLines);
    for (int i = 1; i <= kLines; ++i) {
      WriteOutputText("line " + std::to_string(i) + "   ", i % 5);
      if (i % 1000 == 0) WriteTraceText("trace " + std::to_string(i));
      StepProgressBar();
    }
    HideProgressBar();
    char answer = 0;
    AskYesNo("Go on?", answer);
    WriteOutputText(answer == 'Y' ? "yes" : "no", 0);
  };
  int lines_at_question = -1;
  rig.boxes.answers = {true};
  rig.boxes.on_box = [&] { lines_at_question = static_cast<int>(rig.document.lines.size()); };
  // The window answers input while the lines arrive: a timer keeps firing during the run.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  rig.bridge.RunCommands("X$", nullptr, true, 1);
  rig.WaitForEnd();
  timer.stop();
  QCOMPARE(lines_at_question, kLines);  // every line queued before the question came first
  QCOMPARE(rig.document.lines.size(), std::size_t{kLines + 1});
  for (int i = 1; i <= kLines; ++i) {
    const OutputLine& line = rig.document.lines[static_cast<std::size_t>(i - 1)];
    QCOMPARE(line.text, "line " + std::to_string(i));
    QCOMPARE(line.style, i % 5);
  }
  QCOMPARE(rig.document.lines.back().text, std::string("yes"));
  QCOMPARE(rig.document.trace.size(), std::size_t{10});
  QCOMPARE(rig.document.trace.back(), std::string("trace 10000"));
  // The progress steps keep their place among the calls that wait.
  QCOMPARE(rig.document.events.size(), std::size_t{kLines + 2});
  QCOMPARE(rig.document.events.front(), "progress " + std::to_string(kLines));
  QCOMPARE(rig.document.events[kLines], std::string("step"));
  QCOMPARE(rig.document.events.back(), std::string("hide"));
  if (threads) {
    QVERIFY2(rig.document.batches < kLines / 10, "lines are delivered in batches");
    QVERIFY(ticks > 0);
  }
}

void EngineBridgeTest::StatusCallbacksReachOnlyTheOutputDocument() {
  Rig rig(true);
  RecordingDocument calculator(/*output_document=*/false);
  rig.loop.body = [](int) {
    SetStatusText("REGR");
    StartProgressBar(3);
    WriteTraceText("traced");
    WriteOutputText("result", 1);
  };
  rig.bridge.RunCommands("X$", &calculator, false, 1);
  QVERIFY(!rig.bridge.IsRunActive());  // a synchronous run has ended on return
  QCOMPARE(calculator.lines.size(), std::size_t{1});
  QCOMPARE(calculator.lines[0].text, std::string("result"));
  QVERIFY(calculator.status.empty() && calculator.events.empty() && calculator.trace.empty());
  QVERIFY(rig.document.lines.empty());
  QCOMPARE(rig.bridge.GetRunDocument(), static_cast<RunDocument*>(&calculator));
}

void EngineBridgeTest::RunPositionFollowsTheText() {
  Rig rig(true);
  std::vector<int> positions;
  std::vector<int> dones;
  rig.loop.body = [&](int) {
    auto advance = [&](int first, int last) {
      int done = -1;
      AdvanceRunPosition(first, last, done);
      positions.push_back(rig.bridge.RunPosition());
      dones.push_back(done);
    };
    advance(1, 7);    // "CALC;1$"
    advance(1, 7);    // the same span again: found no more, the position stays
    advance(10, 14);  // "LIST$"
    advance(17, 20);  // "STOP": nothing remains
  };
  rig.bridge.RunCommandsAndWait("CALC;1$\r\nLIST$");
  QCOMPARE(positions, (std::vector<int>{7, 7, 14, 20}));
  QCOMPARE(dones, (std::vector<int>{0, 0, 0, 1}));
}

void EngineBridgeTest::FileDialogCancelled() {
  Rig rig(true);
  std::string path = "unchanged";
  int chosen = -1;
  rig.loop.body = [&](int) { chosen = AskFileName("data.csv  ", path); };
  rig.bridge.RunCommandsAndWait("X$");
  QCOMPARE(chosen, 0);
  QCOMPARE(path, std::string("unchanged"));
  QCOMPARE(rig.boxes.shown.back().text, std::string("open data.csv"));
  rig.boxes.files = {"/tmp/x.csv"};
  rig.bridge.RunCommandsAndWait("X$");
  QCOMPARE(chosen, 1);
  QCOMPARE(path, std::string("/tmp/x.csv"));
}

void EngineBridgeTest::RealEngine() {
  QFETCH(bool, threads);
  Rig rig(threads, /*fake=*/false);
  rig.bridge.InitEngine(100000);
  rig.document.lines.clear();
  QCOMPARE(rig.bridge.RunCommandsAndWait("CALC;list;1+2$"), 0);
  bool found = false;
  for (const OutputLine& line : rig.document.lines)
    found = found || line.text.find("3.0") != std::string::npos;
  QVERIFY2(found, "CALC's result reaches the output document");
  QVERIFY(rig.document.lines.front().text.rfind("|-> CALC", 0) == 0);
  QCOMPARE(rig.document.lines.front().style, 4);
  // An unknown verb: the engine's error box and the flag.
  QCOMPARE(rig.bridge.RunCommandsAndWait("NOSUCHVERB$"), 1);
  QVERIFY(!rig.boxes.shown.empty());
  QVERIFY(rig.boxes.shown.back().kind == BoxKind::kError);
  QVERIFY(rig.boxes.shown.back().text.find("Unrecognized command") != std::string::npos);
  // The temporary file is the engine's and gone after the run.
  QVERIFY(!QFile::exists(QString::fromStdString(rig.bridge.CommandFilePath())));
}

void EngineBridgeTest::QuitDuringSynchronousWaitStopsTheRun() {
  Rig rig(true);
  std::atomic<int> stop_seen{-1};
  rig.loop.body = [&](int) {
    WriteOutputText("first", 0);
    // The engine keeps working until it sees the stop.
    for (int i = 0; i < 2000 && StopFlag.load() == 0; ++i) {
      WriteOutputText("working", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop_seen = StopFlag.load();
    ShowInfoMessage("winding down");  // still served while the application quits
  };
  bool quit_sent = false;
  rig.document.on_batch = [&] {
    if (!quit_sent) {
      quit_sent = true;
      QCoreApplication::exit(0);
    }
  };
  QCOMPARE(rig.bridge.RunCommandsAndWait("X$"), 0);
  QVERIFY(quit_sent);
  QVERIFY(!rig.bridge.IsRunActive());
  QCOMPARE(stop_seen.load(), 1);
  QCOMPARE(rig.boxes.shown.size(), std::size_t{1});
  QCOMPARE(rig.frame.all_done, 1);
}

TBK_GUI_TEST(EngineBridgeTest);

}  // namespace TBK_TEST_FILE
#include "engine_bridge_test.moc"
