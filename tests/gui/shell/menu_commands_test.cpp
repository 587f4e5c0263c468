// The main menu's commands with the real engine: their enabling by project, data and run
// state (one table, the submenus included); Export through its file dialog and wizard (Back,
// Cancel, Select All, a deselected entry) writing what a typed EXPORT writes; Import of the
// worksheet, spreadsheet and text files; Run File; Reset's question; Insert into Project;
// the help entries and the web site; Save Project As; the Model menu's rule and dialogs.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "gui/shell/bridge/command_text.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/editors/command_editor.h"
#include "gui/shell/frame/export_wizard.h"
#include "gui/shell/frame/insert_item.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/menu_commands.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/output/output_window.h"
#include "gui/shell/project/project_view.h"
#include "res/commands.h"
#include "res/dialog_templates.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The source folder is joined to the literal when compiling, so the path does not depend on the
// working directory of the test run. Several tests count on the file's shape: 11 variables, MPG to
// CARB, and 32 rows.
QString Mtcars() {
  return QStringLiteral(TBK_SOURCE_DIR "/examples/mtcars.csv");
}

QString Fixture(const QString& name) {
  return QStringLiteral(TBK_SOURCE_DIR "/tests/oracle/datafiles/") + name;
}

// Only composes the path; the file is neither made nor removed. The names are fixed, so a file
// from an earlier run can still be there, and a test that checks for existence removes it first.
QString TempPath(const QString& name) {
  return QDir::temp().filePath(name);
}

// A file that cannot be opened gives the same empty array as an empty file. Two missing files
// would therefore compare equal, so a caller checks that one of the results is not empty before
// comparing.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The application with its output recorded and its file dialogs answered from lists.
struct MenuApp {
  // Declared first and so destroyed last: the recording document below is gone before the
  // application is, which is why the destructor has to detach it.
  CMainApp app;
  RecordingDocument output;
  ScriptedBoxes boxes;
  std::deque<QString> open_answers;  // "" or none left: cancelled
  std::deque<QString> save_answers;
  QStringList asked;          // the titles of the file dialogs, in order
  // One entry for each save dialog over the life of the object, so a test finds the dialogs of one
  // command by their index.
  QStringList save_initials;  // the path each save dialog showed first
  QList<QUrl> opened;
  // What the open_url hook returns; false plays a browser that could not be started. The address
  // is recorded in both cases.
  bool url_opens = true;

  // InitInstance comes first; the boxes, the output document and the hooks are then put in place
  // of what it set up. The hooks hold this, so a MenuApp must stay where it was built and cannot
  // be copied or moved.
  MenuApp() {
    app.InitInstance({}, false);
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetOutputDocument(&output);
    // Answers the question about unsaved changes with No, so that closing a changed project does
    // not stop a test at a dialog.
    app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
    MenuHooks& h = app.menu_hooks;
    h.ask_open_file = [this](const QString& title, const QString&, const QString&) {
      asked << title;
      return Next(open_answers);
    };
    h.ask_save_file = [this](const QString& title, const QString&, const QString&,
                             const QString& initial) {
      asked << title;
      save_initials << initial;
      return Next(save_answers);
    };
    h.open_url = [this](const QUrl& address) {
      opened << address;
      return url_opens;
    };
  }
  ~MenuApp() { app.bridge().SetOutputDocument(nullptr); }

  // Takes the answers in order, one for each dialog. With none left it returns a null string,
  // which the commands take as a cancelled dialog, so a test that wants a cancel simply scripts
  // nothing.
  static QString Next(std::deque<QString>& answers) {
    if (answers.empty()) return {};
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
  QAction* Action(int id) { return app.frame()->commands().Action(id); }
  // The actions keep the state of their last update, so UpdateCommands runs before the flag is
  // read. Without it the answer could date from before the last run or project change.
  bool Enabled(int id) {
    app.frame()->UpdateCommands();
    return Action(id)->isEnabled();
  }
  // Chooses the command from its menu as the user does.
  void Trigger(int id) {
    // A failing check here returns from Trigger alone: the command is not chosen and the failure
    // is recorded, but the test goes on. A modal dialog opened by the command holds trigger()
    // until it closes, so its answer must be set up with AnswerModalDialog before this call.
    QVERIFY2(Enabled(id), qPrintable(QString::number(id)));
    Action(id)->trigger();
  }
  void Run(const std::string& text) { QCOMPARE(app.bridge().RunCommandsAndWait(text), 0); }
  // Picks the commands out of the recorded output by their "|->" prompt: a line "|-> CALC;a1=2$"
  // gives "CALC;a1=2$". The list covers the whole life of the MenuApp, so tests note its size
  // beforehand and look only at what was added.
  QStringList Echoed() const {
    QStringList commands;
    for (const OutputLine& line : output.lines) {
      const QString text = QString::fromStdString(line.text).trimmed();
      if (text.startsWith("|->")) commands << text.mid(3).trimmed();
    }
    return commands;
  }
  // The engine numbers its variables from 1, so the loop runs up to and including the count.
  QStringList Variables() {
    QStringList names;
    const CDataArea& area = app.bridge().data_area();
    for (int v = 1; v <= area.GetVariableCount(); ++v)
      names << QString::fromStdString(area.GetVariableName(v));
    return names;
  }
  // The submenu title (with its "&") of the main menu's menu, as its menu shows it.
  bool SubmenuEnabled(const char* menu, const QString& title) {
    QMenu* top = FindSubmenu(*app.frame()->menuBar(), menu);
    // Emitted by hand because the menu is not really popped up; the submenu entries are brought up
    // to date on this signal, as when the user opens the menu.
    Q_EMIT top->aboutToShow();
    for (QAction* a : top->actions())
      if (a->menu() != nullptr && a->menu()->title() == title) return a->isEnabled();
    qWarning("no submenu %s", qPrintable(title));
    return false;
  }
  // The client area can hold other kinds of windows too, so the cast picks out the command
  // editors.
  int EditorWindows() {
    int n = 0;
    for (QMdiSubWindow* sub : app.frame()->client()->subWindowList())
      if (dynamic_cast<CEditorWnd*>(sub) != nullptr) ++n;
    return n;
  }
};

// Answers the next message box: records its text, icon and default button, presses answer.
struct BoxSeen {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};
// The box comes after this function has returned, so seen is filled later and must live until
// then. The function passed as then runs while the box is still open, just before the click; that
// is the place to prepare for a second box which the click brings up. The answer must be one of
// the box's own buttons, since button() gives null for others.
void AnswerBox(BoxSeen& seen, QMessageBox::StandardButton answer, std::function<void()> then = {}) {
  AnswerModalDialog([&seen, answer, then](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box == nullptr) return false;
    seen.text = box->text();
    seen.icon = box->icon();
    seen.default_button = box->standardButton(box->defaultButton());
    if (then) then();
    box->button(answer)->click();
    return true;
  });
}

// Drives the export wizard when it comes: act on its page, then press one of its buttons.
void AnswerWizard(const std::function<QPushButton*(CExportWizard&, CExportVariablesPage&)>& act,
                  bool* shown = nullptr) {
  // act is copied into the lambda because the caller's function object may be a temporary that is
  // gone when the wizard appears. shown is kept as a pointer and must outlive the wizard.
  AnswerModalDialog([act, shown](QWidget* w) {
    auto* wizard = dynamic_cast<CExportWizard*>(w);
    if (wizard == nullptr) return false;
    if (shown != nullptr) *shown = true;
    auto* page = wizard->findChild<CExportVariablesPage*>();
    // act works on the page first and returns the button to press, so the click that may close the
    // wizard comes last.
    act(*wizard, *page)->click();
    return true;
  });
}

QPushButton* PageButton(CExportVariablesPage& page, int id) {
  return DialogControl<QPushButton>(page, id);
}

// Tests that need an application build their own MenuApp, so each starts from a new project and
// its own recordings. What they share is the stored settings, which init() clears.
class MenuCommandsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }
  // Runs before each test function and each data row. A test that needs a stored setting must
  // write it after this and before it builds its MenuApp, as the tests of the home page and the
  // output window do.
  void init() { OpenApplicationSettings()->clear(); }

  void ModelRule_data();
  void ModelRule();
  void FileDialogFilters();
  void EnablingByProjectDataAndRun();
  void ExportThroughTheWizard();
  void ExportWizardFinishNeedsAVariable();
  void Import_data();
  void Import();
  void ImportOfAFileThatCannotBeOpened();
  void RunFileRunsEveryLineAndClosesTheEditor();
  void ResetAsksWithNoAsTheDefault();
  void SetSampleAll();
  void InsertIntoProject();
  void HelpEntries();
  void WebSiteOpensTheHomePage();
  void SaveProjectAsAndClose();
  void OutputWindowPlacedOnItsFirstUse();
  void ModelEntriesOpenTheirDialogs();
};

// ---------------------------------------------------------------- the Model menu's rule

void MenuCommandsTest::ModelRule_data() {
  // Each expected string has one character for each state, in the order listed below. "000101" is
  // an entry that needs variables: on in the fourth and sixth states, off with only a matrix.
  // "000011" needs a matrix, and "001111" needs just an open project with no run busy, even an
  // empty one.
  QTest::addColumn<int>("id");
  QTest::addColumn<int>("position");  // -1: the entry; else the submenu at that position
  QTest::addColumn<QString>("expected");
  // Enabled in the states: no project, busy, empty project, variables, a matrix, both.
  const struct {
    const char* name;
    int id, position;
    const char* expected;
  } rows[] = {
      {"Regression", 51031, -1, "000101"},
      {"Kernel (three entries)", 51023, -1, "000101"},
      {"Plot Matrix", 51018, -1, "000011"},
      {"Integrate Function", 51006, -1, "001111"},
      {"Plot Function", 51007, -1, "001111"},
      {"Maximize Function", 51016, -1, "001111"},
      {"Minimize Function", 51017, -1, "001111"},
      {"Wald", 51036, -1, "001111"},
      {"Survival: Semiparametric", 51046, -1, "000101"},
      {"beyond the entries", 51300, -1, "000101"},
      {"Data Description submenu", 51005, 0, "000011"},
      {"Linear Models submenu", 51031, 1, "000101"},
      {"Numerical Analysis submenu", 51006, 10, "001111"},
  };
  for (const auto& r : rows) QTest::newRow(r.name) << r.id << r.position << QString(r.expected);
}

void MenuCommandsTest::ModelRule() {
  QFETCH(int, id);
  QFETCH(int, position);
  QFETCH(QString, expected);
  // The flags are, in order: a project is open, no run is busy, there are variables, there is a
  // matrix. The first two rows have both kinds of data, so a "0" there can come only from the
  // missing project or the run.
  const ModelMenuState states[] = {
      {false, true, true, true},   // no project (the engine may still hold data)
      {true, false, true, true},   // a run is busy
      {true, true, false, false},  // an empty project
      {true, true, true, false},   // variables
      {true, true, false, true},   // a matrix
      {true, true, true, true},
  };
  // The answers are joined into one string and compared at once, so a failure shows which of the
  // six states differ. A position of -1 asks the rule for a single entry; 0 or more asks the one
  // for the submenu at that position.
  QString got;
  for (const ModelMenuState& s : states)
    got += (position < 0 ? ModelCommandEnabled(id, s) : ModelSubmenuEnabled(position, id, s)) ? '1'
                                                                                              : '0';
  QCOMPARE(got, expected);
}

// The dialogs take their patterns from the parentheses, separated by blanks: the "; " of the
// names' own lists would leave "*.tbk;" matching no file.
void MenuCommandsTest::FileDialogFilters() {
  QCOMPARE(FileDialogFilter(kFilterOpen),
           QString("All Readable Files (*.tbk *.tpj *.sav);;TARBEK/VOSKAR Files (*.tbk);;"
                   "Projects (*.tpj *.sav);;All Files (*.*)"));
  // A name may contain a pattern of its own, as here; Qt matches files by the part in parentheses
  // only.
  QCOMPARE(FileDialogFilter(kFilterExport),
           QString("Comma Separated Values *.csv (*.csv);;All files *.* (*.*)"));
  QCOMPARE(FileDialogFilter(kFilterImport),
           QString("Comma Separated Values (*.csv);;Excel Spreadsheet Files (*.xls);;All Files "
                   "(*.*)"));
}

// ---------------------------------------------------------------- enabling

void MenuCommandsTest::EnablingByProjectDataAndRun() {
  // Builds five states one after the other, each from the one before, and lets take() add one
  // character to every row's string in each. The order of the take() calls is the order of the
  // characters in the table.
  MenuApp m;
  // Every model entry has a dialog here, so that only the rule decides.
  for (int id = res::kCommandModelFirst; id <= res::kCommandModelLast; ++id)
    m.app.menu_hooks.model_dialogs[id] = [](QWidget*) { return std::unique_ptr<QDialog>(); };
  struct Row {
    const char* what;
    // A function and not a value, because the same row is asked again in each of the five states.
    // The table itself is built only once.
    std::function<bool()> enabled;
    const char* expected;  // no project, empty project, variables, and a matrix, busy
  };
  // id is captured by value: the parameter is gone by the time the inner function is called from
  // the table.
  auto command = [&m](int id) { return [&m, id] { return m.Enabled(id); }; };
  auto submenu = [&m](const char* menu, const char* title) {
    return [&m, menu, title] { return m.SubmenuEnabled(menu, title); };
  };
  const Row rows[] = {
      {"File > Open", command(res::kCommandFileOpen), "11111"},
      {"Open Project", command(res::kCommandOpenProject), "11110"},
      {"Save Project As", command(res::kCommandSaveProjectAs), "01110"},
      {"Close Project", command(res::kCommandCloseProject), "01110"},
      {"Project window", command(res::kCommandProjectWindow), "01111"},
      {"Project > Settings", command(res::kCommandProjectSettings), "01110"},
      {"New", submenu("&Project", "&New"), "01110"},
      {"Import", submenu("&Project", "&Import"), "01110"},
      {"Import > Variables", command(res::kCommandImportVariables), "01110"},
      {"Export", submenu("&Project", "E&xport"), "00110"},
      {"Export > Variables", command(res::kCommandExportVariables), "00110"},
      {"Data Editor", command(res::kCommandDataEditor), "01111"},
      {"Set Sample", submenu("&Project", "Set &Sample"), "00110"},
      {"Set Sample > All", command(res::kCommandSampleAll), "00110"},
      {"Set Sample > Reject", command(res::kCommandRejectSample), "00110"},
      {"Set Sample > Draw", command(res::kCommandDrawSample), "00110"},
      {"Reset", command(res::kCommandReset), "01110"},
      {"Insert Item", command(res::kCommandInsertIntoProject), "01110"},
      {"Run File", command(res::kCommandRunFile), "01110"},
      {"Options", command(res::kCommandOptions), "11111"},
      {"Window > Output", command(res::kCommandOutputWindow), "11111"},
      {"Help Topics", command(res::kCommandHelpTopics), "11111"},
      {"Documentation", command(res::kCommandDocumentation), "11111"},
      {"Web Site without a home page", command(res::kCommandWebSite), "00000"},
      {"About", command(res::kCommandAppAbout), "11111"},
      {"Model > Regression", command(51031), "00110"},
      // The engine's three result matrices (B, VARB, SIGMA) are there from the start.
      {"Model > Plot Matrix", command(51018), "01110"},
      {"Model > Wald", command(51036), "01110"},
      {"Model > Data Description", submenu("&Model", "&Data Description"), "01110"},
      {"Model > Linear Models", submenu("&Model", "&Linear Models"), "00110"},
      {"Model > Numerical Analysis", submenu("&Model", "Numerical &Analysis"), "01110"},
      {"Gen. Maximum Entropy (MLogit's dialog exists)", command(res::kCommandMaximumEntropy),
       "11111"},
  };
  // Grows by one character a state. For "Export" it ends as "00110": off without a project and in
  // the empty one, on with variables and with the matrix added, off during the run.
  std::vector<QString> got(std::size(rows));
  auto take = [&] {
    for (std::size_t i = 0; i < std::size(rows); ++i) got[i] += rows[i].enabled() ? '1' : '0';
  };
  // The application starts with a project open, so it is closed to reach the first state.
  QVERIFY(m.app.projects().CloseDocument());
  take();
  QVERIFY(m.app.projects().NewDocument());
  take();
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  take();
  m.Run("MATRIX;X=INIT(2,2,1)$");
  take();
  // A run held by its command loop until the enabling has been read.
  std::atomic<bool> release{false};
  // The loop has to be replaced before the run starts. It sleeps in steps of 2 ms until released
  // and only then executes the commands, so the run counts as busy for as long as the last take()
  // needs.
  m.app.bridge().SetCommandLoop([&release] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ExecuteCommands();
  });
  // Returns as soon as the run is started, unlike RunCommandsAndWait, which would never come back
  // while the loop is held.
  QCOMPARE(m.app.bridge().RunCommands("CALC;1$", nullptr, true, 1), 0);
  QVERIFY(m.app.bridge().IsBusy());
  take();
  // Must come before the wait below; the held loop ends on nothing else.
  release = true;
  QTRY_VERIFY(!m.app.bridge().IsRunActive());
  // The held loop refers to release, a local that is destroyed before m. The plain loop is put
  // back so that nothing keeps that reference.
  m.app.bridge().SetCommandLoop([] { ExecuteCommands(); });
  // Compared only now, not in take(): a failed check leaves the test at once, and doing that in
  // the last state would leave the run held.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    QVERIFY2(
        got[i] == rows[i].expected,
        qPrintable(QString("%1: %2, expected %3").arg(rows[i].what, got[i], rows[i].expected)));
}

// ---------------------------------------------------------------- export

void MenuCommandsTest::ExportThroughTheWizard() {
  MenuApp m;
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  const QString all = TempPath("export all.csv");
  const QString some = TempPath("export some.csv");
  const QString typed = TempPath("export typed.csv");
  // Files left by an earlier run would make the checks for existence below meaningless.
  for (const QString& p : {all, some, typed}) QFile::remove(p);
  // Taken after the READ, so that what follows this position was run by the export commands or
  // typed later in the test.
  const qsizetype before = m.Echoed().size();

  // The file dialog cancelled: nothing more.
  m.Trigger(res::kCommandExportVariables);
  // No save answer is scripted, so the file dialog comes back cancelled and the wizard must not
  // follow. This dialog is the first entry in save_initials.
  QCOMPARE(m.asked, QStringList{"Export"});

  // The wizard cancelled: nothing runs.
  bool shown = false;
  m.save_answers = {all};
  AnswerWizard(
      [](CExportWizard& w, CExportVariablesPage& page) {
        // With everything selected the wizard could be finished, so it is Cancel alone that keeps
        // the command from running.
        PageButton(page, res::kButtonExportSelectAll)->click();
        return w.cancel_button();
      },
      &shown);
  m.Trigger(res::kCommandExportVariables);
  // The checks further down only look for nothing having run, and a wizard that never came would
  // pass them too.
  QVERIFY(shown);

  // Back shows the file dialog again with the file chosen before; cancelled there, nothing.
  m.save_answers = {all};
  AnswerWizard([](CExportWizard& w, CExportVariablesPage&) { return w.back_button(); });
  m.Trigger(res::kCommandExportVariables);
  // Entries 0 and 1 belong to the two commands before. This command showed two dialogs: the first
  // with no path, since a file chosen in a cancelled export is not carried over, and after Back
  // one with the file just chosen. The single answer was used up by then, so the second dialog is
  // cancelled.
  QCOMPARE(m.save_initials.mid(2), (QStringList{"", all}));
  QCOMPARE(m.Echoed().size(), before);
  QVERIFY(!QFile::exists(all));

  // Back, then Select All and Finish: every variable as "*".
  m.save_answers = {some, all};
  // Both wizards come within the one Trigger below, so the answer for the second is set up from
  // inside the first, before Back is pressed. The file dialogs take some first and all after Back,
  // and the command must use the second.
  AnswerWizard([&m, all](CExportWizard& w, CExportVariablesPage&) {
    AnswerWizard([](CExportWizard& again, CExportVariablesPage& page) {
      PageButton(page, res::kButtonExportSelectAll)->click();
      return again.finish_button();
    });
    return w.back_button();
  });
  m.Trigger(res::kCommandExportVariables);
  // The dialog after Back offers the first choice, some, even though all is then chosen in its
  // place.
  QCOMPARE(m.save_initials.last(), some);
  // Everything echoed since the start is this one command, so neither the cancelled attempts nor
  // the first wizard ran anything.
  QCOMPARE(m.Echoed().mid(before), QStringList{"EXPORT;*;File=\"" + all + "\"$"});
  QVERIFY(QFile::exists(all));

  // Select All, then one entry deselected: the others by name, in list order.
  m.save_answers = {some};
  bool marked = false;
  AnswerWizard([&marked](CExportWizard& w, CExportVariablesPage& page) {
    PageButton(page, res::kButtonExportSelectAll)->click();
    // Read before the entry is deselected, to show that Select All did set the mark. Deselecting
    // item 1, CYL, must drop it again, or the command would export "*" instead of the ten
    // remaining names.
    marked = page.all_marked();
    page.list()->item(1)->setSelected(false);
    return w.finish_button();
  });
  m.Trigger(res::kCommandExportVariables);
  QVERIFY(marked);
  const QString names = "MPG,DISP,HP,DRAT,WT,QSEC,VS,AM,GEAR,CARB";
  QCOMPARE(m.Echoed().last(), "EXPORT;" + names + ";File=\"" + some + "\"$");
  // The same file as the command typed by the user writes.
  m.Run(("EXPORT;" + names + ";File=\"" + typed + "\"$").toStdString());
  // Needed before the comparison, because FileBytes gives an empty array for both files if neither
  // was written.
  QVERIFY(!FileBytes(some).isEmpty());
  QCOMPARE(FileBytes(some), FileBytes(typed));
  // The first file has all 11 variables and this one lacks CYL, so equal contents would mean that
  // the selection had no effect.
  QVERIFY(FileBytes(all) != FileBytes(some));

  // A path that cannot go into a command: a box, nothing run.
  const qsizetype echoed = m.Echoed().size();
  // "$" is the character that ends a command. No answer for the wizard is set up, so the box has
  // to come straight after the file dialog.
  m.save_answers = {TempPath("cost$.csv")};
  BoxSeen seen;
  AnswerBox(seen, QMessageBox::Ok);
  m.Trigger(res::kCommandExportVariables);
  QCOMPARE(seen.text, PathRefusedText(TempPath("cost$.csv")));
  QCOMPARE(m.Echoed().size(), echoed);
}

void MenuCommandsTest::ExportWizardFinishNeedsAVariable() {
  MenuApp m;
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  // The page and the wizard are built directly instead of through the command, so their state can
  // be checked step by step without a modal dialog.
  CExportVariablesPage page(m.app.bridge().data_area());
  CExportWizard wizard(page, nullptr);
  QCOMPARE(page.list()->count(), 11);
  QCOMPARE(page.list()->item(0)->text(), QString("MPG"));
  QVERIFY(wizard.back_button()->isEnabled());
  QVERIFY(!wizard.finish_button()->isEnabled());
  page.list()->item(3)->setSelected(true);
  QVERIFY(wizard.finish_button()->isEnabled());
  // Rows count from 0: MPG, CYL, DISP, HP, so item 3 is HP. One selected entry is enough to enable
  // Finish.
  QCOMPARE(page.ComposeResult(), QString("HP"));
  PageButton(page, res::kButtonExportSelectAll)->click();
  QCOMPARE(page.ComposeResult(), QString("*"));
  PageButton(page, res::kButtonExportSelectNone)->click();
  QVERIFY(!wizard.finish_button()->isEnabled());
  // Select None takes back the mark of Select All along with the selection.
  QVERIFY(!page.all_marked());
  // Every entry chosen one by one is not Select All: the names are written out.
  for (int i = 0; i < page.list()->count(); ++i) page.list()->item(i)->setSelected(true);
  QCOMPARE(page.ComposeResult(), QString("MPG,CYL,DISP,HP,DRAT,WT,QSEC,VS,AM,GEAR,CARB"));
  // A page shown again starts without the mark.
  PageButton(page, res::kButtonExportSelectAll)->click();
  // Called directly in place of the wizard showing the page again.
  page.OnSetActive();
  QVERIFY(!page.all_marked());
}

// ---------------------------------------------------------------- import

void MenuCommandsTest::Import_data() {
  // Each row names a file and the variables it must create. The order counts as well, since both
  // the data area and the project tree are compared with this list.
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("names");
  QTest::newRow("worksheet (WK1)")
      << Fixture("range_b3.wk1") << QStringList{"COUNTRY", "NETRATE", "AGE"};
  QTest::newRow("BIFF4 spreadsheet") << Fixture("biff4.xls") << QStringList{"COUNT", "PRICEIN"};
  QTest::newRow("Excel workbook") << Fixture("mtcars.xls")
                                  << QStringList{"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                                                 "QSEC", "VS",  "AM",   "GEAR", "CARB"};
  QTest::newRow("comma separated")
      << Mtcars()
      << QStringList{"MPG", "CYL", "DISP", "HP", "DRAT", "WT", "QSEC", "VS", "AM", "GEAR", "CARB"};
}

void MenuCommandsTest::Import() {
  QFETCH(QString, file);
  QFETCH(QStringList, names);
  MenuApp m;
  // Fetched before the import, so the test sees that the tree already open is brought up to date,
  // not one built afterwards.
  CProjectView* tree = m.app.projects().document()->view();
  QVERIFY(tree != nullptr);
  QCOMPARE(tree->FindItem(kCodeVariables)->childCount(), 0);
  m.open_answers = {file};
  m.Trigger(res::kCommandImportVariables);
  QCOMPARE(m.asked, QStringList{"Import"});
  // The message may be evaluated even when the condition holds, so the first box is read only if
  // there is one.
  QVERIFY2(m.boxes.shown.empty(), m.boxes.shown.empty() ? "" : m.boxes.shown[0].text.c_str());
  QCOMPARE(m.Variables(), names);
  QTreeWidgetItem* folder = tree->FindItem(kCodeVariables);
  QStringList shown;
  for (int i = 0; i < folder->childCount(); ++i) shown << folder->child(i)->text(0);
  QCOMPARE(shown, names);
  QVERIFY(m.app.projects().document()->IsModified());
}

void MenuCommandsTest::ImportOfAFileThatCannotBeOpened() {
  MenuApp m;
  const qsizetype before = m.Echoed().size();
  m.open_answers = {TempPath("no such file.xls")};
  BoxSeen seen;
  AnswerBox(seen, QMessageBox::Ok);
  m.Trigger(res::kCommandImportVariables);
  QCOMPARE(seen.text, QString("Unable to open file"));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(m.Echoed().size(), before);
  // Cancelled: nothing at all.
  m.Trigger(res::kCommandImportVariables);
  // The one scripted answer went to the first attempt, so this dialog was cancelled. No answer for
  // a box is set up either, as none may come.
  QCOMPARE(m.Echoed().size(), before);
}

// ---------------------------------------------------------------- run file, reset, sample

void MenuCommandsTest::RunFileRunsEveryLineAndClosesTheEditor() {
  MenuApp m;
  const QString path = TempPath("three.tbk");
  {
    // The block ends before the command is chosen, so that the file is closed and its contents
    // written out when Run File reads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opened without text mode, so the "\r\n" endings are written as they stand on every platform.
    // Each line uses the result of the one before, so the lines must run in order.
    file.write("CALC;a1=2$\r\nCALC;a2=a1*3$\r\nCALC;a3=a2+1$\r\n");
  }
  const qsizetype before = m.Echoed().size();
  m.open_answers = {path};
  m.Trigger(res::kCommandRunFile);
  QCOMPARE(m.asked, QStringList{"Run File"});
  // The run goes on after Trigger has returned; the macro keeps the event loop going while it
  // waits. The editor window may close later still, so its count is polled as well.
  QTRY_VERIFY(!m.app.bridge().IsRunActive());
  QCOMPARE(m.Echoed().mid(before), (QStringList{"CALC;a1=2$", "CALC;a2=a1*3$", "CALC;a3=a2+1$"}));
  QTRY_COMPARE(m.EditorWindows(), 0);
  // A file open in a window runs as well; its window stays as it was.
  auto* open = dynamic_cast<CEditorDocument*>(m.app.editors()->OpenDocumentFile(path, true));
  QVERIFY(open != nullptr);
  QTextCursor caret = open->view()->textCursor();
  // A plain caret with no selection, so that the check below would notice if the run had marked
  // the whole text and left it so.
  caret.setPosition(3);
  open->view()->setTextCursor(caret);
  m.open_answers = {path};
  m.Trigger(res::kCommandRunFile);
  QTRY_VERIFY(!m.app.bridge().IsRunActive());
  // Three lines from the first run and three from this one.
  QCOMPARE(m.Echoed().size(), before + 6);
  // That a window does not close cannot be waited for, so the event loop gets a short time in
  // which a late close would show.
  QTest::qWait(20);
  QCOMPARE(m.EditorWindows(), 1);
  QVERIFY(!open->view()->textCursor().hasSelection());
  QVERIFY(!open->IsModified());
}

void MenuCommandsTest::ResetAsksWithNoAsTheDefault() {
  MenuApp m;
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  BoxSeen seen;
  AnswerBox(seen, QMessageBox::No);
  m.Trigger(res::kCommandReset);
  QCOMPARE(seen.text, QString(kResetQuestion));
  QCOMPARE(seen.icon, QMessageBox::Warning);
  // With No as the default, pressing Enter at the question keeps the data.
  QCOMPARE(seen.default_button, QMessageBox::No);
  // The 11 variables are still there after No. The same check after Yes finds none, so it is the
  // answer that decides.
  QCOMPARE(m.Variables().size(), 11);
  AnswerBox(seen, QMessageBox::Yes);
  m.Trigger(res::kCommandReset);
  QCOMPARE(m.Variables().size(), 0);
}

void MenuCommandsTest::SetSampleAll() {
  MenuApp m;
  // Two commands in one text, one on each line. The sample of rows 1 to 5 makes the later change
  // to all 32 rows visible.
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$\nSAMPLE;1-5$");
  QCOMPARE(m.app.bridge().GetSampleSize(), 5);
  m.Trigger(res::kCommandSampleAll);
  QCOMPARE(m.Echoed().last(), QString("SAMPLE;ALL$"));
  QCOMPARE(m.app.bridge().GetSampleSize(), 32);
}

// ---------------------------------------------------------------- insert into project

void MenuCommandsTest::InsertIntoProject() {
  MenuApp m;
  QStringList posted;
  bool dialog_gone = false;
  // The real New Matrix command is replaced by a recorder. It also notes whether a modal dialog
  // was still active when it was called, which shows that the command is posted and not run from
  // within the dialog.
  m.app.frame()->commands().SetHandler(res::kCommandNewMatrix, [&] {
    posted << "matrix";
    dialog_gone = QApplication::activeModalWidget() == nullptr;
  });
  auto texts = [](const QListWidget& list) {
    QStringList t;
    for (int i = 0; i < list.count(); ++i) t << list.item(i)->text();
    return t;
  };
  // Without variables: no Namelist; Matrix posts New Matrix after the dialog has closed.
  QStringList listed;
  QString matrices;
  AnswerModalDialog([&](QWidget* w) {
    auto* dialog = dynamic_cast<CInsertItemDlg*>(w);
    if (dialog == nullptr) return false;
    listed = texts(*dialog->list());
    // Row 1 is Matrix only because Namelist is missing from the list while there are no variables.
    dialog->list()->setCurrentRow(1);
    matrices = dialog->availability()->text();
    DialogControl<QPushButton>(*dialog, res::kIdOk)->click();
    return true;
  });
  m.Trigger(res::kCommandInsertIntoProject);
  QCOMPARE(listed, (QStringList{"Variable", "Matrix", "Scalar", "Procedure"}));
  // B, VARB and SIGMA are matrices of every project.
  QCOMPARE(matrices, QString("Available: 97 of 100"));
  // The command is posted, so it may arrive only after Trigger has returned.
  QTRY_COMPARE(posted, QStringList{"matrix"});
  QVERIFY(dialog_gone);

  // 12 variables in rows of 900: Variable first, with what is left.
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$\nCREATE;X12=1$");
  CInsertItemDlg dialog(m.app.bridge(), nullptr);
  QCOMPARE(texts(*dialog.list()),
           (QStringList{"Variable", "Namelist", "Matrix", "Scalar", "Procedure"}));
  // The file gives 11 variables and CREATE adds X12, so 900 - 12 = 888 are left.
  QCOMPARE(dialog.availability()->text(), QString("Available: 888 of 900"));
  struct Kind {
    int row;
    int command;
    QString available;
  };
  // Namelist now takes row 1 and moves Matrix to row 2, so the command must come from KindOfRow
  // and not from a fixed row number. Row 0 is tried last: it must show its own count again after
  // the others.
  const Kind kinds[] = {{1, res::kCommandNewNamelist, "Available: 25 of 25"},
                        {2, res::kCommandNewMatrix, "Available: 97 of 100"},
                        {4, res::kCommandNewProcedure, "Available: 10 of 10"},
                        {0, res::kCommandNewVariable, "Available: 888 of 900"}};
  for (const Kind& k : kinds) {
    dialog.list()->setCurrentRow(k.row);
    QCOMPARE(dialog.availability()->text(), k.available);
    QCOMPARE(InsertItemCommand(dialog.KindOfRow(k.row)), k.command);
  }

  // The project tree's Insert key opens the same dialog; Cancel posts nothing.
  bool opened = false;
  AnswerModalDialog([&](QWidget* w) {
    auto* d = dynamic_cast<CInsertItemDlg*>(w);
    if (d == nullptr) return false;
    opened = true;
    d->reject();
    return true;
  });
  CProjectView* tree = m.app.projects().document()->view();
  // The dialog opens while the key is handled, so its answer had to be set up above.
  QTest::keyClick(tree, Qt::Key_Insert);
  QVERIFY(opened);
  QTest::qWait(20);
  // The one entry is the New Matrix from the first part. The short wait before gives a command
  // posted in spite of Cancel the time to arrive.
  QCOMPARE(posted.size(), 1);
}

// ---------------------------------------------------------------- help

void MenuCommandsTest::HelpEntries() {
  MenuApp m;
  QStringList not_available;
  // Collects the texts here, so that no box has to be answered for these two entries.
  m.app.show_not_available = [&](const QString& text) { not_available << text; };
  m.Trigger(res::kCommandHelpTopics);
  m.Trigger(res::kCommandHelpOnHelp);
  QCOMPARE(not_available, (QStringList{"Help Topics is not available in this version.",
                                       "Help on help is not available in this version."}));
  BoxSeen seen;
  AnswerBox(seen, QMessageBox::Ok);
  m.Trigger(res::kCommandDocumentation);
  QVERIFY2(seen.text.contains(DocumentationFolder()), qPrintable(seen.text));
  // Gives the check above its meaning: every string contains the empty one, so an empty folder
  // name would pass there.
  QVERIFY(DocumentationFolder().endsWith("docs"));
  QCOMPARE(seen.icon, QMessageBox::Information);
}

void MenuCommandsTest::WebSiteOpensTheHomePage() {
  {
    // This first application is gone before the setting is written; the second one reads the
    // address when it starts.
    MenuApp m;
    QVERIFY(!m.Enabled(res::kCommandWebSite));
  }
  // The address is a setting of its own.
  OpenApplicationSettings()->setValue("Help/home_page", "https://tarbek.example.org/");
  MenuApp m;
  QCOMPARE(m.app.settings().home_page, QString("https://tarbek.example.org/"));
  // Cancel opens nothing.
  BoxSeen question;
  AnswerBox(question, QMessageBox::Cancel);
  m.Trigger(res::kCommandWebSite);
  QVERIFY(question.text.contains("https://tarbek.example.org/"));
  // Checked before the second attempt, so that the one address found later is known to come from
  // OK.
  QVERIFY(m.opened.isEmpty());
  // OK opens the address; when the browser fails, the stop box says so.
  m.url_opens = false;
  BoxSeen failure;
  // The failure box appears within the same Trigger as the question, so its answer is set up while
  // the question is still open, just before OK is pressed.
  AnswerBox(question, QMessageBox::Ok, [&failure] { AnswerBox(failure, QMessageBox::Ok); });
  m.Trigger(res::kCommandWebSite);
  // The hook records the address before it reports the failure, so the attempt shows here even
  // though nothing opened.
  QCOMPARE(m.opened, QList<QUrl>{QUrl("https://tarbek.example.org/")});
  QCOMPARE(failure.text, QString(kWebSiteFailure));
  QCOMPARE(failure.icon, QMessageBox::Critical);
  // Saved back with the other settings.
  auto settings = OpenApplicationSettings();
  // Emptied first, so the value read back can only have come from Save.
  settings->clear();
  m.app.settings().Save(*settings);
  QCOMPARE(settings->value("Help/home_page").toString(), QString("https://tarbek.example.org/"));
}

// ---------------------------------------------------------------- the project

void MenuCommandsTest::SaveProjectAsAndClose() {
  MenuApp m;
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  const QString path = TempPath("saved as.tpj");
  // Removed so that the file found afterwards was written by this command.
  QFile::remove(path);
  m.save_answers = {path};
  m.Trigger(res::kCommandSaveProjectAs);
  QVERIFY(QFile::exists(path));
  CProjectDoc* document = m.app.projects().document();
  QCOMPARE(document->GetPathName(), path);
  QCOMPARE(document->GetTitle(), QString("saved as.tpj"));
  QVERIFY(!document->IsModified());
  // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
  // instead of reading past the end.
  QCOMPARE(m.app.settings().recent_projects.value(0), path);
  m.Trigger(res::kCommandCloseProject);
  QVERIFY(m.app.projects().document() == nullptr);
  QVERIFY(!m.Enabled(res::kCommandCloseProject));
}

void MenuCommandsTest::OutputWindowPlacedOnItsFirstUse() {
  // Written before the application is built. The placement holds the corners and QRect takes a
  // size: 640 - 40 = 600 wide and 330 - 30 = 300 high.
  WindowPlacement stored;
  stored.left = 40;
  stored.top = 30;
  stored.right = 640;
  stored.bottom = 330;
  WriteWindowPlacement(*OpenApplicationSettings(), "COutputEditorWndPos", stored);
  MenuApp m;
  m.app.frame()->resize(1000, 800);
  // In Qt a child counts as visible only when its parents are shown too, so the frame has to be
  // shown for the checks below.
  m.app.frame()->show();
  m.Trigger(res::kCommandOutputWindow);
  QWidget& window = m.app.frame()->output_document()->frame();
  QVERIFY(window.isVisible());
  QCOMPARE(window.geometry(), QRect(40, 30, 600, 300));
  // The stored placement applies only to the first use. After that the window comes back where it
  // was left, not at 40, 30.
  window.setGeometry(100, 120, 500, 250);
  window.hide();
  m.Trigger(res::kCommandOutputWindow);
  QVERIFY(window.isVisible());
  QCOMPARE(window.geometry(), QRect(100, 120, 500, 250));
}

// ---------------------------------------------------------------- the Model menu

void MenuCommandsTest::ModelEntriesOpenTheirDialogs() {
  MenuApp m;
  // Regression's dialog is built: it opens once there is a variable; the others wait for
  // theirs.
  QVERIFY(!m.Enabled(51031));
  m.Run("READ;FILE=\"" + Mtcars().toStdString() + "\"$");
  QVERIFY(m.Enabled(51031));
  // The Data Description entries open their dialogs (Plot Matrix with a matrix).
  m.Run("MATRIX;m=[1,2]$");
  QVERIFY(m.Enabled(51018));
  // The titles of the Model dialogs that the entries open.
  auto titles = [&m](std::initializer_list<int> ids) {
    QStringList shown;
    for (int id : ids) {
      // Each dialog is answered on its own, just before its command is chosen. Rejecting it ends
      // the Trigger below, so the next entry starts with no dialog open.
      AnswerModalDialog([&shown](QWidget* w) {
        auto* d = dynamic_cast<CModelDlg*>(w);
        if (d == nullptr) return false;
        shown << d->windowTitle();
        d->reject();
        return true;
      });
      m.Trigger(id);
    }
    return shown;
  };
  // The expected titles stand in the order of the ids. Plot Matrix, 51018, works here only because
  // a matrix was made above.
  QCOMPARE(titles({51005, 51003, 51010, 51029, 51018, 51041}),
           (QStringList{"DSTATS", "CROSSTAB", "HISTOGRAM", "PLOT", "MPLOT", "SPLOT"}));
  // The Linear Models and Time Series entries.
  QCOMPARE(titles({51037, 51038, 51033, 51011, 51035, 51012, 51000}),
           (QStringList{"2SLS", "3SLS", "SURE", "HREG", "TSCS", "IDENTIFY/SPECTRAL", "ARMAX"}));
  // The Binary Choice entries.
  QCOMPARE(titles({51026, 51043, 51001, 51039, 51019}),
           (QStringList{"PROBIT", "LOGIT (Binomial)", "BIVARIATE PROBIT", "MPROBIT",
                        "MSCORE/Klein&Spady"}));
  // The Discrete Choice entries (Gen. Maximum Entropy opens MLogit's).
  for (int id : {51025, 51021, 51047, 51004, 51014, res::kCommandMaximumEntropy})
    QVERIFY(m.Enabled(id));
  QCOMPARE(titles({51025, 51021, 51047, 51004, 51014, res::kCommandMaximumEntropy}),
           (QStringList{"ORDERED", "VOSKAR", "VOSKAR (Multnomial Probit, HEV, RPL)",
                        "DISCRETE CHOICE", "LOGIT (Multinomial and Generalized Maximum Entropy)",
                        "LOGIT (Multinomial and Generalized Maximum Entropy)"}));
  // The Nonlinear Regression and Numerical Analysis entries.
  for (int id : {51042, 51022, 51017, 51016, 51006, 51007, 51036}) QVERIFY(m.Enabled(id));
  QCOMPARE(titles({51042, 51022, 51017, 51016, 51006, 51007, 51036}),
           (QStringList{"NLSQ", "NLSURE", "MINIMIZE", "MAXIMIZE", "FINTEGRATE", "FPLOT", "WALD"}));
  // One name is added each time a factory is called, so the list shows which dialogs were made, in
  // what order and how often.
  QStringList made;
  auto factory = [&made](const QString& name) {
    return [&made, name](QWidget* parent) {
      made << name;
      auto dialog = std::make_unique<QDialog>(parent);
      dialog->setObjectName(name);
      return dialog;
    };
  };
  // These replace the built-in dialogs of the two entries. Gen. Maximum Entropy gets no factory of
  // its own: it must go through that of 51014, which is why "mlogit" appears twice in made.
  m.app.menu_hooks.model_dialogs[51031] = factory("regress");
  m.app.menu_hooks.model_dialogs[51014] = factory("mlogit");
  QStringList shown;
  auto close_next = [&shown] {
    AnswerModalDialog([&shown](QWidget* w) {
      shown << w->objectName();
      static_cast<QDialog*>(w)->reject();
      return true;
    });
  };
  close_next();
  m.Trigger(51031);
  close_next();
  m.Trigger(res::kCommandMaximumEntropy);
  close_next();
  m.Trigger(51014);
  QCOMPARE(made, (QStringList{"regress", "mlogit", "mlogit"}));
  // The widget that became modal carries the name its factory gave it, so equal lists mean that
  // each dialog made was also the one shown.
  QCOMPARE(shown, made);
  // Each is destroyed once closed.
  QVERIFY(m.app.frame()->findChildren<QDialog*>("regress").isEmpty());
}

TBK_GUI_TEST(MenuCommandsTest);

}  // namespace TBK_TEST_FILE
#include "menu_commands_test.moc"
