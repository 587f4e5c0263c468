// Procedures over the real engine: the PROC and EXEC texts the dialogs compose, New Procedure's
// list and its engine errors, Edit parameters, the Run Procedure dialog's values, question and
// options, the procedure window (its text and bar, saving on close, refusing while busy, an
// engine error keeping the edits), the commands' enabling and the tree's Run, and a procedure
// run from the dialog writing what tarbek-run writes for the same procedure.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "gui/shell/editors/procedure_dialogs.h"
#include "gui/shell/editors/procedure_window.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/project/project_view.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The real engine behind the application, its output recorded and its boxes scripted.
struct ProcedureApp {
  CMainApp app;
  RecordingDocument output;
  ScriptedBoxes boxes;

  ProcedureApp() {
    app.InitInstance({}, false);
    app.frame()->show();
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetOutputDocument(&output);
  }
  ~ProcedureApp() {
    app.bridge().RequestStop();
    QTRY_VERIFY(!app.bridge().IsRunActive());
    app.bridge().SetOutputDocument(nullptr);
  }
  CEngineBridge& bridge() { return app.bridge(); }
  int Run(const QString& text) { return bridge().RunCommandsAndWait(text.toStdString()); }
  // The commands the engine echoed since line `from` of the output.
  QStringList Echoed(std::size_t from = 0) const {
    QStringList commands;
    for (std::size_t i = from; i < output.lines.size(); ++i) {
      const QString text = QString::fromStdString(output.lines[i].text).trimmed();
      if (text.startsWith("|->")) commands << text.mid(3).trimmed();
    }
    return commands;
  }
  // The text of the output lines since line `from`.
  QStringList Lines(std::size_t from = 0) const {
    QStringList lines;
    for (std::size_t i = from; i < output.lines.size(); ++i)
      lines << QString::fromStdString(output.lines[i].text).trimmed();
    return lines;
  }
  CProcedureWnd* Window(const QString& name) {
    for (QMdiSubWindow* sub : app.frame()->client()->subWindowList())
      if (auto* w = dynamic_cast<CProcedureWnd*>(sub);
          w != nullptr && w->document().GetProcedureName().compare(name, Qt::CaseInsensitive) == 0)
        return w;
    return nullptr;
  }
  QString StoredText(const QString& name) {
    return bridge().GetProcedureText(bridge().FindProcedure(name));
  }
  bool Enabled(int id) {
    app.frame()->UpdateCommands();
    return app.frame()->commands().Action(id)->isEnabled();
  }
};

// Sets the Run Procedure dialog's values, rows in order, and its options.
void SetRunValues(CRunProcedureDlg& dialog, const QStringList& values, int repetitions, bool query,
                  bool show_output) {
  CRunProcedureParametersPage& page = dialog.parameters();
  for (int row = 0; row < values.size(); ++row) {
    page.list()->setCurrentItem(page.list()->topLevelItem(row));
    page.value_edit()->setText(values[row]);
  }
  CRunProcedureOptionsPage& options = dialog.options();
  DialogControl<QLineEdit>(options, res::kEditRunRepetitions)
      ->setText(QString::number(repetitions));
  DialogControl<QCheckBox>(options, res::kCheckRunQuery)->setChecked(query);
  DialogControl<QCheckBox>(options, res::kCheckRunShowOutput)->setChecked(show_output);
}

// Types text into the label editor of item (opened when it is not) and presses Enter.
void EditLabel(QTreeWidget* list, QTreeWidgetItem* item, const QString& text) {
  const QModelIndex index = list->indexFromItem(item, 0);
  if (list->indexWidget(index) == nullptr) list->editItem(item, 0);
  auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(index));
  QVERIFY(editor != nullptr);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  // The edit ends after the key (and the dialog stays).
  QTRY_VERIFY(list->indexWidget(index) == nullptr);
  QVERIFY(list->window()->isVisible());
}

// Fills New Procedure (shown): a name, and parameters added and renamed in place.
void FillNewProcedure(CProcedureDlg& dialog, const QString& name, const QStringList& parameters) {
  dialog.name_edit()->setText(name);
  for (const QString& p : parameters) {
    dialog.OnAdd();
    QTreeWidget* list = dialog.list();
    EditLabel(list, list->topLevelItem(list->topLevelItemCount() - 1), p);
  }
}

class ProcedureTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() { OpenApplicationSettings()->clear(); }

  void ComposedTexts_data();
  void ComposedTexts();
  void NewProcedureList();
  void NewProcedureStaysOpenOnEngineError();
  void EmptyValuesAreAskedFor();
  void RunDialogChoosesAndResets();
  void QueryAsksAfterEachRepetition();
  void ProcedureWindowShowsInsertsAndSaves();
  void EditParameters();
  void ClosingRefusedOrKeptOpen();
  void CommandsAndTree();
  void SameOutputAsTheRunner();
};

void ProcedureTest::ComposedTexts_data() {
  QTest::addColumn<QStringList>("parameters");
  QTest::addColumn<bool>("run");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<int>("repetitions");
  QTest::addColumn<bool>("query");
  QTest::addColumn<bool>("show_output");
  QTest::addColumn<QString>("text");
  QTest::newRow("new, no parameters")
      << QStringList() << false << QStringList() << 1 << false << true << "PROC = p$\r\nENDPROC$";
  QTest::newRow("new, two parameters") << QStringList{"a", "b"} << false << QStringList() << 1
                                       << false << true << "PROC = p(a,b)$\r\nENDPROC$";
  QTest::newRow("run three times, query, silent")
      << QStringList{"a", "b"} << true << QStringList{"1", "2"} << 3 << true << false
      << "EXEC;PROC=P(1,2);N=3;Query;Silent$";
  QTest::newRow("one repetition: no count, no query")
      << QStringList{"a", "b"} << true << QStringList{"1", "2"} << 1 << true << true
      << "EXEC;PROC=P(1,2)$";
  QTest::newRow("no parameters") << QStringList() << true << QStringList() << 1 << false << true
                                 << "EXEC;PROC=P$";
  QTest::newRow("two repetitions without query") << QStringList{"x"} << true << QStringList{"z"}
                                                 << 2 << false << true << "EXEC;PROC=P(z);N=2$";
}

void ProcedureTest::ComposedTexts() {
  QFETCH(QStringList, parameters);
  QFETCH(bool, run);
  QFETCH(QStringList, values);
  QFETCH(int, repetitions);
  QFETCH(bool, query);
  QFETCH(bool, show_output);
  QFETCH(QString, text);
  ProcedureApp f;
  CProcedureDlg define(f.bridge(), nullptr);
  define.show();
  FillNewProcedure(define, "p", parameters);
  if (!run) QCOMPARE(define.CommandText(), text);
  // The definition runs and the engine holds the procedure with its parameters.
  define.accept();
  QCOMPARE(define.result(), int(QDialog::Accepted));
  const int p = f.bridge().FindProcedure("p");
  QVERIFY(p > 0);
  QCOMPARE(f.bridge().GetProcedureParameterCount(p), int(parameters.size()));
  if (!run) return;
  CRunProcedureDlg dialog(f.bridge(), "P", false, nullptr);
  SetRunValues(dialog, values, repetitions, query, show_output);
  QString composed;
  QVERIFY(dialog.ComposeCommand(composed));
  QCOMPARE(composed, text);
}

void ProcedureTest::NewProcedureList() {
  ProcedureApp f;
  CProcedureDlg dialog(f.bridge(), nullptr);
  dialog.show();
  QPushButton* ok = DialogControl<QPushButton>(dialog, res::kIdOk);
  QVERIFY(!ok->isEnabled());
  // Added items are "Unnamed" and their labels are edited at once; the 16th Add is ignored.
  for (int i = 0; i < 16; ++i) dialog.OnAdd();
  QCOMPARE(dialog.list()->topLevelItemCount(), 15);
  QCOMPARE(DialogControl<QLabel>(dialog, res::kTextParameterCount)->text(), QString("15"));
  QVERIFY(dialog.list()->indexWidget(
              dialog.list()->indexFromItem(dialog.list()->topLevelItem(14), 0)) != nullptr);
  // A label emptied in place keeps "Unnamed"; a new text replaces it (at most 8 characters).
  QTreeWidgetItem* first = dialog.list()->topLevelItem(0);
  EditLabel(dialog.list(), dialog.list()->topLevelItem(14), "");
  QCOMPARE(dialog.list()->topLevelItem(14)->text(0), QString("Unnamed"));
  EditLabel(dialog.list(), first, "alpha");
  QCOMPARE(first->text(0), QString("alpha"));
  // Escape leaves the label as it was, and the dialog open.
  dialog.list()->editItem(first, 0);
  auto* editor =
      qobject_cast<QLineEdit*>(dialog.list()->indexWidget(dialog.list()->indexFromItem(first, 0)));
  QVERIFY(editor != nullptr);
  editor->setText("zz");
  QTest::keyClick(editor, Qt::Key_Escape);
  QTRY_VERIFY(dialog.list()->indexWidget(dialog.list()->indexFromItem(first, 0)) == nullptr);
  QCOMPARE(first->text(0), QString("alpha"));
  QVERIFY(dialog.isVisible());
  // Remove takes the selected items.
  dialog.list()->clearSelection();
  for (int i = 1; i < 15; ++i) dialog.list()->topLevelItem(i)->setSelected(true);
  DialogControl<QPushButton>(dialog, res::kButtonRemoveParameter)->click();
  QCOMPARE(dialog.Parameters(), QStringList{"alpha"});
  QCOMPARE(DialogControl<QLabel>(dialog, res::kTextParameterCount)->text(), QString("1"));
  // The name: at most 8 characters, none that would split the command; OK needs one.
  QTest::keyClicks(dialog.name_edit(), "a b;c$d(e)f,ghijk");
  QCOMPARE(dialog.name(), QString("abcdefgh"));
  QVERIFY(ok->isEnabled());
  dialog.name_edit()->clear();
  QVERIFY(!ok->isEnabled());
  const std::size_t before = f.output.lines.size();
  dialog.accept();
  QVERIFY(dialog.isVisible());
  QCOMPARE(f.output.lines.size(), before);
}

void ProcedureTest::NewProcedureStaysOpenOnEngineError() {
  ProcedureApp f;
  CProcedureDlg dialog(f.bridge(), nullptr);
  dialog.show();
  FillNewProcedure(dialog, "1bad", {"a"});
  dialog.accept();
  // The engine refused the name: the dialog stays with the input as typed.
  QVERIFY(dialog.isVisible());
  QVERIFY(!f.boxes.shown.empty());
  QCOMPARE(dialog.name(), QString("1bad"));
  QCOMPARE(dialog.Parameters(), QStringList{"a"});
  QCOMPARE(f.bridge().FindProcedure("1bad"), -1);
  // Mended, it closes.
  dialog.name_edit()->setText("good");
  dialog.accept();
  QVERIFY(!dialog.isVisible());
  QVERIFY(f.bridge().FindProcedure("GOOD") > 0);
}

void ProcedureTest::EmptyValuesAreAskedFor() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = p(a,b,c)$\r\nCALC;LIST;3$\r\nENDPROC$"), 0);
  CRunProcedureDlg dialog(f.bridge(), "P", false, nullptr);
  QStringList asked;
  bool answer = false;
  dialog.ask_yes_no = [&](const QString& text) {
    asked << text;
    return answer;
  };
  dialog.show();
  SetRunValues(dialog, {"", "x", ""}, 1, false, true);
  const std::size_t before = f.output.lines.size();
  dialog.accept();
  QCOMPARE(asked, QStringList{"You did not specify 2 of the procedure's parameters.\nDo you wish "
                              "to run the procedure anyway?"});
  QVERIFY(dialog.isVisible());
  QCOMPARE(f.output.lines.size(), before);
  // Yes runs with the empty items between the commas.
  answer = true;
  dialog.accept();
  QVERIFY(!dialog.isVisible());
  QTRY_VERIFY(!f.bridge().IsRunActive());
  QCOMPARE(f.Echoed(before), QStringList{"EXEC;PROC=P(,x,)$"});
}

void ProcedureTest::RunDialogChoosesAndResets() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = first(a,b)$\r\nENDPROC$\r\nPROC = second(c)$\r\nENDPROC$"), 0);
  // The combo lists the engine's procedures; the name passed is chosen exactly, none when the
  // engine does not hold it, the first when empty.
  {
    CRunProcedureDlg dialog(f.bridge(), "SECOND", false, nullptr);
    QCOMPARE(dialog.procedures()->count(), 2);
    QCOMPARE(dialog.procedures()->currentText(), QString("SECOND"));
    QCOMPARE(dialog.parameters().list()->topLevelItem(0)->text(0), QString("C"));
  }
  {
    CRunProcedureDlg dialog(f.bridge(), "third", false, nullptr);
    QCOMPARE(dialog.procedures()->currentIndex(), -1);
    QCOMPARE(dialog.parameters().list()->topLevelItemCount(), 0);
    QVERIFY(!dialog.parameters().value_edit()->isEnabled());
  }
  CRunProcedureDlg dialog(f.bridge(), "", false, nullptr);
  QCOMPARE(dialog.procedures()->currentText(), QString("FIRST"));
  CRunProcedureParametersPage& page = dialog.parameters();
  QCOMPARE(DialogControl<QLabel>(page, res::kTextParameterCount)->text(), QString("2"));
  QCOMPARE(dialog.tabs()->tab_bar()->tabText(0), QString("Parameters"));
  QCOMPARE(dialog.tabs()->tab_bar()->tabText(1), QString("Options"));
  // A value typed for the second row, then another procedure: its first row is current and
  // the edit empty, so nothing typed before lands in its rows.
  page.list()->setCurrentItem(page.list()->topLevelItem(1));
  page.value_edit()->setText("7");
  QCOMPARE(page.Values(), (QStringList{"", "7"}));
  dialog.procedures()->setCurrentIndex(1);
  QCOMPARE(page.current_row(), 0);
  QVERIFY(page.value_edit()->text().isEmpty());
  page.value_edit()->setText("9");
  int missing = -1;
  QCOMPARE(page.GetParameterText(missing), QString("(9)"));
  QCOMPARE(missing, 0);
  // Clicking back to a row shows its value.
  dialog.procedures()->setCurrentIndex(0);
  page.value_edit()->setText("u");
  page.list()->setCurrentItem(page.list()->topLevelItem(1));
  QVERIFY(page.value_edit()->text().isEmpty());
  page.list()->setCurrentItem(page.list()->topLevelItem(0));
  QCOMPARE(page.value_edit()->text(), QString("u"));
  // Repetitions out of 1..32767 are refused with the range message; the dialog stays.
  QStringList boxes;
  dialog.options().show_box = [&](const QString& text) { boxes << text; };
  dialog.show();
  for (const char* bad : {"0", "32768", ""}) {
    DialogControl<QLineEdit>(dialog.options(), res::kEditRunRepetitions)->setText(bad);
    dialog.accept();
    QVERIFY(dialog.isVisible());
  }
  QCOMPARE(boxes, QStringList(3, "Please enter an integer between 1 and 32767."));
  QCOMPARE(dialog.tabs()->GetCurSel(), 1);
  // Show output starts as the opposite of the engine's output switch.
  f.bridge().SetOutputSuppressed(1);
  CRunProcedureDlg silent(f.bridge(), "", false, nullptr);
  QVERIFY(!DialogControl<QCheckBox>(silent.options(), res::kCheckRunShowOutput)->isChecked());
  f.bridge().SetOutputSuppressed(0);
}

void ProcedureTest::QueryAsksAfterEachRepetition() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = p(a)$\r\nCALC;LIST;a*10$\r\nENDPROC$"), 0);
  f.app.settings().select_Output_Window = 1;
  f.boxes.answers = {true, false};
  const std::size_t before = f.output.lines.size();
  AnswerModalDialog([&](QWidget* w) {
    auto* dialog = dynamic_cast<CRunProcedureDlg*>(w);
    if (dialog == nullptr) return false;
    SetRunValues(*dialog, {"4"}, 3, true, true);
    dialog->accept();
    return true;
  });
  f.app.frame()->commands().Action(res::kCommandRunProcedure)->trigger();
  QTRY_VERIFY(!f.bridge().IsRunActive());
  // Asked after each run until No: two runs of the three.
  int questions = 0;
  for (const ShownBox& box : f.boxes.shown)
    if (box.text == "?Do you want to run the procedure again?") ++questions;
  QCOMPARE(questions, 2);
  QCOMPARE(f.Echoed(before), QStringList{"EXEC;PROC=P(4);N=3;Query$"});
  QCOMPARE(f.Lines(before).count("[CALC] *Result*=       40.0000000"), 2);
  // The option brought the output window forward.
  QVERIFY(!f.app.frame()->output_document()->frame().isHidden());
}

void ProcedureTest::ProcedureWindowShowsInsertsAndSaves() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = show(a,b)$\r\ncalc;list;a$\r\ncalc;list;b$\r\nENDPROC$"), 0);
  // Opened from the tree: the body with CR LF line ends, the bar's parameters.
  CProjectView& tree = *f.app.projects().frame()->view();
  tree.OpenItem(tree.FindItem(kCodeProcedureItems + 1), true);
  CProcedureWnd* window = f.Window("SHOW");
  QVERIFY(window != nullptr);
  QCOMPARE(window->windowTitle(), QString("Procedure: SHOW"));
  QCOMPARE(window->document().Text(), f.StoredText("SHOW"));
  QCOMPARE(window->document().Text(), QString("CALC;LIST;A$\r\nCALC;LIST;B$\r\n"));
  QCOMPARE(window->parameter_line()->text(), QString("Parameters: A, B"));
  QCOMPARE(window->parameter_list()->count(), 2);
  QCOMPARE(window->parameter_list()->currentIndex(), -1);
  // Save is disabled while the window is active; a second request brings the same window.
  QVERIFY(!f.Enabled(res::kCommandFileSave));
  f.app.frame()->OpenProcedureWindow("show");
  QCOMPARE(f.app.frame()->client()->activeSubWindow(), window);
  QCOMPARE(f.app.frame()->client()->subWindowList().count(static_cast<QMdiSubWindow*>(window)), 1);
  // Choosing B in the bar inserts "B" at the caret and clears the choice.
  CProcedureView& view = window->view();
  QTextCursor c = view.textCursor();
  c.movePosition(QTextCursor::End);
  view.setTextCursor(c);
  view.insertPlainText("CALC;LIST;");
  window->parameter_list()->setCurrentIndex(1);
  QCOMPARE(window->parameter_list()->currentIndex(), -1);
  view.insertPlainText("*2$");
  QCOMPARE(window->document().Text(), QString("CALC;LIST;A$\r\nCALC;LIST;B$\r\nCALC;LIST;B*2$"));
  QCOMPARE(window->windowTitle(), QString("Procedure: SHOW *"));
  // Closing the changed window replaces the stored procedure.
  const std::size_t before = f.output.lines.size();
  QVERIFY(window->close());
  QVERIFY(f.Window("SHOW") == nullptr);
  QCOMPARE(f.Echoed(before).first(), QString("PROC = SHOW(A,B)$"));
  QCOMPARE(f.StoredText("SHOW"), QString("CALC;LIST;A$\r\nCALC;LIST;B$\r\nCALC;LIST;B*2$\r\n"));
  QCOMPARE(f.bridge().GetProcedureParameterCount(f.bridge().FindProcedure("SHOW")), 2);
  // An unchanged window closes without a command.
  f.app.frame()->OpenProcedureWindow("SHOW");
  window = f.Window("SHOW");
  QVERIFY(window != nullptr);
  const std::size_t lines = f.output.lines.size();
  QVERIFY(window->close());
  QCOMPARE(f.output.lines.size(), lines);
  // A name the engine does not hold opens nothing.
  f.app.frame()->OpenProcedureWindow("none");
  QVERIFY(f.Window("none") == nullptr);
}

void ProcedureTest::EditParameters() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = p(a,b)$\r\nCALC;LIST;a$\r\nENDPROC$"), 0);
  f.app.frame()->OpenProcedureWindow("P");
  CProcedureWnd* window = f.Window("P");
  QVERIFY(window != nullptr);
  // The dialog: "Edit parameters", the name read-only, the window's names listed.
  bool accept = false;
  QStringList listed;
  window->exec_params_dialog = [&](CProcedureParamsDlg& dialog) {
    dialog.show();
    if (dialog.windowTitle() != "Edit parameters" || !dialog.name_edit()->isReadOnly() ||
        dialog.name() != "P")
      return int(QDialog::Rejected);
    listed = dialog.Parameters();
    dialog.list()->clearSelection();
    dialog.list()->topLevelItem(0)->setSelected(true);
    dialog.OnRemove();
    FillNewProcedure(dialog, "P", {"c"});
    if (!accept) {
      dialog.reject();
      return dialog.result();
    }
    dialog.accept();
    return dialog.result();
  };
  DialogControl<QPushButton>(*window->bar(), res::kButtonEditParameters)->click();
  QCOMPARE(listed, (QStringList{"A", "B"}));
  // Cancel: the window's parameters as they were, not modified.
  QCOMPARE(window->document().parameters(), (QStringList{"A", "B"}));
  QVERIFY(!window->document().IsModified());
  accept = true;
  DialogControl<QPushButton>(*window->bar(), res::kButtonEditParameters)->click();
  QCOMPARE(window->document().parameters(), (QStringList{"B", "c"}));
  QVERIFY(window->document().IsModified());
  QCOMPARE(window->parameter_line()->text(), QString("Parameters: B, c"));
  // The new list reaches the engine with the definition when the window closes.
  QVERIFY(window->close());
  const int p = f.bridge().FindProcedure("P");
  QCOMPARE(f.bridge().GetProcedureParameterCount(p), 2);
  QCOMPARE(f.bridge().GetProcedureParameterName(2, p), QString("C"));
  // Without parameters the bar says so and the definition has no list.
  QCOMPARE(f.Run("PROC = q$\r\nENDPROC$"), 0);
  f.app.frame()->OpenProcedureWindow("Q");
  QCOMPARE(f.Window("Q")->parameter_line()->text(), QString("Parameters: None"));
  QVERIFY(f.Window("Q")->document().DefinitionText().startsWith("PROC = Q$\r\n"));
}

void ProcedureTest::ClosingRefusedOrKeptOpen() {
  ProcedureApp f;
  QCOMPARE(f.Run("PROC = p(a)$\r\nCALC;LIST;a$\r\nENDPROC$"), 0);
  f.app.frame()->OpenProcedureWindow("P");
  CProcedureWnd* window = f.Window("P");
  QStringList refused;
  window->document().show_box = [&](const QString& text) { refused << text; };
  window->view().appendPlainText("CALC;LIST;a+1$");
  // While a run waits on its question, the changed window may not close.
  bool closed_while_busy = true;
  f.boxes.on_box = [&] {
    if (f.bridge().IsBusy()) closed_while_busy = window->close();
  };
  QCOMPARE(f.bridge().RunCommands("EXEC;PROC=P(1);N=2;Query$", nullptr, true, 1), 0);
  QTRY_VERIFY(!f.bridge().IsRunActive());
  f.boxes.on_box = nullptr;
  QVERIFY(!closed_while_busy);
  QCOMPARE(refused, QStringList{"Can not save procedure while running commands!"});
  QVERIFY(window->document().IsModified());
  // A body the engine rejects (over 200 commands): the window stays open and changed, the
  // engine's message in the output.
  QString body;
  for (int i = 0; i < 201; ++i) body += "CALC;LIST;1$\n";
  window->view().setPlainText(body);
  const std::size_t before = f.output.lines.size();
  QVERIFY(!window->close());
  QVERIFY(f.Window("P") == window);
  QVERIFY(window->document().IsModified());
  QVERIFY(window->windowTitle().endsWith(" *"));
  QVERIFY(f.Lines(before).join("\n").contains("Error"));
  // Mended, it closes.
  window->view().setPlainText("CALC;LIST;a*3$");
  QVERIFY(window->close());
  QCOMPARE(f.StoredText("P"), QString("CALC;LIST;A*3$\r\n"));
  // Closing the project closes a changed window without its definition.
  f.app.frame()->OpenProcedureWindow("P");
  window = f.Window("P");
  window->view().appendPlainText("CALC;LIST;99$");
  const std::size_t lines = f.output.lines.size();
  f.app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
  QVERIFY(f.app.projects().CloseDocument());
  QTRY_VERIFY(f.Window("P") == nullptr);
  QVERIFY(!f.Echoed(lines).join("\n").contains("PROC"));
}

void ProcedureTest::CommandsAndTree() {
  ProcedureApp f;
  // New Procedure needs an open project and no run; Run Procedure a stored procedure too.
  QVERIFY(f.Enabled(res::kCommandNewProcedure));
  QVERIFY(!f.Enabled(res::kCommandRunProcedure));
  // New Procedure defines the procedure and opens its window.
  AnswerModalDialog([&](QWidget* w) {
    auto* dialog = dynamic_cast<CProcedureDlg*>(w);
    if (dialog == nullptr) return false;
    FillNewProcedure(*dialog, "made", {"x"});
    dialog->accept();
    return true;
  });
  f.app.frame()->commands().Action(res::kCommandNewProcedure)->trigger();
  CProcedureWnd* window = f.Window("MADE");
  QVERIFY(window != nullptr);
  QCOMPARE(window->parameter_line()->text(), QString("Parameters: X"));
  QVERIFY(!window->document().IsModified());
  QVERIFY(f.Enabled(res::kCommandRunProcedure));
  // Run Procedure from the procedure window chooses its procedure, from the tree's Run the
  // selected one.
  QCOMPARE(f.Run("PROC = other$\r\nENDPROC$"), 0);
  f.app.frame()->client()->setActiveSubWindow(window);
  QString chosen;
  auto take_choice = [&] {
    AnswerModalDialog([&](QWidget* w) {
      auto* dialog = dynamic_cast<CRunProcedureDlg*>(w);
      if (dialog == nullptr) return false;
      chosen = dialog->procedures()->currentText();
      dialog->reject();
      return true;
    });
  };
  take_choice();
  f.app.frame()->commands().Action(res::kCommandRunProcedure)->trigger();
  QCOMPARE(chosen, QString("MADE"));
  CProjectView& tree = *f.app.projects().frame()->view();
  tree.Select(tree.FindItem(kCodeProcedureItems + 2));
  std::unique_ptr<QMenu> menu(tree.CreateContextMenu(tree.Selected(), nullptr));
  QCOMPARE(menu->actions()[0]->text(), QString("Run"));
  QVERIFY(menu->actions()[0]->isEnabled());
  take_choice();
  menu->actions()[0]->trigger();
  QCOMPARE(chosen, QString("OTHER"));
  // The Procedures folder's New Procedure is the main frame's.
  tree.Select(tree.FindItem(kCodeProcedures));
  std::unique_ptr<QMenu> folder(tree.CreateContextMenu(tree.Selected(), nullptr));
  QVERIFY(folder->actions()[1]->isEnabled());
  bool offered = false;
  AnswerModalDialog([&](QWidget* w) {
    auto* dialog = dynamic_cast<CProcedureDlg*>(w);
    if (dialog == nullptr) return false;
    offered = true;
    dialog->reject();
    return true;
  });
  folder->actions()[1]->trigger();
  QVERIFY(offered);
  // Without a project neither command is enabled.
  f.app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
  QVERIFY(f.app.projects().CloseDocument());
  QVERIFY(!f.Enabled(res::kCommandNewProcedure));
  QVERIFY(!f.Enabled(res::kCommandRunProcedure));
}

void ProcedureTest::SameOutputAsTheRunner() {
  const QString data =
      "READ;NOBS=6;NVAR=2;NAMES=x,y$\r\n1 2.1\r\n2 3.9\r\n3 6.2\r\n4 7.8\r\n5 10.1\r\n6 12.2\r\n";
  const QString procedure =
      "PROC = fit(dep,ind)$\r\nREGRESS;Lhs=dep;Rhs=one,ind$\r\nCALC;LIST;b(2)*2$\r\nENDPROC$\r\n";
  // tarbek-run on a command file with EXECUTE written by hand.
  const QString dir = QDir::tempPath();
  const QString file = dir + "/same_output.tbk";
  {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write((data + procedure + "EXECUTE;Proc=fit(y,x);N=2$\r\n").toLatin1());
  }
  QProcess runner;
  runner.setWorkingDirectory(dir);
  runner.start(TBK_RUN_PATH, {file});
  QVERIFY(runner.waitForFinished(60000));
  QStringList expected = QString::fromLatin1(runner.readAllStandardOutput()).split('\n');
  for (QString& line : expected) line = line.trimmed();
  const qsizetype at = expected.indexOf("|-> EXECUTE;Proc=fit(y,x);N=2$");
  QVERIFY(at >= 0);
  expected = expected.mid(at + 1);
  while (!expected.isEmpty() && expected.last().isEmpty()) expected.removeLast();
  // The same procedure run by the dialog.
  ProcedureApp f;
  QCOMPARE(f.Run(data + procedure), 0);
  CRunProcedureDlg dialog(f.bridge(), "FIT", false, nullptr);
  SetRunValues(dialog, {"y", "x"}, 2, false, true);
  dialog.show();
  const std::size_t before = f.output.lines.size();
  dialog.accept();
  QTRY_VERIFY(!f.bridge().IsRunActive());
  QStringList shown = f.Lines(before);
  QCOMPARE(shown.first(), QString("|-> EXEC;PROC=FIT(y,x);N=2$"));
  shown.removeFirst();
  while (!shown.isEmpty() && shown.last().isEmpty()) shown.removeLast();
  QVERIFY(shown.size() > 10);
  // The two runs were a moment apart.
  for (QStringList* lines : {&shown, &expected})
    for (QString& line : *lines)
      if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
  QCOMPARE(shown, expected);
}

TBK_GUI_TEST(ProcedureTest);

}  // namespace TBK_TEST_FILE
#include "procedure_test.moc"
