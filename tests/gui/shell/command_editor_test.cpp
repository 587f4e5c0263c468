// The command editor with the real engine: command files read with CR LF line ends and saved
// back, Run of the current line (cut to 255 characters) or the selection, keypad Enter, Run's
// enabling and texts, Run Multiple Times, the folder a run starts in, Insert File Path and its
// refused paths, Insert Text File, and the toolbar's name list.
// Before Qt's headers: a field of the engine's procedure records is named like a Qt keyword.
#include "fsrc/core/command_reader.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "gui/shell/bridge/command_text.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/project/project_document.h"
#include "res/command_builder_dialogs.h"
#include "res/commands.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

double Scalar(const char* name) {
  double value = 0;
  int missing = 0;
  GetScalarByName(EngineName(QString(name).toUpper().toStdString()), value, missing);
  return missing != 0 ? -1.0 : value;
}

// The application with the real engine, its boxes and file dialogs answered by the test.
struct EditorApp {
  CMainApp app;
  ScriptedBoxes engine_boxes;
  QStringList boxes;
  QStringList files;  // the next files the open dialog returns
  int run_times = 0;

  EditorApp() {
    app.show_not_available = [this](const QString& text) { boxes << text; };
    app.InitInstance({}, false);
    // The project opened at start-up is closed (the tests open one where they need it), and
    // a project is closed without a question.
    app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
    app.projects().CloseDocument();
    app.bridge().SetBoxes(&engine_boxes);
    app.bridge().SetShowErrorMessages(true);
    EditorServices& s = app.editors()->services();
    s.show_box = [this](const QString& text) { boxes << text; };
    s.ask_open_file = [this](const QString&, const QString&) {
      return files.isEmpty() ? QString() : files.takeFirst();
    };
    s.ask_run_times = [this] { return run_times; };
    s.ask_save = [](const QString&) { return QMessageBox::No; };
    s.show_output_window = [] {};
    app.bridge().RunCommandsAndWait("RESET$");
  }
  ~EditorApp() { app.frame()->client()->closeAllSubWindows(); }

  CEditorWnd* Open(const QString& path = {}) {
    auto* document = static_cast<CEditorDocument*>(app.editors()->OpenDocumentFile(path, true));
    return document != nullptr ? dynamic_cast<CEditorWnd*>(document->parent()) : nullptr;
  }
  // A project open through the project template (saved by the engine first).
  void OpenProject(const QString& folder) {
    const QString path = folder + "/p.tpj";
    app.bridge().RunCommandsAndWait("SAVE;FILE=" + path.toStdString() + "$");
    QVERIFY(app.OpenDocumentFile(path));
  }
  void WaitForRuns() { QTRY_VERIFY(!app.bridge().IsRunActive()); }
};

// The caret on line n (1-based), nothing selected.
void PutCaretOnLine(CEditorView& view, int n) {
  QTextCursor c(view.document()->findBlockByNumber(n - 1));
  view.setTextCursor(c);
}

class CommandEditorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    PrepareGuiTestEnvironment();
    QVERIFY(folder_.isValid());
  }
  void init() {
    OpenApplicationSettings()->clear();
    QDir::setCurrent(folder_.path());
  }

  void LineEndsBecomeCrLf_data();
  void LineEndsBecomeCrLf();
  void FilesOpenAndSaveWithCrLf();
  void RunIsEnabledWithProjectIdleAndText();
  void RunTakesTheLineCutOrTheSelection();
  void AnErrorBringsTheOutputWindowForward();
  void KeypadEnterRunsMainEnterBreaksTheLine();
  void RunMultipleTimesRunsEachPass();
  void RunTimesDialogTakesOneTo9999_data();
  void RunTimesDialogTakesOneTo9999();
  void RunStartsInTheDocumentsFolder();
  void InsertFilePathQuotesOrRefuses();
  void InsertTextFileNormalisesLineEnds();
  void NameListOffersTheEnginesNamesInOrder();

 private:
  QTemporaryDir folder_;
};

void CommandEditorTest::LineEndsBecomeCrLf_data() {
  QTest::addColumn<QByteArray>("in");
  QTest::addColumn<QByteArray>("out");
  QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
  QTest::newRow("CR") << QByteArray("a\rb\r") << QByteArray("a\r\nb\r\n");
  QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb");
  QTest::newRow("CR LF stays") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
  QTest::newRow("Ctrl+Z dropped") << QByteArray("a\r\nb\x1a") << QByteArray("a\r\nb");
  QTest::newRow("Ctrl+Z inside a CR LF") << QByteArray("a\r\x1a\nb") << QByteArray("a\r\nb");
  QTest::newRow("LF CR") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
  QTest::newRow("CR CR CR LF") << QByteArray("\r\r\r\n") << QByteArray("\r\n\r\n");
  QTest::newRow("empty") << QByteArray() << QByteArray();
}

void CommandEditorTest::LineEndsBecomeCrLf() {
  QFETCH(QByteArray, in);
  QFETCH(QByteArray, out);
  QCOMPARE(CEditorDocument::NormalizeLineEnds(in), out);
}

void CommandEditorTest::FilesOpenAndSaveWithCrLf() {
  EditorApp e;
  const QString path = WriteFile(folder_.path() + "/mixed.tbk",
                                 "CALC;a=1$\nCALC;b=2$\rCALC;c=3$\r\r\n"
                                 "CALC;d=4$\x1a");
  // File > Open of a .tbk opens the command editor, titled by the file; opening it again
  // activates the same window.
  QVERIFY(e.app.OpenDocumentFile(path));
  auto* frame = dynamic_cast<CEditorWnd*>(e.app.frame()->client()->activeSubWindow());
  QVERIFY(frame != nullptr);
  QCOMPARE(frame->windowTitle(), QString("mixed.tbk"));
  QCOMPARE(frame->view().blockCount(), 4);
  QCOMPARE(frame->view().document()->findBlockByNumber(3).text(), QString("CALC;d=4$"));
  QVERIFY(e.app.OpenDocumentFile(path));
  QCOMPARE(e.app.frame()->client()->subWindowList().size(), qsizetype(2));  // with the output
  QCOMPARE(e.app.recent_files().value(0), QFileInfo(path).absoluteFilePath());

  // A change marks the title; saving writes CR LF line ends only and clears the mark.
  frame->view().moveCursor(QTextCursor::End);
  frame->view().insertPlainText("\nCALC;e=5$");
  QCOMPARE(frame->windowTitle(), QString("mixed.tbk *"));
  QVERIFY(frame->document().DoFileSave());
  QCOMPARE(frame->windowTitle(), QString("mixed.tbk"));
  QCOMPARE(ReadFile(path),
           QByteArray("CALC;a=1$\r\nCALC;b=2$\r\nCALC;c=3$\r\nCALC;d=4$\r\nCALC;e=5$"));

  // A new document is untitled; a file that cannot be read opens nothing and says why.
  CEditorDocument::RestartNumbering();
  CEditorWnd* untitled = e.Open();
  QCOMPARE(untitled->windowTitle(), QString("Untitled 1"));
  QVERIFY(untitled->document().GetPathName().isEmpty());
  QVERIFY(e.app.editors()->OpenDocumentFile(folder_.path() + "/none.tbk", true) == nullptr);
  QCOMPARE(e.boxes.size(), qsizetype(1));
  QVERIFY(e.boxes[0].startsWith("Cannot open the file"));
}

void CommandEditorTest::RunIsEnabledWithProjectIdleAndText() {
  EditorApp e;
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  QAction* run = e.app.frame()->commands().Action(res::kCommandRun);
  auto update = [&] { e.app.frame()->UpdateCommands(); };

  // No project: disabled, text or not.
  view.setPlainText("CALC;r=1$");
  update();
  QVERIFY(!run->isEnabled());
  e.OpenProject(folder_.path());
  e.app.frame()->client()->setActiveSubWindow(frame);
  update();
  QVERIFY(run->isEnabled());
  QCOMPARE(run->text(), QString("&Run Line\tCtrl+R"));
  QCOMPARE(e.app.frame()->commands().Action(res::kCommandRunMultipleTimes)->text(),
           QString("Run Line &Multiple Times..."));
  view.selectAll();
  update();
  QCOMPARE(run->text(), QString("&Run Selection\tCtrl+R"));
  QCOMPARE(view.CreatePopupMenu()->actions().value(0)->text(), QString("&Run Selection\tCtrl+R"));
  // Insert Command, enabled with the project, puts the wizard's command at the caret on one
  // line.
  QAction* insert = e.app.frame()->commands().Action(res::kCommandInsertCommand);
  QVERIFY(insert->isEnabled());
  QVERIFY(frame->toolbar()
              ->findChild<QPushButton*>(QString::number(res::kCommandInsertCommand))
              ->isEnabled());
  view.setPlainText("ab");
  view.moveCursor(QTextCursor::End);
  AnswerModalDialog([](QWidget* w) {
    auto* wizard = dynamic_cast<CCommandBuilderDlg*>(w);
    if (wizard == nullptr) return false;
    wizard->catalogue()
        .findChild<QListWidget*>(QString::number(res::kListWizardCategories))
        ->setCurrentRow(1);  // Environment: STOP alone
    wizard->finish_button()->click();
    return true;
  });
  insert->trigger();
  QCOMPARE(view.toPlainText(), QString("abSTOP"));
  AnswerModalDialog([](QWidget* w) {
    static_cast<QDialog*>(w)->reject();
    return true;
  });
  QTest::keyClick(&view, Qt::Key_Insert);
  QCOMPARE(view.toPlainText(), QString("abSTOP"));
  view.selectAll();
  update();

  // Busy: while the engine's error box is up, Run and Run Multiple Times are disabled.
  bool checked = false;
  e.engine_boxes.on_box = [&] {
    update();
    QVERIFY(e.app.bridge().IsBusy());
    QVERIFY(!view.IsCommandEnabled(res::kCommandRun));
    QVERIFY(!view.IsCommandEnabled(res::kCommandRunMultipleTimes));
    QVERIFY(!view.IsCommandEnabled(res::kCommandInsertCommand));
    QVERIFY(!run->isEnabled());
    checked = true;
  };
  view.setPlainText("CALC;list;zzq(1)$");
  QVERIFY(view.RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QVERIFY(checked);
  e.engine_boxes.on_box = nullptr;

  // An empty text: disabled.
  view.clear();
  update();
  QVERIFY(!run->isEnabled());
  QVERIFY(!view.RunCommand(res::kCommandRun));
}

void CommandEditorTest::RunTakesTheLineCutOrTheSelection() {
  EditorApp e;
  e.OpenProject(folder_.path());
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  // Line 2 is 300 characters; its command error shows while the engine holds the text, whose
  // first line ends after 255 characters.
  const QString long_line = QString("CALC;list;zzq(1)$").leftJustified(300, ' ');
  view.setPlainText("CALC;s1=1$\n" + long_line + "\nCALC;s3=3$");
  PutCaretOnLine(view, 2);
  QCOMPARE(view.TextToRun(), long_line.left(255));
  std::vector<int> line_ends;
  e.engine_boxes.on_box = [&] { line_ends = e.app.bridge().LineEnds(); };
  QVERIFY(view.RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QVERIFY(!line_ends.empty());
  QCOMPARE(line_ends[0], 255);
  QCOMPARE(e.engine_boxes.shown.size(), std::size_t{1});
  QCOMPARE(Scalar("s1"), -1.0);

  // A selection across lines runs whole, one command per line.
  QTextCursor c(view.document()->findBlockByNumber(0));
  c.setPosition(view.document()->findBlockByNumber(2).position() + 10, QTextCursor::KeepAnchor);
  view.setTextCursor(c);
  QCOMPARE(view.TextToRun(), "CALC;s1=1$\r\n" + long_line + "\r\nCALC;s3=3$");
  QVERIFY(view.RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QCOMPARE(Scalar("s1"), 1.0);
  QCOMPARE(Scalar("s3"), 3.0);
}

// With "Bring output window to front" off, a run from the editor leaves the output window
// where it is, unless a command fails: then the output window comes forward to show the error.
void CommandEditorTest::AnErrorBringsTheOutputWindowForward() {
  EditorApp e;
  e.app.settings().select_Output_Window = 0;
  e.app.bridge().SetShowErrorMessages(false);  // no error box either
  e.OpenProject(folder_.path());
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  QMdiSubWindow& output = e.app.frame()->output_document()->frame();
  output.hide();
  QMdiArea& area = *e.app.frame()->client();
  area.setActiveSubWindow(frame);
  view.setPlainText("CALC;ok=1$");
  QVERIFY(view.RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QCOMPARE(Scalar("ok"), 1.0);
  QVERIFY(output.isHidden());
  QCOMPARE(area.currentSubWindow(), frame);
  view.setPlainText("CALC;list;zzq(1)$\nCALC;list;zzq(2)$");
  view.selectAll();
  QVERIFY(view.RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QVERIFY(!output.isHidden());
  QCOMPARE(area.currentSubWindow(), &output);
  QVERIFY(e.engine_boxes.shown.empty());
}

void CommandEditorTest::KeypadEnterRunsMainEnterBreaksTheLine() {
  EditorApp e;
  e.OpenProject(folder_.path());
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  view.setPlainText("CALC;ke=7$");
  view.moveCursor(QTextCursor::End);
  QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
  e.WaitForRuns();
  QCOMPARE(Scalar("ke"), 7.0);
  QCOMPARE(view.toPlainText(), QString("CALC;ke=7$"));

  view.setPlainText("CALC;km=8$");
  view.moveCursor(QTextCursor::End);
  QTest::keyClick(&view, Qt::Key_Return);
  e.WaitForRuns();
  QCOMPARE(view.toPlainText(), QString("CALC;km=8$\n"));
  QCOMPARE(Scalar("km"), -1.0);
}

void CommandEditorTest::RunMultipleTimesRunsEachPass() {
  EditorApp e;
  e.OpenProject(folder_.path());
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  e.app.bridge().RunCommandsAndWait("CALC;k=0$");
  view.setPlainText("CALC;k=k+1$");
  e.run_times = 3;
  QVERIFY(view.RunCommand(res::kCommandRunMultipleTimes));
  e.WaitForRuns();
  QCOMPARE(Scalar("k"), 3.0);
  // Cancelled: nothing runs.
  e.run_times = 0;
  QVERIFY(view.RunCommand(res::kCommandRunMultipleTimes));
  e.WaitForRuns();
  QCOMPARE(Scalar("k"), 3.0);
}

void CommandEditorTest::RunTimesDialogTakesOneTo9999_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("0") << "0" << false;
  QTest::newRow("1") << "1" << true;
  QTest::newRow("9999") << "9999" << true;
  QTest::newRow("10000") << "10000" << false;
  QTest::newRow("empty") << "" << false;
}

void CommandEditorTest::RunTimesDialogTakesOneTo9999() {
  QFETCH(QString, typed);
  QFETCH(bool, accepted);
  CRunTimesDlg dialog;
  QStringList shown;
  dialog.show_box = [&](const QString& text) { shown << text; };
  QCOMPARE(dialog.windowTitle(), QString("Run commands"));
  dialog.findChild<QLineEdit*>(QString::number(res::kEditRunTimes))->setText(typed);
  dialog.accept();
  QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
  if (accepted) {
    QCOMPARE(dialog.count(), typed.toInt());
  } else {
    QCOMPARE(shown, QStringList{"Please enter an integer between 1 and 9999."});
  }
}

void CommandEditorTest::RunStartsInTheDocumentsFolder() {
  EditorApp e;
  e.OpenProject(folder_.path());
  QDir(folder_.path()).mkpath("commands");
  const QString own = folder_.path() + "/commands";
  // The file a relative READ names lies beside the command file.
  QFile::copy(QString(TBK_SOURCE_DIR) + "/examples/mtcars.csv", own + "/cars.csv");
  const QString path = WriteFile(own + "/run.tbk", "READ;FILE=cars.csv$\r\n");
  const QString elsewhere = folder_.path();

  QDir::setCurrent(elsewhere);
  CEditorDocument::RestartNumbering();
  CEditorWnd* untitled = e.Open();
  untitled->view().setPlainText("CALC;u=1$");
  QVERIFY(untitled->view().RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QCOMPARE(QDir::currentPath(), QDir(elsewhere).canonicalPath());

  CEditorWnd* titled = e.Open(path);
  PutCaretOnLine(titled->view(), 1);
  QVERIFY(titled->view().RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QCOMPARE(QDir::currentPath(), QDir(own).canonicalPath());
  QCOMPARE(DataAreaShape.VariableCount, 11);

  // The untitled document now runs in the folder the titled one left.
  QVERIFY(untitled->view().RunCommand(res::kCommandRun));
  e.WaitForRuns();
  QCOMPARE(QDir::currentPath(), QDir(own).canonicalPath());
}

void CommandEditorTest::InsertFilePathQuotesOrRefuses() {
  EditorApp e;
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  view.setPlainText("READ;FILE=$");
  QTextCursor c = view.textCursor();
  c.setPosition(10);
  view.setTextCursor(c);
  const QString data = WriteFile(folder_.path() + "/data.csv", "x\n1\n");
  e.files << data;
  QVERIFY(view.RunCommand(res::kCommandInsertFilePath));
  const QString quoted = '"' + QFileInfo(data).absoluteFilePath() + '"';
  QCOMPARE(view.toPlainText(), "READ;FILE=" + quoted + "$");
  QCOMPARE(e.app.bridge().GetCurrentDataPath(), quoted);

  // '$', '"' or ';' in the path: a box, nothing inserted, nothing written.
  const std::vector<QString> refused = {folder_.path() + "/a$b.csv", folder_.path() + "/a\"b.csv",
                                        folder_.path() + "/a;b.csv"};
  for (const QString& path : refused) {
    e.boxes.clear();
    e.files << path;
    QVERIFY(view.RunCommand(res::kCommandInsertFilePath));
    QCOMPARE(e.boxes, QStringList{PathRefusedText(QFileInfo(path).absoluteFilePath())});
  }
  QCOMPARE(view.toPlainText(), "READ;FILE=" + quoted + "$");
  QCOMPARE(e.app.bridge().GetCurrentDataPath(), quoted);

  // While a run is busy the text goes in but the engine's record is left alone.
  e.OpenProject(folder_.path());
  e.app.frame()->client()->setActiveSubWindow(frame);
  const QString other = WriteFile(folder_.path() + "/other.csv", "x\n2\n");
  e.engine_boxes.on_box = [&] {
    e.files << other;
    view.moveCursor(QTextCursor::End);
    view.RunCommand(res::kCommandInsertFilePath);
  };
  e.app.bridge().RunCommands("CALC;list;zzq(1)$", nullptr, true, 1);
  e.WaitForRuns();
  QVERIFY(view.toPlainText().endsWith("$" + QuotedPath(QFileInfo(other).absoluteFilePath())));
  QCOMPARE(e.app.bridge().GetCurrentDataPath(), quoted);
}

void CommandEditorTest::InsertTextFileNormalisesLineEnds() {
  EditorApp e;
  CEditorWnd* frame = e.Open();
  CEditorView& view = frame->view();
  view.setPlainText("AB");
  QTextCursor c = view.textCursor();
  c.setPosition(1);
  c.setPosition(2, QTextCursor::KeepAnchor);
  view.setTextCursor(c);
  e.files << WriteFile(folder_.path() + "/part.txt", "x\ry\n\x1a");
  QVERIFY(view.RunCommand(res::kCommandInsertTextFile));
  QCOMPARE(view.toPlainText(), QString("Ax\ny\n"));
  e.files << folder_.path() + "/missing.txt";
  QVERIFY(view.RunCommand(res::kCommandInsertTextFile));
  QCOMPARE(e.boxes.size(), qsizetype(1));
  QCOMPARE(view.toPlainText(), QString("Ax\ny\n"));
}

void CommandEditorTest::NameListOffersTheEnginesNamesInOrder() {
  EditorApp e;
  const std::string data = std::string(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
  QCOMPARE(e.app.bridge().RunCommandsAndWait("READ;FILE=" + data +
                                             "$\r\nMATRIX;xm=[1,2]$\r\nCALC;sc=2$\r\n"
                                             "PROC=pp$\r\nCALC;list;1$\r\nENDPROC\r\n"),
           0);
  CEditorWnd* frame = e.Open();
  frame->view().setPlainText("REGRESS;Lhs=");
  frame->view().moveCursor(QTextCursor::End);
  frame->FillNameList();
  QStringList names;
  for (int i = 0; i < frame->name_list()->count(); ++i) names << frame->name_list()->itemText(i);
  QStringList expected = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                          "QSEC", "VS",  "AM",   "GEAR", "CARB"};
  QCOMPARE(names.mid(0, 11), expected);
  // The matrices without the reserved slot, then the scalars (the result scalars first), then
  // the procedures.
  const qsizetype xm = names.indexOf("XM");
  const qsizetype sc = names.indexOf("SC");
  QCOMPARE(names.mid(11, 3), (QStringList{"B", "VARB", "SIGMA"}));
  QCOMPARE(xm, qsizetype(14));
  QVERIFY(sc > xm);
  QCOMPARE(names.last(), QString("PP"));
  QCOMPARE(names.size(), qsizetype(11 + (MatrixTable.count - 1) + ScalarTable.count + 1));

  // A chosen name replaces the selection; the list's choice is cleared.
  frame->name_list()->setCurrentIndex(static_cast<int>(names.indexOf("MPG")));
  frame->InsertChosenName();
  QCOMPARE(frame->view().toPlainText(), QString("REGRESS;Lhs=MPG"));
  QCOMPARE(frame->name_list()->currentIndex(), -1);

  // Without the toolbar option the editor has no name list.
  e.app.settings().show_Toolbar = 0;
  QVERIFY(e.Open()->name_list() == nullptr);
}

TBK_GUI_TEST(CommandEditorTest);

}  // namespace TBK_TEST_FILE
#include "command_editor_test.moc"
