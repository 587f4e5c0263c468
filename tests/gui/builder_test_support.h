// What the tests of the command builder's dialogs share: controls found, clicked, typed into
// and chosen by their ids, list items selected by their texts, the refused values' messages
// recorded, and the real engine with a data set read and its output recorded.
#pragma once

#include <QAction>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/tab_control.h"
#include "res/dialog_templates.h"
#include "res/dialogs.h"
#include "tests/gui/gui_test_support.h"

namespace tbk::testing {

template <class T>
T* Control(const QWidget& dialog, int id) {
  return dialog.findChild<T*>(QString::number(id));
}

// Clicks button id, which must be there and enabled.
void Click(const QWidget& dialog, int id);
// The text of edit or combo id.
void Type(const QWidget& dialog, int id, const QString& text);
// Item index of drop-down list id.
void Choose(const QWidget& dialog, int id, int index);
// Selects the items of list id whose texts are given, and only those.
void Select(const QWidget& dialog, int id, const QStringList& texts);
// Selects texts in the available names (1084) and moves them to the chosen ones (1086).
void ChooseVariables(const QWidget& page, const QStringList& texts);
void Add(QTreeWidget& list, const QStringList& texts);
QStringList Items(const QTreeWidget& list);
QTreeWidget& List(const QWidget& dialog, int id);
// Selects texts in the available names (1084) and copies them with button copy.
void Copy(const QWidget& page, int copy, const QStringList& texts);
// Selects texts in list from and moves them with button choose.
void Move(const QWidget& page, int from, int choose, const QStringList& texts);
// Adds an equation of the names through "Add Eqn..." and the Equation dialog.
void AddEquation(const QWidget& page, const QStringList& names);

// Answers the next modal dialog of class T: set changes its controls, then OK (or Cancel).
template <class T>
void Answer(std::function<void(T&)> set, bool ok = true) {
  AnswerModalDialog([set, ok](QWidget* w) {
    auto* dialog = dynamic_cast<T*>(w);
    if (dialog == nullptr) return false;
    set(*dialog);
    Click(*dialog, ok ? res::kIdOk : res::kIdCancel);
    return true;
  });
}

// A command of the registry shown in a Model dialog (not run) over the engine's names.
struct Host {
  std::unique_ptr<CCommand> command;
  std::unique_ptr<CModelDlg> dialog;
  Host(const char* name, CEngineBridge& bridge);
  ~Host();
  QWidget& page(int i) const;
  // Shows page i (leaving the page shown validates it).
  void Show(int i);
  // What Run would compose: the page shown validated, then the text ("refused" when the page
  // refuses a value).
  QString Compose();
};

// The messages of refused values, in order, while the object lives.
struct Messages {
  QStringList shown;
  Messages();
  ~Messages();
};

// The real engine with the data of path read (a file of the oracle folder), its output
// recorded and its boxes scripted.
struct EngineApp {
  CMainApp app;
  RecordingDocument output;
  ScriptedBoxes boxes;
  explicit EngineApp(const QString& data_file, int variables);
  ~EngineApp();
  CEngineBridge& bridge() { return app.bridge(); }
  // Runs text; fails the program when the engine reports an error.
  void Run(const std::string& text);
  QStringList LinesFrom(std::size_t first) const;
};

QString OracleFile(const char* relative);

// A test class over the real engine: before its first test the test environment is prepared,
// data_file read (variables columns) and the commands of setup run; after its last test the
// engine is closed.
class EngineAppTest : public QObject {
  Q_OBJECT

 protected:
  EngineAppTest(QString data_file, int variables, std::vector<std::string> setup = {});
  ~EngineAppTest() override;

  std::unique_ptr<EngineApp> engine_;

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

 private:
  QString data_file_;
  int variables_;
  std::vector<std::string> setup_;
};

// The commands of the script test tests/scripts/name.tbk, without its comments, empty lines
// and set-up (READ, SAMPLE and MATRIX).
QStringList ScriptCommands(const char* name);
// The same without the lines that set_up matches (instead of those three set-up commands).
QStringList ScriptCommands(const char* name, const QRegularExpression& set_up);
// The lines of a script test's .expected from the echo of command up to the next echo, each
// trimmed, without trailing empty lines.
QStringList ExpectedSection(const char* expected_file, const QString& command);
// Lines trimmed, trailing empty lines dropped.
QStringList Trimmed(QStringList lines);
// lines without the date and time of an estimation.
QStringList Undated(QStringList lines);

// The values of line key of a reference file of the oracle folder ("key v1 v2 ...").
QList<double> Reference(const char* relative, const QString& key);
// The coefficients of the output's tables, in their order ("NAME|  value ...").
QList<double> Coefficients(const QStringList& lines);
// The first reference.size() coefficients equal the reference to 1e-4 relative (the digits
// the tables print).
bool SameCoefficients(const QList<double>& coefficients, const QList<double>& reference);

// A command of the registry shown in a Model dialog (not run) over the engine's names.
struct BuilderHost {
  std::unique_ptr<CCommand> command;
  std::unique_ptr<CModelDlg> dialog;
  BuilderHost(const char* name, CEngineBridge& bridge) : command(CreateCommand(name, &bridge)) {
    ModelDialogServices services;
    services.bridge = &bridge;
    dialog = std::make_unique<CModelDlg>(command.get(), services);
    dialog->show();
  }
  QWidget& page(int i) const { return *command->GetPage(i); }
  void Show(int i) { QVERIFY(dialog->tab_control().SelectPage(i)); }
  // What Run would compose: the page shown validated, then the text.
  QString Compose() {
    auto* shown =
        static_cast<CCBPage*>(dialog->tab_control().GetPage(dialog->tab_control().GetCurSel()));
    if (!shown->UpdateData(true)) return "refused";
    return command->GetCommandText();
  }
};

// A command of class C shown in a Model dialog (not run) over the engine's names.
template <class C>
struct PageHost {
  C command;
  std::unique_ptr<CModelDlg> dialog;
  explicit PageHost(CEngineBridge& bridge) {
    ModelDialogServices services;
    services.bridge = &bridge;
    dialog = std::make_unique<CModelDlg>(&command, services);
    dialog->show();
  }
  QWidget& page(int i) { return *command.GetPage(i); }
  void Show(int i) { QVERIFY(dialog->tab_control().SelectPage(i)); }
  // What Run would compose: the page shown validated, then the text.
  QString Compose() {
    auto* shown =
        static_cast<CCBPage*>(dialog->tab_control().GetPage(dialog->tab_control().GetCurSel()));
    if (!shown->UpdateData(true)) return "refused";
    return command.GetCommandText();
  }
};

// What a command of class C composes once set has filled its pages in (a fresh dialog each
// call).
template <class C>
std::function<QString()> Composed(CEngineBridge& bridge, std::function<void(PageHost<C>&)> set) {
  return [&bridge, set] {
    PageHost<C> h(bridge);
    set(h);
    return h.Compose();
  };
}

// The states of controls as a string: "1" enabled, "0" disabled.
QString States(const QWidget& page, std::initializer_list<int> ids);

// Triggers action and returns the window title of the Model dialog it opens, which is closed
// unanswered (empty when none opens).
QString OpenedModelDialogTitle(QAction& action);

// An entry of the Model menu: the title of the Model dialog it opens, which the command
// builder's catalogue finds under the same name with help context help.
struct ModelMenuEntry {
  int id;
  const char* title;
  int help;
};
// Every entry is enabled and opens its dialog, and the wizard's catalogue knows its title.
void CheckMenuEntriesReachTheirDialogs(EngineApp& engine, std::span<const ModelMenuEntry> entries);

// A row of a table of composed texts: command (a class of the registry) shown on data set data,
// its pages filled in by set, and the text it must compose.
struct ComposedRow {
  const char* name;
  const char* data;
  const char* command;
  std::function<void(BuilderHost&)> set;
  QString text;
};

// Each row's command composed in a Model dialog once row.set has filled its pages in, with
// data set row.data held (through use) first: every text is row.text, no value was refused,
// and the texts are, in order, the commands of the script that runs them.
void CheckComposedTexts(std::span<const ComposedRow> rows, CEngineBridge& bridge,
                        const std::function<void(const char*)>& use, const Messages& messages,
                        const QStringList& script);

// A regression's Main page: the dependent variable lhs, the regressors rhs and what main sets;
// then the Options page, set by options.
std::function<void(BuilderHost&)> MainAndOptions(const char* lhs, QStringList rhs,
                                                 std::function<void(QWidget&)> options = {},
                                                 std::function<void(QWidget&)> main = {});

// Answers the next modal dialog of class T: set changes its controls, then OK.
template <class T>
void AnswerOk(std::function<void(T&)> set) {
  AnswerModalDialog([set](QWidget* w) {
    auto* dialog = dynamic_cast<T*>(w);
    if (dialog == nullptr) return false;
    set(*dialog);
    Click(*dialog, res::kIdOk);
    return true;
  });
}

// Opens the option dialog of button on page and sets one of its options: Model Estimates
// ;PrintVC, Fitted Values ;List, Optimization ;Maxit=50, Hypothesis Tests ;Test:<test>.
void SetOption(const QWidget& page, int button, const QString& test = {});
// Moves names from the available list (1084) of an Options page by its "<<" (1280).
void ChooseOnOptions(const QWidget& page, const QStringList& names);
// Chooses the item of drop-down list id by its text.
void ChooseText(const QWidget& page, int id, const QString& text);
// The output after the echo of the command (which may span lines), without the date and
// time of the estimation (they differ from the runner's).
QStringList ResultLines(QStringList lines);

}  // namespace tbk::testing
