// The engine's own dialogs in the desktop application: built from their definitions, shown by
// the GUI thread in engine order between the lines and questions around them, and the real
// ROWS command asking through them.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/bridge/engine_dialogs.h"
#include "res/dialogs.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Each test builds its own bridge and dialog module and sets module.answer, the callback that
// plays the user: it receives the open dialog and returns the id of the button that closes it.
class EngineDialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void LinesQuestionAndDialogArriveInOrder();
  // Qt Test runs DefinitionsBuildTheDialogs() once for each row added here.
  void DefinitionsBuildTheDialogs_data();
  void DefinitionsBuildTheDialogs();
  void RowsAsksThroughTheDialog();
};

// The command loop is a small script: 10000 lines, a question, its answer, a dialog and the
// dialog's result. The callbacks note how many lines the document holds when their window comes
// up, so a window shown too early or too late gives a wrong count: 10000 at the question, 10001 at
// the dialog, 10002 lines at the end.
void EngineDialogsTest::LinesQuestionAndDialogArriveInOrder() {
  RecordingDocument document;
  ScriptedBoxes boxes;
  CEngineBridge bridge;
  QWidget* parent = nullptr;
  CEngineDialogModule module(bridge, parent);
  bridge.SetOutputDocument(&document);
  bridge.SetBoxes(&boxes);
  constexpr int kLines = 10000;
  bridge.SetCommandLoop([] {
    for (int i = 1; i <= kLines; ++i) WriteOutputText("line " + std::to_string(i), 0);
    char answer = 0;
    AskYesNo("Go on?", answer);
    WriteOutputText(answer == 'Y' ? "yes" : "no", 0);
    EngineDialog dialog(res::kDialogObservationCount);
    // Padded on the left like a right-aligned number; the edit has to show plain 100.
    dialog.SetText(res::kEditObservationCount, "     100");
    const int closed_by = dialog.RunModal();
    WriteOutputText(std::to_string(closed_by) + " " + dialog.Text(res::kEditObservationCount), 0);
    std::remove(CommandFileName.c_str());
  });
  // -1 cannot be a line count, so a callback that never ran fails the comparisons below.
  int lines_at_question = -1;
  int lines_at_dialog = -1;
  QString shown_value;
  boxes.answers = {true};
  boxes.on_box = [&] { lines_at_question = static_cast<int>(document.lines.size()); };
  module.answer = [&](QDialog& dialog) {
    lines_at_dialog = static_cast<int>(document.lines.size());
    // The controls carry their numeric id as object name, which is how the tests find them.
    auto* edit = dialog.findChild<QLineEdit*>(QString::number(res::kEditObservationCount));
    shown_value = edit->text();
    edit->setText("50");
    return res::kButtonObservationCountOk;
  };
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // A zero timer fires whenever the event loop has nothing else to do, so its ticks show that the
  // loop kept turning.
  timer.start(0);
  bridge.RunCommands("X$", nullptr, true, 1);
  QTRY_VERIFY_WITH_TIMEOUT(!bridge.IsRunActive(), 20000);
  QCOMPARE(lines_at_question, kLines);
  QCOMPARE(lines_at_dialog, kLines + 1);
  QCOMPARE(shown_value, QString("100"));
  QCOMPARE(document.lines.size(), std::size_t{kLines + 2});
  QCOMPARE(document.lines[kLines - 1].text, std::string("line 10000"));
  QCOMPARE(document.lines[kLines].text, std::string("yes"));
  // First the id of the closing button, as the callback returned it, then the 50 typed over the
  // 100.
  QCOMPARE(document.lines.back().text, std::string("1573 50"));
  QVERIFY(ticks > 0);  // the windows answered input during the run
}

void EngineDialogsTest::DefinitionsBuildTheDialogs_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("edit");
  // The OK button needs a column because ROWS has a button id of its own, while the other two
  // dialogs use kIdOk.
  QTest::addColumn<int>("ok");
  QTest::newRow("CELL") << res::kDialogDataAreaCells << "Number of Cells in Data Area"
                        << res::kEditDataAreaCells << res::kIdOk;
  QTest::newRow("ROWS") << res::kDialogObservationCount << "Set Number of Observations in Data Set"
                        << res::kEditObservationCount << res::kButtonObservationCountOk;
  QTest::newRow("EXECUTE;Query") << res::kDialogProcedureScalar << "Run Procedure Again"
                                 << res::kEditProcedureScalarValue << res::kIdOk;
}

void EngineDialogsTest::DefinitionsBuildTheDialogs() {
  QFETCH(int, id);
  QFETCH(QString, title);
  QFETCH(int, edit);
  QFETCH(int, ok);
  CEngineBridge bridge;
  QWidget* parent = nullptr;
  CEngineDialogModule module(bridge, parent);
  QString seen_title;
  bool has_ok = false;
  module.answer = [&](QDialog& dialog) {
    seen_title = dialog.windowTitle();
    has_ok = dialog.findChild<QWidget*>(QString::number(ok)) != nullptr;
    return 2;  // Cancel
  };
  QCOMPARE(module.InitializeDialog(id), 0);
  QCOMPARE(module.InitializeDialog(id), 1);  // one dialog at a time
  // Blanks around the text do not survive the round trip.
  module.SetControlText(edit, "  7  ");
  QCOMPARE(module.ControlText(edit), std::string("7"));
  QCOMPARE(module.RunDialogModal(), 2);
  QCOMPARE(seen_title, title);
  QVERIFY(has_ok);
  // Released first, so that the 1 from the next call comes from the unknown id and not from a
  // dialog still held.
  module.ReleaseDialog();
  QCOMPARE(module.InitializeDialog(999), 1);  // no such dialog: nothing to release
}

void EngineDialogsTest::RowsAsksThroughTheDialog() {
  RecordingDocument document;
  ScriptedBoxes boxes;
  CEngineBridge bridge;
  QWidget* parent = nullptr;
  CEngineDialogModule module(bridge, parent);
  bridge.SetOutputDocument(&document);
  bridge.SetBoxes(&boxes);
  bridge.InitEngine(100000);
  module.answer = [](QDialog& dialog) {
    dialog.findChild<QLineEdit*>(QString::number(res::kEditObservationCount))->setText("500");
    return res::kButtonObservationCountOk;
  };
  // Drops what the engine wrote while starting, so that the search below sees the output of ROWS
  // alone.
  document.lines.clear();
  QCOMPARE(bridge.RunCommandsAndWait("ROWS$"), 0);
  bool shaped = false;
  for (const OutputLine& line : document.lines)
    shaped = shaped || line.text.find("Data matrix will have      500 rows") != std::string::npos;
  QVERIFY2(shaped, document.lines.empty() ? "no output" : document.lines.back().text.c_str());
}

TBK_GUI_TEST(EngineDialogsTest);

}  // namespace TBK_TEST_FILE
#include "engine_dialogs_test.moc"
