// The project's one-command dialogs with the real engine: the command each composes from its
// controls (run as composed), an input the engine rejects keeps the dialog open with the text
// as typed and a corrected one closes it and shows in the tree; New Variable's and New Scalar's
// name rule, Enter and function lists; the namelist dialog's fixed name and unchanged lists;
// the result-scalar viewer; the preset sort variable; the range's first labels; Review Tables;
// and how the menus, the tree and the data editor open them.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "fsrc/core/command_loop.h"
#include "gui/shell/data_windows/data_editor.h"
#include "gui/shell/dialogs/namelist_dialog.h"
#include "gui/shell/dialogs/new_variable.h"
#include "gui/shell/dialogs/review_tables.h"
#include "gui/shell/dialogs/sample_range.h"
#include "gui/shell/dialogs/scalar_dialogs.h"
#include "gui/shell/dialogs/sort_variable.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/project/project_document.h"
#include "gui/shell/project/project_view.h"
#include "res/commands.h"
#include "res/function_strings.h"
#include "res/project_dialogs.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The dialogs give each control its resource id, in decimal, as its object name. The result is
// nullptr when no child has both that name and type T; Type uses this to tell a one-line field
// from a multi-line one, while the other callers dereference the result unchecked.
template <class T>
T* Control(const QWidget& dialog, int id) {
  return dialog.findChild<T*>(QString::number(id));
}

// Replaces the whole text rather than adding to it. No key events are sent, so read-only fields
// change too; tests about real typing use QTest::keyClicks instead.
void Type(const QWidget& dialog, int id, const QString& text) {
  if (auto* line = Control<QLineEdit>(dialog, id))
    line->setText(text);
  else
    Control<QPlainTextEdit>(dialog, id)->setPlainText(text);
}

// click() does nothing on a disabled button, so a step that clicks OK also depends on the dialog
// having enabled it.
void Click(const QWidget& dialog, int id) {
  Control<QAbstractButton>(dialog, id)->click();
}

// Selects the rows of list whose texts are given (and only those).
void SelectRows(const QWidget& dialog, int id, const QStringList& texts) {
  QListWidget* list = Control<QListWidget>(dialog, id);
  // Every row is visited, so a selection left from an earlier call is cleared. A text that matches
  // no row is ignored without a failure.
  for (int row = 0; row < list->count(); ++row)
    list->item(row)->setSelected(texts.contains(list->item(row)->text()));
}

// The texts come in display order, so comparing the result checks the sorting of a list as well as
// its contents.
QStringList Rows(const QWidget& dialog, int id) {
  QStringList texts;
  QListWidget* list = Control<QListWidget>(dialog, id);
  for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
  return texts;
}

// Six variables of 100 rows, in this order: X, Z, CC, AA, BB, Y.
const char kData[] = "SAMPLE;1-100$\nCREATE;x=Trn(1,1);z=x*x;cc=x+1;aa=2*x;bb=x-3;y=x+z$";

// The real engine with its output recorded and its boxes scripted; a project is open.
struct DialogsApp {
  // The members are destroyed in reverse order: boxes and output go before app.
  CMainApp app;
  RecordingDocument output;
  ScriptedBoxes boxes;

  DialogsApp() {
    app.InitInstance({}, false);
    // Messages the engine would show are collected in boxes.shown, so no real box blocks the test
    // and the cases can check whether one came.
    app.bridge().SetBoxes(&boxes);
    app.bridge().SetOutputDocument(&output);
  }
  // output is destroyed before app, so the bridge must let go of it here; otherwise it would keep
  // a pointer to a dead document while app shuts down.
  ~DialogsApp() { app.bridge().SetOutputDocument(nullptr); }

  CEngineBridge& bridge() { return app.bridge(); }
  // Returns only when the commands have finished, so the next line can read their results. A
  // non-zero result is recorded as a failure, but the QCOMPARE leaves this helper only, not the
  // test that called it.
  void Run(const std::string& text) { QCOMPARE(bridge().RunCommandsAndWait(text), 0); }
  // Needs an open project, since the frame is dereferenced unchecked.
  CProjectView& tree() { return *app.projects().frame()->view(); }

  // The commands the engine echoed, from the output's lines.
  QStringList Echoed() const {
    // Oldest command first, and from the whole output since the start. Tests therefore look at
    // last(), or compare with a list or size taken before the step under test.
    QStringList commands;
    for (const OutputLine& line : output.lines) {
      const QString text = QString::fromStdString(line.text).trimmed();
      // An echo is recognised by its "|->" prefix, which is cut off: "|-> SORT;Lhs=Y$" gives
      // "SORT;Lhs=Y$". Other lines, such as error reports, are skipped.
      if (text.startsWith("|->")) commands << text.mid(3).trimmed();
    }
    return commands;
  }
  // The item named text in the tree's folder, or nullptr.
  QTreeWidgetItem* TreeItem(int folder, const QString& text) {
    // Only direct children are searched, and the match is case-sensitive: a variable typed as lz
    // must be looked up as LZ. A folder that is not found gives nullptr, like an item that is not
    // found.
    QTreeWidgetItem* parent = tree().FindItem(folder);
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
  }
};

// Answers the next modal dialog of class T with check, then closes it with Cancel unless check
// closed it; seen tells that it came.
template <class T>
void AnswerNext(std::function<void(T&)> check, bool& seen) {
  // Must be called before the step that opens the dialog, since that step blocks until the dialog
  // closes. check is copied into the handler, but seen is held by reference and must outlive it.
  AnswerModalDialog([check, &seen](QWidget* w) {
    auto* dialog = dynamic_cast<T*>(w);
    // A dialog of another class is left alone and seen stays false, so the caller's check of seen
    // fails.
    if (dialog == nullptr) return false;
    seen = true;
    check(*dialog);
    // A check that pressed OK has already closed the dialog and set its result; rejecting it again
    // would replace that result.
    if (dialog->isVisible()) dialog->reject();
    return true;
  });
}

// QTest runs the private slots in the order they are declared. Each test builds its own
// DialogsApp, so variables, namelists and dates made in one do not reach the next.
class ProjectDialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void ComposedTextsRunAsComposed();
  void RejectedInputStaysAsTyped();
  void NameRuleEnterAndFunctionLists();
  void NamelistNameAndChanges();
  void ResultScalarIsOnlyShown();
  void SortPresetsTheNamedVariable();
  void RangeStartsAtTheFirstObservation();
  void ReviewTablesShowsAndOnlyHints();
  void MenusTreeAndDataEditorOpenThem();
};

// All cases share one engine and run in table order, so each sees what the earlier ones left
// behind. The dated range has to stay last: its DATES command would turn the undated case's SAMPLE
// into PERIOD.
void ProjectDialogsTest::ComposedTextsRunAsComposed() {
  DialogsApp a;
  a.Run(kData);
  CEngineBridge& b = a.bridge();
  // open is a function, not a ready dialog, because the dialogs fill their controls from the
  // engine when constructed; each must be built only when its turn comes.
  struct Case {
    const char* name;
    std::function<QDialog*()> open;  // the dialog with its controls set
    QString text;
    bool closes;  // the engine accepts it
  };
  const Case cases[] = {
      {"new variable over all observations",
       [&] {
         // y already exists in the data, so this recomputes it in place, and index 5 still means Y
         // in the sort cases below.
         auto* d = new CNewVariableDlg(b, nullptr);
         Type(*d, res::kEditDialogName, "y");
         Type(*d, res::kEditDialogExpression, "2*x");
         Click(*d, res::kRadioFillAllObservations);
         return d;
       },
       "CREA;Fill;y=2*x$", true},
      {"new variable over the sample",
       [&] {
         // No radio button is clicked: the sample is the default, and it adds no Fill to the
         // command.
         auto* d = new CNewVariableDlg(b, nullptr);
         Type(*d, res::kEditDialogName, "lx");
         Type(*d, res::kEditDialogExpression, "Log(x)");
         return d;
       },
       "CREA;lx=Log(x)$", true},
      {"sort descending over all observations, carrying two",
       [&] {
         // Sort indexes count from 0 in data order, X, Z, CC, AA, BB, Y, so 5 presets Y as the
         // key.
         auto* d = new CSortVariableDlg(b, 5, nullptr);
         SelectRows(*d, res::kListSortAvailable, {"X", "Z"});
         Click(*d, res::kButtonSortCarry);
         Click(*d, res::kRadioSortDescending);
         Click(*d, res::kRadioSortAllObservations);
         return d;
       },
       "SORT;Lhs=Y;Rhs=X,Z;Desc;All$", true},
      {"sort carrying nothing", [&] { return new CSortVariableDlg(b, 5, nullptr); }, "SORT;Lhs=Y$",
       true},
      {"new namelist, members added out of order",
       [&] {
         // Index 0 asks for a new namelist; existing ones count from 1.
         auto* d = new CNamelistDlg(b, 0, nullptr);
         Type(*d, res::kEditNamelistName, "XL");
         // One Add per name, in the order CC, AA, BB. The command must still list AA,BB,CC,
         // because the members are kept in name order rather than in the order of adding.
         for (const char* name : {"CC", "AA", "BB"}) {
           SelectRows(*d, res::kListNamelistAvailable, {name});
           Click(*d, res::kButtonNamelistAdd);
         }
         return d;
       },
       "NAMELIST;XL=AA,BB,CC$", true},
      {"scalar",
       [&] {
         auto* d = new CNewScalarDlg(b, 0, nullptr);
         Type(*d, res::kEditDialogName, "sc");
         Type(*d, res::kEditDialogExpression, "2+3");
         return d;
       },
       "CALC;sc=2+3$", true},
      {"string slot 1",
       [&] {
         // Slots count from 1 but the string names from 0, so slot 1 composes st0.
         auto* d = new CStringEditDlg(b, 1, nullptr);
         Type(*d, res::kEditStringText, "hello world");
         return d;
       },
       "STRING;st0=hello world$", true},
      {"undated range",
       [&] {
         // Only the end is typed. The start keeps its preset first label, 1, which gives 1-100.
         auto* d = new CSampleRangeDlg(b, nullptr);
         Type(*d, res::kEditRangeTo, "100");
         return d;
       },
       "SAMPLE;1-100$", true},
      {"include into the sample",
       [&] {
         auto* d = new CIncludeDlg(b, nullptr);
         Type(*d, res::kEditDialogExpression, "x>50");
         return d;
       },
       "INCLUDE;x>50$", true},
      {"include as a new sample",
       [&] {
         auto* d = new CIncludeDlg(b, nullptr);
         Type(*d, res::kEditDialogExpression, "x>50");
         Click(*d, res::kRadioIncludeNewSample);
         return d;
       },
       "INCLUDE;New;x>50$", true},
      // The engine wants an expression: the dialog stays.
      {"include without an expression", [&] { return new CIncludeDlg(b, nullptr); }, "INCLUDE;$",
       false},
      {"dated range",
       [&] {
         // DATES must run before the dialog is built, because the constructor reads the first
         // label from it. From is then 1990.1, and the command becomes PERIOD instead of SAMPLE.
         a.Run("DATES;1990.1$");
         auto* d = new CSampleRangeDlg(b, nullptr);
         Type(*d, res::kEditRangeTo, "1994.4");
         return d;
       },
       "PERIOD;1990.1-1994.4$", true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog(c.open());
    // The dialog is shown without a modal loop, so the test keeps control. It must be visible
    // first, since isVisible() below is how closing is detected.
    dialog->show();
    // Forgets messages from earlier cases, so that the last check of the loop sees only what this
    // OK caused.
    a.boxes.shown.clear();
    Click(*dialog, res::kIdOk);
    // Guards the next line: last() must not be called on an empty list.
    QVERIFY2(!a.Echoed().isEmpty(), c.name);
    // A rejected command is echoed too, so the composed text is checked even for the case whose
    // dialog stays open.
    QCOMPARE(a.Echoed().last(), c.text);
    // Exactly one of the two may be true: a dialog still visible, or a case that expects it to
    // close.
    QVERIFY2(dialog->isVisible() != c.closes, c.name);
    // A box appears just when the engine refuses the command.
    QCOMPARE(a.boxes.shown.empty(), c.closes);
  }
}

// Each dialog goes through two rounds without being rebuilt: a bad text that must leave it open
// and unchanged, then a good one that must close it with Accepted.
void ProjectDialogsTest::RejectedInputStaysAsTyped() {
  DialogsApp a;
  a.Run(kData);
  CEngineBridge& b = a.bridge();
  struct Case {
    const char* name;
    std::function<QDialog*()> open;
    int field;
    QString rejected, accepted;
    int folder;  // where the tree shows the new item (0: none)
    QString item;
  };
  // Each rejected text is a broken form of the accepted one. For the range, To completes the
  // preset start 1, so "1-" composes SAMPLE;1-1-$ and "50" composes SAMPLE;1-50$.
  const Case cases[] = {
      {"new variable",
       [&] {
         auto* d = new CNewVariableDlg(b, nullptr);
         Type(*d, res::kEditDialogName, "lz");
         return d;
       },
       res::kEditDialogExpression, "Log(z", "Log(z)", kCodeVariables, "LZ"},
      {"scalar",
       [&] {
         auto* d = new CNewScalarDlg(b, 0, nullptr);
         Type(*d, res::kEditDialogName, "half");
         return d;
       },
       res::kEditDialogExpression, "1/", "1/2", kCodeScalars, "HALF"},
      {"include", [&] { return new CIncludeDlg(b, nullptr); }, res::kEditDialogExpression, "x>>1",
       "x>1", 0, ""},
      {"range", [&] { return new CSampleRangeDlg(b, nullptr); }, res::kEditRangeTo, "1-", "50", 0,
       ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog(c.open());
    dialog->show();
    Type(*dialog, c.field, c.rejected);
    a.boxes.shown.clear();
    // Marks where the output ends now, so an error reported in an earlier case cannot count for
    // this one.
    const qsizetype lines = a.output.lines.size();
    Click(*dialog, res::kIdOk);
    QVERIFY2(dialog->isVisible(), c.name);
    QVERIFY(!a.boxes.shown.empty());
    // Set when at least one of the lines added by this click contains "Error".
    bool reported = false;
    for (std::size_t i = static_cast<std::size_t>(lines); i < a.output.lines.size(); ++i)
      reported = reported || a.output.lines[i].text.find("Error") != std::string::npos;
    QVERIFY2(reported, c.name);
    // The field is a QLineEdit in the range dialog and a QPlainTextEdit in the others, so the text
    // is read from whichever exists.
    auto* line = Control<QLineEdit>(*dialog, c.field);
    QCOMPARE(
        line != nullptr ? line->text() : Control<QPlainTextEdit>(*dialog, c.field)->toPlainText(),
        c.rejected);
    // Replaces the bad text in the same dialog, which shows that it is still usable after a
    // refusal.
    Type(*dialog, c.field, c.accepted);
    Click(*dialog, res::kIdOk);
    QVERIFY2(!dialog->isVisible(), c.name);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    if (c.folder != 0) QVERIFY2(a.TreeItem(c.folder, c.item) != nullptr, c.name);
  }

  // While a run is busy nothing runs and the dialog stays with its input.
  std::atomic<bool> release{false};
  // The command loop is replaced by one that waits for release, so the run stays active for
  // exactly as long as the test needs. The text passed to RunCommands is never executed.
  b.SetCommandLoop([&release] {
    while (!release.load()) QThread::msleep(5);
  });
  // Unlike RunCommandsAndWait this returns while the run is still going; 0 means that it was
  // started.
  QCOMPARE(b.RunCommands("anything$", nullptr, true, 1), 0);
  CNewVariableDlg busy(b, nullptr);
  busy.show();
  Type(busy, res::kEditDialogName, "w");
  Type(busy, res::kEditDialogExpression, "1");
  Click(busy, res::kIdOk);
  QVERIFY(busy.isVisible());
  QCOMPARE(Control<QPlainTextEdit>(busy, res::kEditDialogExpression)->toPlainText(), QString("1"));
  release = true;
  // The run has to end before the real loop is put back and before release, which the waiting loop
  // holds by reference, goes out of scope.
  QTRY_VERIFY(!b.IsRunActive());
  // Puts the engine's own command loop back, so that later runs execute their text again.
  b.SetCommandLoop([] { ExecuteCommands(); });
}

void ProjectDialogsTest::NameRuleEnterAndFunctionLists() {
  DialogsApp a;
  a.Run(kData);
  struct Case {
    const char* name;
    std::function<QDialog*()> open;
    // The id of the first function string; the others follow at consecutive ids until an empty
    // one.
    int first_string;
    QString variable;
    QString typed;  // the command Enter runs once the name is typed
  };
  const Case cases[] = {
      {"new variable", [&] { return new CNewVariableDlg(a.bridge(), nullptr); },
       res::kStringCreateFunctions, "nv", "CREA;nv=Abs(-2)$"},
      {"new scalar", [&] { return new CNewScalarDlg(a.bridge(), 0, nullptr); },
       res::kStringScalarFunctions, "ns", "CALC;ns=Abs(-2)$"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog(c.open());
    dialog->show();
    // The keys and mouse clicks below go to real widgets, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* ok = Control<QPushButton>(*dialog, res::kIdOk);
    auto* name = Control<QLineEdit>(*dialog, res::kEditDialogName);
    auto* expression = Control<QPlainTextEdit>(*dialog, res::kEditDialogExpression);
    auto* functions = Control<QListWidget>(*dialog, res::kListDialogFunctions);

    // The call forms only, in name order.
    const QStringList listed = Rows(*dialog, res::kListDialogFunctions);
    // Counts the strings from first_string up to the first empty one. The list must have one row
    // for each, so a function added to the strings must appear in the dialog too.
    int entries = 0;
    while (!LoadString(c.first_string + entries).isEmpty()) ++entries;
    QCOMPARE(listed.size(), entries);
    // Compares neighbours without regard to case; equal names are allowed.
    for (qsizetype i = 1; i < listed.size(); ++i)
      QVERIFY2(listed[i - 1].compare(listed[i], Qt::CaseInsensitive) <= 0,
               qPrintable(listed[i - 1] + " before " + listed[i]));
    QVERIFY(listed.contains("Abs(x)"));
    // Joining the rows lets one check cover them all: a line break would mean that more than the
    // call form was listed.
    QVERIFY(!listed.join("").contains('\n'));
    QCOMPARE(functions->currentRow(), 0);

    // A double click puts the function in at the caret.
    expression->setPlainText("a+b");
    // textCursor() returns a copy, so the moved caret takes effect only when it is set back.
    // Position 2 lies between "a+" and "b", hence the expected "a+Log(x)b".
    QTextCursor caret = expression->textCursor();
    caret.setPosition(2);
    expression->setTextCursor(caret);
    QListWidgetItem* log = functions->findItems("Log(x)", Qt::MatchExactly).value(0);
    QVERIFY(log != nullptr);
    // The row may lie outside the visible part of the list, where a click at its position would
    // miss it.
    functions->scrollToItem(log);
    // The rectangle is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list.
    const QPoint at = functions->visualItemRect(log).center();
    // A real double click starts with a single one. Log(x) appears just once in the result, so the
    // single click must insert nothing.
    QTest::mouseClick(functions->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(functions->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(expression->toPlainText(), QString("a+Log(x)b"));

    // Without a name OK is disabled and Enter, in either field, does nothing.
    QVERIFY(!ok->isEnabled());
    // Used twice: as the count that must not grow while there is no name, and further down as the
    // position of the next echoed command.
    const qsizetype echoed = a.Echoed().size();
    QTest::keyClick(name, Qt::Key_Return);
    // A plain text editor would normally break the line here. The unchanged text below shows that
    // the dialog takes the key for itself.
    QTest::keyClick(expression, Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QCOMPARE(a.Echoed().size(), echoed);
    QCOMPARE(expression->toPlainText(), QString("a+Log(x)b"));

    // "?" says that help is not available.
    QStringList boxes;
    // The two dialog classes each have their own hook for this message, so the cast picks the
    // right one. Replacing it collects the text instead of opening a box that would wait for an
    // answer.
    if (auto* v = dynamic_cast<CNewVariableDlg*>(dialog.get()))
      v->show_not_available = [&](const QString& t) { boxes << t; };
    else
      dynamic_cast<CNewScalarDlg*>(dialog.get())->show_not_available = [&](const QString& t) {
        boxes << t;
      };
    Click(*dialog, res::kButtonDialogHelp);
    QCOMPARE(boxes, QStringList{"Help is not available in this version."});

    // With a name, Enter in the expression runs the command.
    QTest::keyClicks(name, c.variable);
    expression->setPlainText("Abs(-2)");
    QVERIFY(ok->isEnabled());
    QTest::keyClick(expression, Qt::Key_Return);
    // value() gives an empty string when nothing was echoed, so a command that did not run fails
    // the comparison instead of reading past the end.
    QCOMPARE(a.Echoed().value(echoed), c.typed);
    QVERIFY2(!dialog->isVisible(), c.name);
  }
}

void ProjectDialogsTest::NamelistNameAndChanges() {
  DialogsApp a;
  a.Run(kData);
  // The members are given as bb,aa on purpose: the dialog must show them as AA, BB. XL becomes
  // namelist 1.
  a.Run("NAMELIST;XL=bb,aa$");
  // An existing namelist: its name fixed, its members in name order, the rest available.
  CNamelistDlg edit(a.bridge(), 1, nullptr);
  edit.show();
  auto* name = Control<QLineEdit>(edit, res::kEditNamelistName);
  QCOMPARE(edit.windowTitle(), QString("Edit Namelist"));
  QCOMPARE(name->text(), QString("XL"));
  QVERIFY(name->isReadOnly());
  // Sent as key presses because setText, which Type uses, would change even a read-only field.
  QTest::keyClicks(name, "Q");
  QCOMPARE(name->text(), QString("XL"));
  QCOMPARE(Rows(edit, res::kListNamelistMembers), (QStringList{"AA", "BB"}));
  // (NAMELIST, read by the model pre-scan, made the _SAMPLE_ column.)
  QCOMPARE(Rows(edit, res::kListNamelistAvailable), (QStringList{"_SAMPLE_", "CC", "X", "Y", "Z"}));
  QCOMPARE(Control<QLabel>(edit, res::kTextNamelistCount)->text(), QString("2"));
  // OK without a move closes and runs nothing.
  const QStringList before = a.Echoed();
  Click(edit, res::kIdOk);
  QVERIFY(!edit.isVisible());
  QCOMPARE(edit.result(), int(QDialog::Accepted));
  QCOMPARE(a.Echoed(), before);

  // A move there and back counts as a change.
  CNamelistDlg again(a.bridge(), 1, nullptr);
  again.show();
  SelectRows(again, res::kListNamelistMembers, {"AA"});
  Click(again, res::kButtonNamelistRemove);
  QCOMPARE(Control<QLabel>(again, res::kTextNamelistCount)->text(), QString("1"));
  // AA goes back together with Z: one member left plus two added makes three. The command below
  // then gives the full list, not just the difference.
  SelectRows(again, res::kListNamelistAvailable, {"AA", "Z"});
  Click(again, res::kButtonNamelistAdd);
  QCOMPARE(Rows(again, res::kListNamelistMembers), (QStringList{"AA", "BB", "Z"}));
  Click(again, res::kIdOk);
  QCOMPARE(a.Echoed().last(), QString("NAMELIST;XL=AA,BB,Z$"));
  QCOMPARE(a.bridge().GetNamelistSize(1), 3);

  // A new namelist: OK needs a name and a member.
  CNamelistDlg fresh(a.bridge(), 0, nullptr);
  fresh.show();
  auto* ok = Control<QPushButton>(fresh, res::kIdOk);
  QCOMPARE(fresh.windowTitle(), QString("New Namelist"));
  QVERIFY(!ok->isEnabled());
  Type(fresh, res::kEditNamelistName, "NL");
  QVERIFY(!ok->isEnabled());
  SelectRows(fresh, res::kListNamelistAvailable, {"X"});
  Click(fresh, res::kButtonNamelistAdd);
  QVERIFY(ok->isEnabled());
  Type(fresh, res::kEditNamelistName, "");
  QVERIFY(!ok->isEnabled());
}

void ProjectDialogsTest::ResultScalarIsOnlyShown() {
  DialogsApp a;
  a.Run(kData);
  // The regression fills the engine's own scalars. CALC then adds one of the user's, so that both
  // kinds can be compared.
  a.Run("REGRESS;Lhs=z;Rhs=one,x$\nCALC;mine=1.5$");
  CEngineBridge& b = a.bridge();
  // Scalars count from 1 and the newest comes last, so the count is also the index of MINE.
  const int mine = b.GetScalarCount();
  QCOMPARE(b.GetScalarName(mine), QString("MINE"));
  struct Case {
    int index;
    bool viewer;
  };
  // Scalar 5 comes before MINE in the list and can be edited all the same, so the viewer mode
  // cannot be decided by comparing an index with the user's first scalar.
  for (const Case& c : {Case{1, true}, Case{5, false}, Case{mine, false}}) {
    CNewScalarDlg dialog(b, c.index, nullptr);
    dialog.show();
    auto* ok = Control<QPushButton>(dialog, res::kIdOk);
    QCOMPARE(Control<QLineEdit>(dialog, res::kEditDialogName)->text(), b.GetScalarName(c.index));
    // The field shows the current value, not the expression it came from: 1.5 appears as 1.500000.
    QCOMPARE(Control<QPlainTextEdit>(dialog, res::kEditDialogExpression)->toPlainText(),
             QString::asprintf("%f", b.GetScalarValue(c.index)));
    QCOMPARE(dialog.viewer(), c.viewer);
    // A viewer needs a single button, so OK becomes Close and Cancel is hidden. isVisible() on
    // Cancel is meaningful only because the dialog has been shown.
    QCOMPARE(ok->text(), QString(c.viewer ? "Close" : "OK"));
    QCOMPARE(Control<QPushButton>(dialog, res::kIdCancel)->isVisible(), !c.viewer);
    QCOMPARE(Control<QPlainTextEdit>(dialog, res::kEditDialogExpression)->isReadOnly(), c.viewer);
    QCOMPARE(Control<QLineEdit>(dialog, res::kEditDialogName)->isReadOnly(), c.viewer);
    QCOMPARE(Control<QPushButton>(dialog, res::kButtonAddFunction)->isEnabled(), !c.viewer);
    QCOMPARE(Control<QListWidget>(dialog, res::kListDialogFunctions)->isEnabled(), !c.viewer);
    // Only a viewer's button is pressed: it must close without a command, whereas OK on an
    // editable scalar is meant to run one.
    if (!c.viewer) continue;
    const QStringList before = a.Echoed();
    Click(dialog, res::kIdOk);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(a.Echoed(), before);
  }
  // Six decimals, whatever the value.
  QVERIFY(QString::asprintf("%f", b.GetScalarValue(mine)) == "1.500000");
}

void ProjectDialogsTest::SortPresetsTheNamedVariable() {
  DialogsApp a;
  a.Run(kData);
  CEngineBridge& b = a.bridge();
  // The index is the variable's place in the data (X, Z, CC, AA, BB, Y); the combo is sorted.
  for (auto [index, name] : {std::pair{1, "Z"}, std::pair{2, "CC"}, std::pair{0, "X"}}) {
    // Data index and combo row differ: Z is index 1 but row 5 of the sorted combo, and row 1 is
    // BB. The preset must therefore go by name, not by row.
    CSortVariableDlg dialog(b, index, nullptr);
    auto* key = Control<QComboBox>(dialog, res::kComboSortKey);
    QCOMPARE(key->currentText(), QString(name));
    QStringList keys;
    for (int i = 0; i < key->count(); ++i) keys << key->itemText(i);
    QCOMPARE(keys, (QStringList{"AA", "BB", "CC", "X", "Y", "Z"}));
    // This list keeps the data order, and the preset key itself is still offered in it.
    QCOMPARE(Rows(dialog, res::kListSortAvailable), (QStringList{"X", "Z", "CC", "AA", "BB", "Y"}));
  }
  // ">>" and double clicks move rows back and forth, appended in list order.
  CSortVariableDlg dialog(b, 0, nullptr);
  dialog.show();
  // BB is named first, yet Z lands first among the carried rows, because the order of the list
  // decides and not the order of selecting.
  SelectRows(dialog, res::kListSortAvailable, {"BB", "Z"});
  Click(dialog, res::kButtonSortCarry);
  QCOMPARE(Rows(dialog, res::kListSortCarry), (QStringList{"Z", "BB"}));
  SelectRows(dialog, res::kListSortCarry, {"Z"});
  // Z does not return to its old place after X; it is appended behind Y.
  Click(dialog, res::kButtonSortRelease);
  QCOMPARE(Rows(dialog, res::kListSortCarry), QStringList{"BB"});
  QCOMPARE(Rows(dialog, res::kListSortAvailable), (QStringList{"X", "CC", "AA", "Y", "Z"}));
  // CommandText only composes the text, so the result can be checked without sorting the data.
  QCOMPARE(dialog.CommandText(), QString("SORT;Lhs=X;Rhs=BB$"));
}

void ProjectDialogsTest::RangeStartsAtTheFirstObservation() {
  DialogsApp a;
  a.Run(kData);
  struct Case {
    const char* dates;
    QString first, label;
  };
  // The second case shows that the label is rewritten and not copied: 1985.03 comes out as 1985.3.
  // The last case returns to plain row numbers, which also changes the label text.
  const Case cases[] = {
      {"DATES;1990.1$", "1990.1", "Observation dates"},
      {"DATES;1985.03$", "1985.3", "Observation dates"},
      {"DATES;1950$", "1950", "Observation dates"},
      {"DATES;undated$", "1", "Observation rows:"},
  };
  for (const Case& c : cases) {
    // Each DATES replaces the one before. It must come before the dialog is built, since the
    // fields are filled in the constructor and the dialog is never shown.
    a.Run(c.dates);
    CSampleRangeDlg dialog(a.bridge(), nullptr);
    QCOMPARE(Control<QLineEdit>(dialog, res::kEditRangeFrom)->text(), c.first);
    QCOMPARE(Control<QLineEdit>(dialog, res::kEditRangeTo)->text(), c.first);
    QCOMPARE(Control<QLabel>(dialog, res::kTextRangeLabel)->text(), c.label);
  }
}

void ProjectDialogsTest::ReviewTablesShowsAndOnlyHints() {
  DialogsApp a;
  a.Run(kData);
  CEngineBridge& b = a.bridge();
  {
    // Table 1 is asked for although none exists: the dialog must still open, with an empty list
    // and Make Table disabled.
    CReviewTablesDlg empty(b, 1, nullptr);
    empty.show();
    QCOMPARE(Control<QListWidget>(empty, res::kListReviewTables)->count(), 0);
    QVERIFY(!Control<QPushButton>(empty, res::kIdOk)->isEnabled());
  }
  // CC is X + 1 exactly: both standard errors are (next to) zero.
  a.Run(
      "REGRESS;Lhs=z;Rhs=one,x;Table=free$\n"
      "REGRESS;Lhs=cc;Rhs=one,x;Table=held$");
  QCOMPARE(b.GetResultTableCount(), 2);
  // The arguments are the coefficient and then the table, both from 1: this is X in HELD. An error
  // this close to zero is what the dialog shows as FIXED.
  QVERIFY(b.GetResultTableStandardError(2, 2) < 1e-7);
  CReviewTablesDlg dialog(b, 2, nullptr);
  QStringList hints;
  // Collects the hint instead of showing a message box.
  dialog.show_information = [&](const QString& text) { hints << text; };
  dialog.show();
  auto* tables = Control<QListWidget>(dialog, res::kListReviewTables);
  auto* rows = Control<QTreeWidget>(dialog, res::kListReviewRows);
  auto* make = Control<QPushButton>(dialog, res::kIdOk);
  QCOMPARE(Rows(dialog, res::kListReviewTables), (QStringList{"FREE", "HELD"}));
  // Table numbers start at 1 and list rows at 0, so table 2 is row 1.
  QCOMPARE(tables->currentRow(), 1);
  QCOMPARE(Control<QLineEdit>(dialog, res::kEditReviewName)->text(), QString("HELD"));
  QCOMPARE(Control<QLineEdit>(dialog, res::kEditReviewType)->text(), b.GetResultTableType(2));
  QCOMPARE(rows->headerItem()->text(0), QString("Variable"));
  QCOMPARE(rows->headerItem()->text(1), QString("Parameter"));
  QCOMPARE(rows->headerItem()->text(2), QString("Std.Err."));
  // The statistics first, without a standard error; then the coefficients; the held one FIXED.
  const int statistics = b.GetResultTableStatisticCount(2);
  // The two extra rows are the coefficients, Constant and X.
  QCOMPARE(rows->topLevelItemCount(), statistics + 2);
  for (int i = 0; i < statistics; ++i) {
    // Statistics are numbered from 1 in the engine but from 0 in the rows, hence i + 1.
    QCOMPARE(rows->topLevelItem(i)->text(0), b.GetResultTableStatisticName(i + 1, 2));
    QCOMPARE(rows->topLevelItem(i)->text(2), QString());
  }
  QTreeWidgetItem* constant = rows->topLevelItem(statistics);
  // CC = 1 + 1*X, so both the constant and the coefficient of X read 1.
  QTreeWidgetItem* held = rows->topLevelItem(statistics + 1);
  QCOMPARE(constant->text(0), QString("Constant"));
  QCOMPARE(constant->text(1), QString("1"));
  QCOMPARE(held->text(0), QString("X"));
  QCOMPARE(held->text(1), QString("1"));
  QCOMPARE(held->text(2), QString("FIXED"));
  // Another table shows its own rows, its standard errors by "%g".
  tables->setCurrentRow(0);
  QCOMPARE(Control<QLineEdit>(dialog, res::kEditReviewName)->text(), QString("FREE"));
  const int first = b.GetResultTableStatisticCount(1);
  QCOMPARE(rows->topLevelItemCount(), first + 2);
  QCOMPARE(rows->topLevelItem(first + 1)->text(1),
           QString::asprintf("%g", b.GetResultTableCoefficient(2, 1)));
  QCOMPARE(rows->topLevelItem(first + 1)->text(2),
           QString::asprintf("%g", b.GetResultTableStandardError(2, 1)));

  // Make Table follows the check boxes; it runs nothing and only gives the hint.
  QVERIFY(!make->isEnabled());
  // The check box is separate from the current row: row 0 is current here while row 1 gets
  // checked, and only the check enables Make Table.
  tables->item(1)->setCheckState(Qt::Checked);
  QVERIFY(make->isEnabled());
  const QStringList before = a.Echoed();
  make->click();
  QVERIFY(!dialog.isVisible());
  // The result holds table numbers, not rows: checked row 1 is reported as 2.
  QCOMPARE(dialog.checked_tables(), std::vector<int>{2});
  QCOMPARE(a.Echoed(), before);
  QVERIFY(hints.isEmpty());  // the hint comes once the dialog has closed
  bool seen = false;
  // Set up before DoModal, which blocks until this answer has pressed the button.
  AnswerNext<CReviewTablesDlg>(
      [](CReviewTablesDlg& d) {
        Control<QListWidget>(d, res::kListReviewTables)->item(0)->setCheckState(Qt::Checked);
        Control<QPushButton>(d, res::kIdOk)->click();
      },
      seen);
  // The second dialog goes through DoModal, the path that gives the hint after closing; the first
  // one was only shown, so its hints stayed empty.
  CReviewTablesDlg modal(b, 1, nullptr);
  modal.show_information = [&](const QString& text) { hints << text; };
  QCOMPARE(modal.DoModal(), int(QDialog::Accepted));
  QVERIFY(seen);
  QCOMPARE(hints, QStringList{kMakeTableHint});
  QCOMPARE(a.Echoed(), before);
}

void ProjectDialogsTest::MenusTreeAndDataEditorOpenThem() {
  DialogsApp a;
  CommandRegistry& commands = a.app.frame()->commands();
  // The lists of states below follow this order, so a new id needs a new place in each of them.
  const int ids[] = {res::kCommandNewVariable, res::kCommandNewNamelist,
                     res::kCommandNewScalar,   res::kCommandSortVariable,
                     res::kCommandSampleRange, res::kCommandSampleInclude,
                     res::kCommandReviewTables};
  auto enabled = [&] {
    // Refreshes the actions first; otherwise their enabled state could date from before the last
    // command.
    a.app.frame()->UpdateCommands();
    QList<bool> states;
    for (int id : ids) states << commands.Action(id)->isEnabled();
    return states;
  };
  // A project without variables: only New Variable and New Scalar.
  QCOMPARE(enabled(), (QList<bool>{true, false, true, false, false, false, false}));
  a.Run(kData);
  QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true, true, false}));
  // Supplies what the remaining steps open: a table for Review Tables, namelist 1, and a text in
  // st1, which is string slot 2.
  a.Run("REGRESS;Lhs=z;Rhs=one,x;Table=free$\nNAMELIST;XL=aa$\nSTRING;st1=kept text$");
  QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true, true, true}));

  // Each menu command opens its dialog.
  struct Opening {
    int id;
    QString caption;
  };
  const Opening openings[] = {
      {res::kCommandNewVariable, "New Variable(s)"},  {res::kCommandNewNamelist, "New Namelist"},
      {res::kCommandNewScalar, "New Scalar"},         {res::kCommandSortVariable, "Sort Variable"},
      {res::kCommandSampleRange, "Set Sample Range"}, {res::kCommandSampleInclude, "Include"},
      {res::kCommandReviewTables, "Review Tables"},
  };
  for (const Opening& o : openings) {
    QString caption;
    bool seen = false;
    // QDialog as the type accepts whichever dialog comes; the caption then tells whether it was
    // the right one.
    AnswerNext<QDialog>([&](QDialog& d) { caption = d.windowTitle(); }, seen);
    // Returns only after the dialog has closed, so seen and caption can be read straight away.
    commands.Action(o.id)->trigger();
    QVERIFY(seen);
    QCOMPARE(caption, o.caption);
  }

  // The tree opens the string, namelist, scalar and table items in their dialogs.
  CProjectView& tree = a.tree();
  bool seen = false;
  AnswerNext<CStringEditDlg>(
      [](CStringEditDlg& d) {
        // A failed comparison here leaves only this lambda; AnswerNext still cancels the dialog,
        // so the test does not hang.
        QCOMPARE(Control<QLineEdit>(d, res::kEditStringText)->text(), QString("kept text"));
        QCOMPARE(d.CommandText(), QString("STRING;st1=kept text$"));
      },
      seen);
  // Slot 2 is st1, the same shift by one as between slot 1 and st0.
  tree.OpenItem(tree.FindItem(kCodeStringSlot + 2), true);
  QVERIFY(seen);
  seen = false;
  AnswerNext<CNamelistDlg>(
      [](CNamelistDlg& d) {
        QCOMPARE(Control<QLineEdit>(d, res::kEditNamelistName)->text(), QString("XL"));
      },
      seen);
  tree.OpenItem(tree.FindItem(kCodeNamelists + 1), true);
  QVERIFY(seen);
  seen = false;
  // Scalar 1 is a result scalar, so the tree must open it as a viewer.
  AnswerNext<CNewScalarDlg>([](CNewScalarDlg& d) { QVERIFY(d.viewer()); }, seen);
  tree.OpenItem(tree.FindItem(kCodeScalars + 1), true);
  QVERIFY(seen);
  seen = false;
  AnswerNext<CReviewTablesDlg>(
      [](CReviewTablesDlg& d) {
        QCOMPARE(Control<QLineEdit>(d, res::kEditReviewName)->text(), QString("FREE"));
      },
      seen);
  tree.OpenItem(tree.FindItem(kCodeTables + 1), true);
  QVERIFY(seen);

  // The Variables folder's New Variable... is the main frame's; a variable's Sort... presets it.
  tree.Select(tree.FindItem(kCodeVariables));
  // The menu owns its actions, so new_variable is valid only until the menu is replaced below.
  std::unique_ptr<QMenu> menu(tree.CreateContextMenu(tree.Selected(), nullptr));
  QAction* new_variable = menu->actions().value(1);
  QCOMPARE(new_variable->text(), QString("New Variable..."));
  QVERIFY(new_variable->isEnabled());
  seen = false;
  AnswerNext<CNewVariableDlg>([](CNewVariableDlg&) {}, seen);
  new_variable->trigger();
  QVERIFY(seen);
  QTreeWidgetItem* aa = a.TreeItem(kCodeVariables, "AA");
  QVERIFY(aa != nullptr);
  tree.Select(aa);
  menu.reset(tree.CreateContextMenu(aa, nullptr));
  QAction* sort = menu->actions().value(2);
  QCOMPARE(sort->text(), QString("Sort..."));
  QVERIFY(sort->isEnabled());
  QString key;
  seen = false;
  AnswerNext<CSortVariableDlg>(
      [&](CSortVariableDlg& d) { key = Control<QComboBox>(d, res::kComboSortKey)->currentText(); },
      seen);
  sort->trigger();
  QVERIFY(seen);
  QCOMPARE(key, QString("AA"));
  // Project > Sort Variable goes to the active project window, which presets its selection.
  a.app.frame()->client()->setActiveSubWindow(a.app.projects().frame());
  // CC is chosen because the previous step used AA: a preset left over from there would fail the
  // comparison.
  tree.Select(a.TreeItem(kCodeVariables, "CC"));
  seen = false;
  AnswerNext<CSortVariableDlg>(
      [&](CSortVariableDlg& d) { key = Control<QComboBox>(d, res::kComboSortKey)->currentText(); },
      seen);
  commands.Action(res::kCommandSortVariable)->trigger();
  QVERIFY(seen);
  QCOMPARE(key, QString("CC"));

  // In the data editor the Insert key opens New Variable(s); its Sort Variable presets the
  // current column's variable.
  OpenDataEditorAtVariable(*a.app.frame(), 2);
  auto* opened =
      dynamic_cast<CDataEditorDoc*>(a.app.frame()->FindDocumentOfClass("CDataEditorDoc"));
  QVERIFY(opened != nullptr && !opened->views().empty());
  seen = false;
  AnswerNext<CNewVariableDlg>([](CNewVariableDlg&) {}, seen);
  QTest::keyClick(opened->views().front(), Qt::Key_Insert);
  // Waits with the event loop running, so a dialog that opens only after the key press has
  // returned is still caught.
  QTRY_VERIFY(seen);
  CDataEditorWnd editor(a.bridge());
  editor.show();
  CDataEditorView& pane = editor.active_view();
  // Column 1, counted from 0, belongs to Z, the second variable of the data.
  pane.SetSelection({2, 1, 2, 1}, {2, 1});
  // key still holds CC from the previous step and must not be mistaken for a new answer.
  key.clear();
  seen = false;
  AnswerNext<CSortVariableDlg>(
      [&](CSortVariableDlg& d) { key = Control<QComboBox>(d, res::kComboSortKey)->currentText(); },
      seen);
  QVERIFY(pane.RunCommand(kCommandSortVariable));
  QVERIFY(seen);
  QCOMPARE(key, QString("Z"));

  // Without a project every one of them is disabled.
  a.app.projects().ask_save = [](const QString&) { return SaveAnswer::kNo; };
  // The No answer set above lets the document close without saving and without a question. From
  // here on a.tree() must not be used, since its project is gone.
  QVERIFY(a.app.projects().CloseDocument());
  QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false, false, false}));
}

TBK_GUI_TEST(ProjectDialogsTest);

}  // namespace TBK_TEST_FILE
#include "project_dialogs_test.moc"
