// Projects and start-up: one project at a time (the one-project box and the save prompt),
// ".sav" files, the recent-project list, a file named on the command line, and the splash
// window's three seconds. The project window: its tree rebuilt from the engine's tables, its
// status lines, and what it opens, deletes, renames, copies and drags.
// A field of the engine's procedure records is named like a Qt keyword (the desktop tests build
// with Qt's keyword macros off).
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/imputation/imputation.h"

namespace TBK_TEST_FILE {
// Procedure p's lines as the library counts them (one slot more: the closing STOP$).
void SetProcedureLines(int p, int lines) {
  tbk::ProcedureLibrary.procedure[static_cast<std::size_t>(p)].slots = lines + 1;
}
}  // namespace TBK_TEST_FILE

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/shell/bridge/command_text.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/project/project_view.h"
#include "res/commands.h"
#include "res/menus.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString Touch(const QString& name) {
  const QString path = QDir::tempPath() + "/" + name;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  return path;
}

// The boxes of the project template answered from the test: the questions and messages are
// recorded in order.
struct ProjectBoxes {
  std::vector<QString> asked;
  bool ok_answer = true;
  SaveAnswer save_answer = SaveAnswer::kNo;

  void Install(CProjectDocTemplate& projects) {
    projects.ask_ok_cancel = [this](const QString& text) {
      asked.push_back(text);
      return ok_answer;
    };
    projects.ask_save = [this](const QString& name) {
      asked.push_back("save " + name);
      return save_answer;
    };
    projects.show_message = [this](const QString& text) { asked.push_back("message " + text); };
  }
};

// An application whose engine only records the commands it is given; a command holding
// "bad" shows an engine error. hold: a command holding "hold" runs until the stop is asked.
struct FakeEngineApp : ProjectBoxes {
  CMainApp app;
  ScriptedBoxes boxes;
  std::vector<std::string> commands;
  std::atomic<bool> stop_seen{false};

  FakeEngineApp() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetCommandLoop([this] {
      std::FILE* f = std::fopen(CommandFileName.c_str(), "rb");
      char buffer[512] = {};
      std::fread(buffer, 1, sizeof buffer - 1, f);
      std::fclose(f);
      std::string text(buffer);
      text = text.substr(0, text.find("\r\n"));
      commands.push_back(text);
      if (text.find("bad") != std::string::npos) ShowErrorMessage("Error  813: bad");
      if (text.find("hold") != std::string::npos) {
        for (int i = 0; i < 1000 && StopFlag.load() == 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop_seen = StopFlag.load() != 0;
      }
      std::remove(CommandFileName.c_str());
    });
    Install(app.projects());
  }
  // The commands after the n-th, without the RESET each new project runs.
  std::vector<std::string> CommandsSince(std::size_t n) const {
    std::vector<std::string> after;
    for (std::size_t i = n; i < commands.size(); ++i)
      if (commands[i] != "RESET") after.push_back(commands[i]);
    return after;
  }
};

std::string LoadCommand(const QString& path) {
  return "LOAD;file=\"" + path.toStdString() + "\"$";
}
std::string SaveCommand(const QString& path) {
  return "SAVE;file=\"" + path.toStdString() + "\"$";
}

QString Mtcars() {
  return QString(TBK_SOURCE_DIR) + "/examples/mtcars.csv";
}

// The names under a folder, in order.
QStringList Children(const CProjectView& view, int folder) {
  QStringList names;
  const QTreeWidgetItem* item = view.FindItem(folder);
  for (int i = 0; item != nullptr && i < item->childCount(); ++i) names << item->child(i)->text(0);
  return names;
}

const QStringList kMtcarsNames = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                                  "QSEC", "VS",  "AM",   "GEAR", "CARB"};

// An application with the real engine and mtcars read into its project.
struct MtcarsApp : ProjectBoxes {
  CMainApp app;
  ScriptedBoxes boxes;
  MtcarsApp() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    Install(app.projects());
    app.bridge().RunCommandsAndWait(("READ;FILE=" + Mtcars() + "$").toStdString());
  }
  CProjectView& view() { return *app.projects().frame()->view(); }
  CProjectWnd& window() { return *app.projects().frame(); }
};

// The engine's tables as a small fixture: two variables, a namelist, a user label list after
// the model's, an imputation equation, a procedure, a user matrix after the system ones and the
// reserved slot, and a user scalar after the result scalars. The fake engine leaves them.
void SetUpTables(CProjectView& view) {
  DataAreaShape.VariableCount = 2;
  VariableNameTable[2] = EngineName("x");
  VariableNameTable[3] = EngineName("y");
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("xs");
  LabelListTable.count = 2;
  LabelListTable.list[2].name = EngineName("labs");
  ImputationEquationTable.count = 1;
  ImputationEquationTable.equation[1].name = EngineName("impx");
  ProcedureLibrary.count = 1;
  ProcedureLibrary.procedure[1].name = EngineName("proc1");
  SetProcedureLines(1, 3);
  MatrixTable.count = 5;
  MatrixTable.name[5] = EngineName("m");
  MatrixTable.rows[5] = 2;
  MatrixTable.columns[5] = 3;
  ScalarTable.count = 16;
  ScalarTable.name[16] = EngineName("s");
  ScalarTable.value[16] = 2.5;
  view.OnUpdate();
}

void SelectCode(CProjectView& view, int code) {
  QTreeWidgetItem* item = view.FindItem(code);
  QVERIFY2(item != nullptr, qPrintable(QString::number(code)));
  view.Select(item);
}

class ProjectTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  void init() { OpenApplicationSettings()->clear(); }

  void OneProjectAtATime();
  void SaveFailuresKeepTheProjectModified();
  void ClosingWhileBusyStopsBeforeTheSaveQuestion();
  void TreeFollowsTheEngine();
  void DataLineCountsTheSampleWithinTheData();
  void DeletingByKind_data();
  void DeletingByKind();
  void RenameRunsRename();
  void StatusTexts();
  void MenusAndOpening();
  void NamesLeaveTheTree();
  void SavedProjectOpensAgain();
  void SaveIntoReadOnlyFolder();
  void SavFilesAndTheRecentList();
  void CommandLineOpensTheFile();
  void SplashStaysThreeSeconds_data();
  void SplashStaysThreeSeconds();
};

void ProjectTest::OneProjectAtATime() {
  FakeEngineApp f;
  CProjectDocTemplate& projects = f.app.projects();
  // Started without a file: a new, unmodified project in its window, named in the current
  // folder.
  QVERIFY(projects.document() != nullptr);
  QCOMPARE(projects.document()->GetTitle(), QString("Untitled Project 1"));
  QCOMPARE(projects.document()->GetPathName(),
           QDir::current().absoluteFilePath("Untitled Project 1"));
  QCOMPARE(projects.frame()->width(), kProjectFrameWidth);
  QVERIFY(projects.frame()->height() >= kProjectFrameHeight);

  const QString one = Touch("one.tpj");
  const QString two = Touch("two.tpj");
  QVERIFY(f.app.OpenDocumentFile(one));
  QCOMPARE(f.commands.back(), LoadCommand(one));
  QCOMPARE(projects.document()->GetPathName(), one);
  QVERIFY(!projects.document()->IsModified());
  QCOMPARE(projects.frame()->windowTitle(), QString("one.tpj"));
  QCOMPARE(f.app.frame()->client()->subWindowList().count(projects.frame()), 1);
  // A run marks the project modified (" *" after its title); Save All saves it.
  QVERIFY(f.app.frame()->commands().Action(res::kCommandSaveAll)->isEnabled());
  f.app.bridge().RunCommandsAndWait("CALC;1$");
  QVERIFY(projects.document()->IsModified());
  QCOMPARE(projects.frame()->windowTitle(), QString("one.tpj *"));

  // Cancel in the one-project box, then in the save prompt: the first project stays.
  f.ok_answer = false;
  QVERIFY(!projects.OpenDocumentFile(two));
  QVERIFY(projects.aborted());
  QCOMPARE(f.asked.size(), std::size_t{1});
  QVERIFY(f.asked[0].startsWith("Only one project can be open at a time."));
  f.ok_answer = true;
  f.save_answer = SaveAnswer::kCancel;
  QVERIFY(!projects.OpenDocumentFile(two));
  QCOMPARE(f.asked.back(), QString("save one.tpj"));
  QCOMPARE(projects.document()->GetPathName(), one);
  QVERIFY(projects.document()->IsModified());
  QCOMPARE(f.commands.back(), std::string("CALC;1$"));

  // Yes saves the first, then the second opens unmodified in a window of its own.
  f.save_answer = SaveAnswer::kYes;
  std::size_t n = f.commands.size();
  QVERIFY(projects.OpenDocumentFile(two));
  QCOMPARE(f.CommandsSince(n), (std::vector<std::string>{SaveCommand(one), LoadCommand(two)}));
  QCOMPARE(projects.document()->GetPathName(), two);
  QVERIFY(!projects.document()->IsModified());
  QCOMPARE(f.app.frame()->client()->subWindowList().size(), 2);  // the output window's too

  // A LOAD the engine reports an error for leaves the project open, showing what the engine
  // holds. A file that cannot be opened gets the failure box and no LOAD; a path that would
  // end the quoted path or the command is refused with its box.
  f.asked.clear();
  const QString bad = Touch("bad.tpj");
  QVERIFY(projects.OpenDocumentFile(bad));
  QVERIFY(f.asked.empty());
  QCOMPARE(projects.document()->GetPathName(), bad);
  n = f.commands.size();
  QVERIFY(!projects.OpenDocumentFile(QDir::tempPath() + "/missing.tpj"));
  QVERIFY(!projects.aborted());
  QVERIFY(projects.document() == nullptr);
  QVERIFY(projects.frame() == nullptr);
  const QString dollar = Touch("x$y.tpj");
  QVERIFY(!projects.OpenDocumentFile(dollar));
  QCOMPARE(f.asked, (std::vector<QString>{"message Failed to open document.",
                                          "message " + PathRefusedText(dollar)}));
  QVERIFY(f.CommandsSince(n).empty());
  f.app.frame()->UpdateCommands();
  QVERIFY(!f.app.frame()->commands().Action(res::kCommandSaveAll)->isEnabled());
}

void ProjectTest::SaveFailuresKeepTheProjectModified() {
  FakeEngineApp f;
  CProjectDocTemplate& projects = f.app.projects();
  const QString path = Touch("bad_save.tpj");
  QVERIFY(projects.OpenDocumentFile(path));
  f.app.bridge().RunCommandsAndWait("CALC;1$");
  QVERIFY(projects.document()->IsModified());
  // The engine's error: SAVE ran, the project stays modified and the save reports failure.
  const std::size_t n = f.commands.size();
  QVERIFY(!projects.Save());
  QCOMPARE(f.CommandsSince(n), std::vector<std::string>{SaveCommand(path)});
  QVERIFY(projects.document()->IsModified());
  QCOMPARE(f.boxes.shown.back().text, std::string("Error  813: bad"));
  // While a run is busy the save is refused with the busy message and nothing runs.
  QCOMPARE(f.app.bridge().RunCommands("hold$", nullptr, true, 1), 0);
  QVERIFY(f.app.bridge().IsBusy());
  f.asked.clear();
  QVERIFY(!projects.Save());
  QCOMPARE(f.asked, std::vector<QString>{QString("message ") + kProjectBusyText});
  f.app.bridge().RequestStop();
  QTRY_VERIFY(!f.app.bridge().IsRunActive());
  QCOMPARE(f.CommandsSince(n), (std::vector<std::string>{SaveCommand(path), "hold$"}));
}

void ProjectTest::ClosingWhileBusyStopsBeforeTheSaveQuestion() {
  FakeEngineApp f;
  CProjectDocTemplate& projects = f.app.projects();
  std::vector<QString> order;
  projects.request_stop = [&] {
    order.push_back("stop");
    f.app.OnStopRunning();  // the stopping dialog stays until the run has ended
  };
  projects.ask_save = [&](const QString&) {
    order.push_back(f.stop_seen ? "save after the stop" : "save while running");
    return SaveAnswer::kNo;
  };
  projects.document()->SetModifiedFlag(true);
  QCOMPARE(f.app.bridge().RunCommands("hold$", nullptr, true, 1), 0);
  QVERIFY(projects.frame()->close());
  QCOMPARE(order, (std::vector<QString>{"stop", "save after the stop"}));
  QVERIFY(projects.document() == nullptr);
  // Unmodified and idle: no stop and no question.
  QVERIFY(projects.NewDocument());
  order.clear();
  QVERIFY(projects.CloseDocument());
  QVERIFY(order.empty());
}

// The data line of an empty project reads no observations, though the engine's sample spans
// the whole area; a sample reaching past the data counts only its rows that hold data.
void ProjectTest::DataLineCountsTheSampleWithinTheData() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  ScriptedBoxes boxes;
  app.bridge().SetBoxes(&boxes);
  CProjectWnd& window = *app.projects().frame();
  window.UpdateDataStatus();
  QCOMPARE(window.data_status()->text(), QString("Data: U; 0 Rows: 0 Obs"));
  const std::pair<std::string, const char*> steps[] = {
      {("READ;FILE=" + Mtcars() + "$").toStdString(), "Data: U; 32 Rows: 32 Obs"},
      {"SAMPLE;1-40$", "Data: U; 32 Rows: 32 Obs"},
      {"SAMPLE;20-40$", "Data: U; 32 Rows: 13 Obs"},
      {"SAMPLE;5-10$", "Data: U; 32 Rows: 6 Obs"},
  };
  for (const auto& [command, line] : steps) {
    // A sample past the data is taken with a warning.
    QVERIFY(app.bridge().RunCommandsAndWait(command) != kRunNotStarted);
    window.UpdateDataStatus();
    QCOMPARE(window.data_status()->text(), QString(line));
  }
}

void ProjectTest::TreeFollowsTheEngine() {
  MtcarsApp m;
  CProjectView& view = m.view();
  QStringList roots;
  for (int i = 0; i < view.topLevelItemCount(); ++i) roots << view.topLevelItem(i)->text(0);
  QCOMPARE(roots, (QStringList{"Data", "Strings", "Procedures", "Output"}));
  QCOMPARE(Children(view, kCodeData),
           (QStringList{"Variables", "Namelists", "Label Lists", "Imputation Equations", "Matrices",
                        "Scalars", "Models"}));
  QCOMPARE(Children(view, kCodeOutput), (QStringList{"Tables", "Output Window"}));
  QCOMPARE(Children(view, kCodeStrings), (QStringList{"ST0", "ST1", "ST2"}));
  // After READ the variables in their order, each coded by its place; the data line.
  QCOMPARE(Children(view, kCodeVariables), kMtcarsNames);
  QTreeWidgetItem* variables = view.FindItem(kCodeVariables);
  QCOMPARE(CProjectView::CodeOf(variables->child(2)), 1003);
  QCOMPARE(m.window().data_status()->text(), QString("Data: U; 32 Rows: 32 Obs"));
  QVERIFY(m.app.projects().document()->IsModified());
  // The system matrices and the result scalars other than 5 show the system image.
  QCOMPARE(view.ImageOf(view.FindItem(3001)), ProjectImage::kSystemItem);
  QCOMPARE(view.ImageOf(view.FindItem(4001)), ProjectImage::kSystemItem);
  QCOMPARE(view.ImageOf(view.FindItem(4005)), ProjectImage::kItem);

  // A middle variable goes while the last is selected: the names below move up in the same
  // items, the last item goes and the selection moves to the folder.
  QTreeWidgetItem* third = variables->child(2);
  view.Select(variables->child(10));
  QCOMPARE(m.app.bridge().RunCommandsAndWait("DELETE;DISP$"), 0);
  QStringList names = kMtcarsNames;
  names.removeAt(2);
  QCOMPARE(Children(view, kCodeVariables), names);
  QCOMPARE(variables->child(2), third);
  QCOMPARE(third->text(0), QString("HP"));
  QCOMPARE(view.Selected(), variables);
  QCOMPARE(m.window().selection_pane()->text(), QString("Variables: 10 of 900 used"));

  // Deleting through the tree asks first; Cancel runs nothing.
  view.Select(variables->child(1));
  m.ok_answer = false;
  view.DeleteSelectedItem();
  QCOMPARE(m.asked.back(), QString("Delete variable 'CYL'?"));
  QCOMPARE(Children(view, kCodeVariables), names);
  m.ok_answer = true;
  view.DeleteSelectedItem();
  names.removeAt(1);
  QCOMPARE(Children(view, kCodeVariables), names);

  // Delete All: its question, then an empty folder; it is disabled without variables.
  view.Select(variables);
  QVERIFY(view.IsCommandEnabled(res::kCommandEditClear));
  view.DeleteSelectedItem();
  QCOMPARE(m.asked.back(), QString("Delete all variables?"));
  QCOMPARE(variables->childCount(), 0);
  QVERIFY(!view.IsCommandEnabled(res::kCommandEditClear));
  QCOMPARE(m.window().selection_pane()->text(), QString("Variables: 0 of 900 used"));
}

void ProjectTest::DeletingByKind_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("confirmation");
  QTest::addColumn<QString>("command");
  QTest::newRow("all variables") << 1000 << "Delete all variables?"
                                 << "DELETE;*$";
  QTest::newRow("variable") << 1002 << "Delete variable 'y'?"
                            << "DELETE;y$";
  QTest::newRow("namelist") << 2001 << "Delete namelist 'xs'?"
                            << "NAMELIST;DELETE xs$";
  QTest::newRow("label list") << 9002 << "Delete Label List 'labs'?"
                              << "LABELLIST;DELETE labs$";
  QTest::newRow("imputation") << 10001 << "Delete equation 'impx'?"
                              << "IMPUTE;DELETE impx$";
  QTest::newRow("procedure") << 6001 << "Delete procedure 'proc1'?"
                             << "PROC;DELETE proc1$";
  QTest::newRow("user matrix") << 3004 << "Delete matrix 'm'?"
                               << "MATRIX;DELETE m$";
  QTest::newRow("user scalar") << 4016 << "Delete scalar 's'?"
                               << "CALC;DELETE s$";
  QTest::newRow("scalar 5")
      << 4005
      << "Delete scalar '" + QString::fromStdString(std::string(ScalarTable.name[5].trimmed())) +
             "'?"
      << "CALC;DELETE " + QString::fromStdString(std::string(ScalarTable.name[5].trimmed())) + "$";
  // What cannot be deleted: the Edit Clear command is disabled and nothing is asked.
  for (int code : {3001, 3003, 4001, 4015, 5001, 7001, 8000, 2000, 1})
    QTest::newRow(qPrintable(QString("not %1").arg(code))) << code << ""
                                                           << "";
}

void ProjectTest::DeletingByKind() {
  QFETCH(int, code);
  QFETCH(QString, confirmation);
  QFETCH(QString, command);
  FakeEngineApp f;
  CProjectView& view = *f.app.projects().frame()->view();
  SetUpTables(view);
  SelectCode(view, code);
  QCOMPARE(view.IsCommandEnabled(res::kCommandEditClear), !command.isEmpty());
  const std::size_t n = f.commands.size();
  f.ok_answer = false;
  view.DeleteSelectedItem();
  QVERIFY(f.CommandsSince(n).empty());
  f.ok_answer = true;
  view.DeleteSelectedItem();
  if (command.isEmpty()) {
    QVERIFY(f.asked.empty());
    QVERIFY(f.CommandsSince(n).empty());
    return;
  }
  QCOMPARE(f.asked, (std::vector<QString>{confirmation, confirmation}));
  QCOMPARE(f.CommandsSince(n), std::vector<std::string>{command.toStdString()});
}

void ProjectTest::RenameRunsRename() {
  MtcarsApp m;
  CProjectView& view = m.view();
  QTreeWidgetItem* first = view.FindItem(1001);
  auto edit = [&](const QString& text) {
    view.Select(first);
    view.RunCommand(res::kCommandRenameItem);
    auto* editor = view.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->maxLength(), 8);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
  };
  edit("miles");
  QTRY_COMPARE(first->text(0), QString("MILES"));
  QCOMPARE(Children(view, kCodeVariables).size(), kMtcarsNames.size());
  // An empty label runs nothing and leaves the name.
  m.app.projects().document()->SetModifiedFlag(false);
  edit("");
  QTest::qWait(50);
  QVERIFY(!m.app.projects().document()->IsModified());
  QCOMPARE(first->text(0), QString("MILES"));
  // Only variables take a new label.
  view.Select(view.FindItem(kCodeVariables));
  view.RunCommand(res::kCommandRenameItem);
  QVERIFY(view.viewport()->findChild<QLineEdit*>() == nullptr ||
          !view.viewport()->findChild<QLineEdit*>()->isVisible());
  QVERIFY(!view.CanEditLabel(view.FindItem(4016 - 16 + 5)));
}

void ProjectTest::StatusTexts() {
  FakeEngineApp f;
  CProjectView& view = *f.app.projects().frame()->view();
  SetUpTables(view);
  struct Row {
    int code;
    const char* idle;
    const char* busy;
  };
  const Row rows[] = {
      {1, "Data", "Data"},
      {3, "Procedures: 1 of 10 used", "Procedures"},
      {1000, "Variables: 2 of 900 used", "Variables"},
      {1001, "Variable: x", "Variable"},
      {2000, "Namelists: 1 of 25 used", "Namelists"},
      {2001, "Namelist: xs", "Namelist"},
      {9000, "Label Lists: 2 of 25 used", "Label Lists"},
      {9002, "Label List: labs", "Label List"},
      {10000, "Imp.Equations 1 of 30 used", "Imputation Equations"},
      {10001, "ImputationEqn: impx", "Imputation Equations"},
      {11000, "Model: 0 of 25 used", "Models"},
      {3000, "Matrices: 4 of 100 used", "Matrices"},
      {3004, "Matrix: m [2, 3]", "Matrix"},
      {4000, "Scalars: 16 of 100 used", "Scalars"},
      {4016, "Scalar: s = 2.500000", "Scalar"},
      {8000, "Tables", "Tables"},
      {5002, "String: ST1", "String"},
      {6001, "Procedure: proc1, 3 of 50 lines", "Procedure"},
      {7001, "Output Window", "Output Window"},
  };
  CProjectWnd& window = *f.app.projects().frame();
  for (const Row& r : rows) {
    SelectCode(view, r.code);
    QCOMPARE(window.selection_pane()->text(), QString(r.idle));
  }
  const QString data_line = window.data_status()->text();
  QCOMPARE(f.app.bridge().RunCommands("hold$", nullptr, true, 1), 0);
  QVERIFY(f.app.bridge().IsBusy());
  for (const Row& r : rows) {
    SelectCode(view, r.code);
    QCOMPARE(window.selection_pane()->text(), QString(r.busy));
  }
  // While busy the data line and the tree stay as they are.
  DataAreaShape.RowCount = 77;
  window.UpdateDataStatus();
  QCOMPARE(window.data_status()->text(), data_line);
  f.app.bridge().RequestStop();
  QTRY_VERIFY(!f.app.bridge().IsRunActive());
  DataAreaShape.RowCount = 0;
}

void ProjectTest::MenusAndOpening() {
  FakeEngineApp f;
  CProjectView& view = *f.app.projects().frame()->view();
  SetUpTables(view);
  struct Row {
    int code;
    int menu;
    QStringList entries;
  };
  const Row rows[] = {
      {1000, res::kMenuProjectVariables, {"Open Folder", "New Variable...", "Delete All..."}},
      {1001, res::kMenuProjectVariable, {"Edit", "Rename", "Sort...", "Copy Name", "Delete"}},
      {2000, res::kMenuProjectLists, {"Open Folder", "New Namelist..."}},
      {10001, res::kMenuProjectNamelist, {"Edit", "Copy Name", "Delete"}},
      {9002, 0, {}},
      {11000, res::kMenuProjectScalars, {"Open Folder", "New Scalar..."}},
      {3004, res::kMenuProjectMatrix, {"Edit", "Copy Name", "Delete"}},
      {5001, res::kMenuProjectString, {"Edit", "Copy Name"}},
      {6001, res::kMenuProjectProcedure, {"Run", "Edit", "Copy Name", "Delete"}},
      {7001, res::kMenuProjectOutputWindow, {"Open", "Copy Name"}},
      {1, res::kMenuProjectOtherFolder, {"Close Folder"}},
      {8000, res::kMenuProjectOtherFolder, {"Open Folder"}},
  };
  for (const Row& r : rows) {
    SelectCode(view, r.code);
    QCOMPARE(CProjectView::ContextMenuId(r.code), r.menu);
    std::unique_ptr<QMenu> menu(view.CreateContextMenu(view.Selected(), nullptr));
    QStringList texts;
    if (menu) {
      for (QAction* a : menu->actions()) texts << a->text();
    }
    QCOMPARE(texts, r.entries);
  }
  // Open Folder on the Variables folder opens it; New Variable... is the main frame's command,
  // offered while the project is open and idle.
  SelectCode(view, kCodeVariables);
  std::unique_ptr<QMenu> menu(view.CreateContextMenu(view.Selected(), nullptr));
  QVERIFY(menu->actions()[0]->isEnabled());
  QVERIFY(menu->actions()[1]->isEnabled());
  menu->actions()[0]->trigger();
  QVERIFY(view.Selected()->isExpanded());
  QCOMPARE(view.ImageOf(view.Selected()), ProjectImage::kOpenFolder);

  // Enter toggles a folder; opening it from the mouse does not.
  QTreeWidgetItem* matrices = view.FindItem(kCodeMatrices);
  view.Select(matrices);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Return);
  QVERIFY(matrices->isExpanded());
  view.OpenItem(matrices, true);
  QVERIFY(matrices->isExpanded());

  // The LIST commands of label lists, imputation equations and stored models run.
  std::size_t n = f.commands.size();
  view.OpenItem(view.FindItem(9002), true);
  view.OpenItem(view.FindItem(10001), false);
  QCOMPARE(f.CommandsSince(n), (std::vector<std::string>{"CLIST;LIST labs$", "IMPUTE;LIST $"}));
  // A variable opens the data editor on its column; a procedure and a matrix their windows.
  // (Scalars, namelists, strings and tables open their dialogs: project_dialogs_test.)
  QStringList not_available;
  f.app.show_not_available = [&](const QString& text) { not_available << text; };
  for (int code : {1001, 3004, 6001}) view.OpenItem(view.FindItem(code), true);
  QVERIFY(not_available.isEmpty());
  QVERIFY(f.app.frame()->FindDocumentOfClass("CProcedureDocument") != nullptr);
  QVERIFY(f.app.frame()->FindDocumentOfClass("CMatrixDoc") != nullptr);
  QVERIFY(f.app.frame()->FindDocumentOfClass("CDataEditorDoc") != nullptr);
  QVERIFY(f.app.frame()->FindDocumentOfClass("CMatrixDoc") != nullptr);
  QCOMPARE(f.CommandsSince(n).size(), std::size_t{2});
  // Output Window shows the output window, busy or not; other items refuse while busy.
  COutputEditorDocument* output = f.app.frame()->output_document();
  QVERIFY(output->frame().isHidden());
  QCOMPARE(f.app.bridge().RunCommands("hold$", nullptr, true, 1), 0);
  view.OpenItem(view.FindItem(kCodeOutputWindow), true);
  QVERIFY(!output->frame().isHidden());
  f.asked.clear();
  view.OpenItem(view.FindItem(9002), true);
  view.Select(view.FindItem(1001));
  view.DeleteSelectedItem();
  QCOMPARE(f.asked, (std::vector<QString>(2, QString("message ") + kProjectBusyText)));
  QVERIFY(!view.IsCommandEnabled(res::kCommandEditClear));
  QVERIFY(!view.CanEditLabel(view.FindItem(1001)));
  f.app.bridge().RequestStop();
  QTRY_VERIFY(!f.app.bridge().IsRunActive());
}

void ProjectTest::NamesLeaveTheTree() {
  FakeEngineApp f;
  CProjectView& view = *f.app.projects().frame()->view();
  SetUpTables(view);
  // Copy Name, through the main frame's Edit Copy while the project window is active.
  f.app.frame()->show();
  f.app.frame()->client()->setActiveSubWindow(f.app.projects().frame());
  SelectCode(view, 3004);
  f.app.frame()->UpdateCommands();
  QAction* copy = f.app.frame()->commands().Action(res::kCommandEditCopy);
  QVERIFY(copy->isEnabled());
  copy->trigger();
  QCOMPARE(QApplication::clipboard()->text(), QString("m"));
  SelectCode(view, kCodeMatrices);
  f.app.frame()->UpdateCommands();
  QVERIFY(!copy->isEnabled());
  // A drag carries an item's name as text; a folder's drag carries nothing.
  std::unique_ptr<QMimeData> data(view.DragData(view.FindItem(1002)));
  QVERIFY(data != nullptr);
  QCOMPARE(data->text(), QString("y"));
  QVERIFY(view.DragData(view.FindItem(kCodeVariables)) == nullptr);
  // Ctrl+click puts an item's name in place of the open command editor's selection.
  auto* editor = new QPlainTextEdit("CREATE;z=a+1$");
  QObject editor_document;
  QMdiSubWindow* sub = f.app.frame()->client()->addSubWindow(editor);
  AttachDocument(*sub, &editor_document, "CEditorDocument", editor, "CEditorView");
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(9);
  cursor.setPosition(10, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  QTreeWidgetItem* y = view.FindItem(1002);
  view.scrollToItem(y);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    view.visualItemRect(y).center());
  QCOMPARE(editor->toPlainText(), QString("CREATE;z=y+1$"));
  // A folder puts nothing.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    view.visualItemRect(view.FindItem(kCodeData)).center());
  QCOMPARE(editor->toPlainText(), QString("CREATE;z=y+1$"));
  delete sub;
}

void ProjectTest::SavedProjectOpensAgain() {
  MtcarsApp m;
  QCOMPARE(m.app.bridge().RunCommandsAndWait("CALC;kept=7$"), 0);
  const QString path = QDir::tempPath() + "/round trip.tpj";
  QFile::remove(path);
  CProjectDocTemplate& projects = m.app.projects();
  QVERIFY(projects.document()->OnSaveDocument(path));
  QVERIFY(!projects.document()->IsModified());
  QVERIFY(projects.OpenDocumentFile(path));
  CProjectView& view = m.view();
  QCOMPARE(Children(view, kCodeVariables), kMtcarsNames);
  QVERIFY(Children(view, kCodeScalars).contains("KEPT"));
  QCOMPARE(m.window().data_status()->text(), QString("Data: U; 32 Rows: 32 Obs"));
  QCOMPARE(m.window().windowTitle(), QString("round trip.tpj"));
  QVERIFY(m.boxes.shown.empty());
}

void ProjectTest::SaveIntoReadOnlyFolder() {
  if (geteuid() == 0) QSKIP("the super-user may write any file");
  MtcarsApp m;
  const QString folder = QDir::tempPath() + "/read-only";
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  CProjectDoc& doc = *m.app.projects().document();
  QVERIFY(doc.IsModified());
  const bool saved = doc.OnSaveDocument(folder + "/kept.tpj");
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QVERIFY(!saved);
  QVERIFY(doc.IsModified());
  QVERIFY(!m.boxes.shown.empty());
  QVERIFY2(QString::fromStdString(m.boxes.shown.back().text).startsWith("Error"),
           m.boxes.shown.back().text.c_str());
}

void ProjectTest::SavFilesAndTheRecentList() {
  FakeEngineApp f;
  const QString sav = Touch("old.SAV");
  QVERIFY(f.app.OpenDocumentFile(sav));
  QCOMPARE(f.app.projects().document()->GetPathName(), QDir::tempPath() + "/old.tpj");
  QCOMPARE(f.app.projects().frame()->windowTitle(), QString("old.tpj"));
  QVERIFY(f.app.settings().recent_projects.isEmpty());
  const QString a = Touch("a.tpj");
  QVERIFY(f.app.OpenDocumentFile(a));
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});

  // File > Recent Project lists the entries; one that cannot be opened is removed.
  f.app.settings().recent_projects = {a, QDir::tempPath() + "/gone.tpj"};
  QMenu* recent = f.app.frame()->menuBar()->findChild<QMenu*>("RecentProjects");
  QVERIFY(recent != nullptr);
  f.app.FillRecentProjects(*recent);
  QCOMPARE(recent->actions().size(), 2);
  QCOMPARE(recent->actions()[0]->objectName(), QString::number(res::kCommandRecentProjectFirst));
  QCOMPARE(recent->actions()[1]->text(), QString("&2 gone.tpj"));
  recent->actions()[1]->trigger();
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});
  // An open cancelled by the user keeps the entry.
  QVERIFY(f.app.OpenDocumentFile(a));
  f.app.bridge().RunCommandsAndWait("CALC;1$");
  f.ok_answer = false;
  f.app.OnOpenRecentProject(0);
  QCOMPARE(f.app.settings().recent_projects, QStringList{a});
}

void ProjectTest::CommandLineOpensTheFile() {
  const QString project = Touch("start.tpj");
  {
    // A command file opens in the command editor.
    CMainApp app;
    QVERIFY(app.InitInstance({"tarbek", Touch("commands.tbk")}, false));
    QVERIFY(app.frame()->FindDocumentOfClass("CEditorDocument") != nullptr);
    QCOMPARE(app.frame()->client()->activeSubWindow()->windowTitle(), QString("commands.tbk"));
    // The project window opens first.
    QVERIFY(app.projects().document() != nullptr);
  }
  {
    // The real engine loads a project it saved.
    CMainApp app;
    QVERIFY(app.InitInstance({}, false));
    QCOMPARE(app.bridge().RunCommandsAndWait("CALC;kept=7$"), 0);
    QCOMPARE(app.bridge().RunCommandsAndWait(SaveCommand(project)), 0);
  }
  CMainApp app;
  QVERIFY(app.InitInstance({"tarbek", project}, false));
  QVERIFY(app.projects().document() != nullptr);
  QCOMPARE(app.projects().document()->GetPathName(), project);
  CMainApp missing;
  QString failure;
  missing.projects().show_message = [&](const QString& text) { failure = text; };
  QVERIFY(!missing.InitInstance({"tarbek", QDir::tempPath() + "/nowhere.tpj"}, false));
  QCOMPARE(failure, QString("Failed to open document."));
}

void ProjectTest::SplashStaysThreeSeconds_data() {
  QTest::addColumn<qlonglong>("elapsed");
  QTest::addColumn<int>("remaining");
  QTest::newRow("at once") << 0LL << 3000;
  QTest::newRow("part way") << 1200LL << 1800;
  QTest::newRow("slow start") << 5000LL << 0;
}

void ProjectTest::SplashStaysThreeSeconds() {
  QFETCH(qlonglong, elapsed);
  QFETCH(int, remaining);
  QCOMPARE(CSplashWnd::RemainingMilliseconds(elapsed), remaining);
  if (elapsed != 0) return;
  // The window: the picture and a one-pixel border all round; gone after three seconds.
  QElapsedTimer clock;
  clock.start();
  CMainApp app;
  QVERIFY(app.InitInstance({"tarbek"}, true));
  CSplashWnd* splash = app.splash();
  QVERIFY(splash != nullptr && splash->isVisible());
  QCOMPARE(splash->size(), splash->picture().size() + QSize(2, 2));
  QTRY_VERIFY_WITH_TIMEOUT(app.splash() == nullptr, 6000);
  QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
  app.frame()->close();
}

TBK_GUI_TEST(ProjectTest);

}  // namespace TBK_TEST_FILE
#include "project_test.moc"
