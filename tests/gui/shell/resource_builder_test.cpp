// The builder of the constant tables: every dialog template builds with its controls, ids,
// texts, places and tab order; dialog units follow the font; buttons close through the
// dialog's own accept and reject; menus, accelerators and the string table.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <vector>

#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"
#include "res/menus.h"
#include "tests/gui/gui_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QString Text(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// The widgets of dialog that Tab reaches, in the order Tab reaches them.
std::vector<QWidget*> TabChain(QDialog& dialog) {
  std::vector<QWidget*> chain;
  QWidget* w = dialog.nextInFocusChain();
  while (w != &dialog && chain.size() < 100) {
    if (w->parentWidget() == &dialog && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
    w = w->nextInFocusChain();
  }
  return chain;
}

QString ShownText(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* choices = qobject_cast<const QComboBox*>(w)) {
    QStringList items;
    for (int i = 0; i < choices->count(); ++i) items << choices->itemText(i);
    return items.join('\n');
  }
  if (auto* list = qobject_cast<const QListWidget*>(w)) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items.join('\n');
  }
  return {};
}

// Counts how the dialog was closed, through its own overrides.
class CountingDialog : public QDialog {
 public:
  void accept() override { ++accepted; }
  void reject() override { ++rejected; }
  int accepted = 0;
  int rejected = 0;
};

class ResourceBuilderTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { PrepareGuiTestEnvironment(); }

  void TemplatesBuildTheirControls_data();
  void TemplatesBuildTheirControls();
  void DialogUnitsFollowTheFont();
  void ButtonsLabelsAndGroups();
  void MenusAcceleratorsAndStrings();
  void MainFrameMenusComeFromTheTable();
};

void ResourceBuilderTest::TemplatesBuildTheirControls_data() {
  QTest::addColumn<int>("id");
  for (const res::DialogTemplate& t : res::kDialogTemplates)
    QTest::newRow(qPrintable(Text(t.caption))) << t.id;
}

void ResourceBuilderTest::TemplatesBuildTheirControls() {
  QFETCH(int, id);
  const res::DialogTemplate& t = *res::FindDialogTemplate(id);
  QDialog dialog;
  dialog.setFont(QFont("DejaVu Sans", 9));
  QVERIFY(BuildDialog(dialog, id));
  QCOMPARE(dialog.objectName(), QString::number(id));
  QCOMPARE(dialog.windowTitle(), Text(t.caption));
  QCOMPARE(dialog.size(), DialogUnitsToPixels(dialog.font(), 0, 0, t.cx, t.cy).size());
  std::vector<QWidget*> focusable;
  for (const res::ControlTemplate& c : t.controls) {
    QWidget* w = nullptr;
    if (c.id == res::kIdStatic) {
      for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->text() == Text(c.text)) w = l;
    } else {
      w = DialogControl<QWidget>(dialog, c.id);
    }
    QVERIFY2(w != nullptr, qPrintable(QString("control %1").arg(c.id)));
    QCOMPARE(w->parentWidget(), &dialog);
    QCOMPARE(w->geometry(), DialogUnitsToPixels(dialog.font(), c.x, c.y, c.cx, c.cy));
    if (c.kind != res::ControlKind::kAnimation) QCOMPARE(ShownText(w), Text(c.text));
    QCOMPARE(w->isEnabled(), (c.style & res::kStyleDisabled) == 0);
    if (w->focusPolicy() & Qt::TabFocus) focusable.push_back(w);
  }
  // Tab goes through the controls in the order of the table.
  const std::vector<QWidget*> chain = TabChain(dialog);
  QCOMPARE(chain, focusable);
  // The first field takes the focus, not a button.
  if (!focusable.empty() && qobject_cast<QPushButton*>(focusable.front()) == nullptr)
    QCOMPARE(dialog.focusWidget(), focusable.front());
  QVERIFY(!BuildDialog(dialog, 99999));
}

void ResourceBuilderTest::DialogUnitsFollowTheFont() {
  const QFont small("DejaVu Sans", 8);
  const QFont large("DejaVu Sans", 16);
  const QSize base = DialogBaseUnits(small);
  QVERIFY(base.width() > 0 && base.height() > 0);
  // Four units across are one average character, eight down one line.
  QCOMPARE(DialogUnitsToPixels(small, 4, 8, 40, 16),
           QRect(base.width(), base.height(), 10 * base.width(), 2 * base.height()));
  QVERIFY(DialogBaseUnits(large).width() > base.width());
  QVERIFY(DialogBaseUnits(large).height() > base.height());
  QDialog a;
  a.setFont(small);
  BuildDialog(a, res::kDialogReject);
  QDialog b;
  b.setFont(large);
  BuildDialog(b, res::kDialogReject);
  QVERIFY(b.width() > a.width() && b.height() > a.height());
}

void ResourceBuilderTest::ButtonsLabelsAndGroups() {
  CountingDialog reject;
  BuildDialog(reject, res::kDialogReject);
  // OK and Cancel reach the dialog's own overrides.
  DialogControl<QPushButton>(reject, res::kIdOk)->click();
  DialogControl<QPushButton>(reject, res::kIdCancel)->click();
  QCOMPARE(reject.accepted, 1);
  QCOMPARE(reject.rejected, 1);
  QVERIFY(DialogControl<QPushButton>(reject, res::kIdOk)->isDefault());
  // The two radio buttons exclude each other.
  auto* from = DialogControl<QRadioButton>(reject, res::kRadioRejectFromSample);
  auto* fresh = DialogControl<QRadioButton>(reject, res::kRadioRejectNewSample);
  from->setChecked(true);
  fresh->setChecked(true);
  QVERIFY(!from->isChecked());
  // "Using &expression:" gives its letter to the expression field.
  QLabel* label = nullptr;
  for (QLabel* l : reject.findChildren<QLabel*>())
    if (l->text() == "Using &expression:") label = l;
  QVERIFY(label != nullptr);
  QCOMPARE(label->buddy(), DialogControl<QWidget>(reject, res::kEditRejectExpression));

  // A number field takes digits only; buttons with ids of their own close the engine dialogs.
  CountingDialog rows;
  BuildDialog(rows, res::kDialogObservationCount);
  auto* count = DialogControl<QLineEdit>(rows, res::kEditObservationCount);
  QTest::keyClicks(count, "-1x2");
  QCOMPARE(count->text(), QString("12"));
  DialogControl<QPushButton>(rows, res::kButtonObservationCountOk)->click();
  DialogControl<QPushButton>(rows, res::kButtonObservationCountCancel)->click();
  QCOMPARE(rows.accepted, 1);
  QCOMPARE(rows.rejected, 1);
}

void ResourceBuilderTest::MenusAcceleratorsAndStrings() {
  QObject owner;
  CommandRegistry commands(&owner);
  static constexpr res::MenuEntry kMenu[] = {
      {0, 0, "&One"},
      {1, res::kCommandFileNew},
      {1, 0},
      {1, 0, "&Sub"},
      {2, res::kCommandRun, "Run &It"},
      {2, 99},
      {1, res::kCommandFileOpen},
      {0, 0, "&Two"},
      {1, res::kCommandOptions},
  };
  QMenuBar bar;
  BuildMenuBar(bar, kMenu, [&](int id) { return id == 99 ? nullptr : commands.Action(id); });
  const QList<QAction*> top = bar.actions();
  QCOMPARE(top.size(), 2);
  QCOMPARE(top[0]->text(), QString("&One"));
  const QList<QAction*> one = top[0]->menu()->actions();
  QCOMPARE(one.size(), 4);  // New, separator, Sub, Open
  QCOMPARE(one[0], commands.Action(res::kCommandFileNew));
  QVERIFY(one[1]->isSeparator());
  QCOMPARE(one[2]->menu(), FindSubmenu(bar, "&Sub"));
  QCOMPARE(one[3], commands.Action(res::kCommandFileOpen));
  // An entry's own text wins; an entry without an action is left out.
  const QList<QAction*> sub = one[2]->menu()->actions();
  QCOMPARE(sub.size(), 1);
  QCOMPARE(sub[0]->text(), QString("Run &It"));
  QCOMPARE(top[1]->menu()->actions().value(0), commands.Action(res::kCommandOptions));

  ApplyAccelerators(commands, res::kMainAccelerators);
  QCOMPARE(commands.Action(res::kCommandFileNew)->shortcut(), QKeySequence("Ctrl+N"));
  QCOMPARE(commands.Action(res::kCommandStopRunning)->shortcut(), QKeySequence("Ctrl+Break"));

  QCOMPARE(LoadString(res::kStringInsertCommand), QString("Insert Command"));
  QCOMPARE(LoadString(-5), QString());
  const std::string_view project = res::FindString(res::kStringProjectTemplate);
  QCOMPARE(Text(res::TemplateField(project, 3)), QString("Projects (*.tpj)"));
  QCOMPARE(Text(res::TemplateField(project, 4)), QString(".tpj"));
  QCOMPARE(Text(res::TemplateField(project, 20)), QString());
}

void ResourceBuilderTest::MainFrameMenusComeFromTheTable() {
  CMainApp app;
  QVERIFY(app.InitInstance({}, false));
  CMainFrame& frame = *app.frame();
  QStringList titles;
  for (QAction* a : frame.menuBar()->actions()) titles << a->text();
  QStringList expected;
  for (const res::MenuEntry& e : res::kMainMenu)
    if (e.depth == 0) expected << Text(e.text);
  QCOMPARE(titles, expected);
  // Set Sample holds the registry's Reject and Draw after All, Range and Include.
  QMenu* sample = FindSubmenu(*frame.menuBar(), "Set &Sample");
  QVERIFY(sample != nullptr);
  QCOMPARE(sample->actions().value(3), frame.commands().Action(res::kCommandRejectSample));
  QCOMPARE(sample->actions().value(4), frame.commands().Action(res::kCommandDrawSample));
  // One command under several names: each entry keeps its words and triggers the command.
  QAction* kernel = frame.commands().Action(51023);
  QStringList names;
  for (const char* menu : {"&Data Description", "&Nonlinear Regression", "&Binary Choice"})
    for (QAction* a : FindSubmenu(*frame.menuBar(), menu)->actions())
      if (a->data().toInt() == 51023) names << a->text();
  QCOMPARE(names, QStringList({"Kernel Density", "Kernel", "KERnel"}));
  int triggered = 0;
  frame.commands().SetHandler(51023, [&triggered] { ++triggered; });
  frame.commands().UpdateAll();
  QVERIFY(kernel->isEnabled());
  for (QAction* a : FindSubmenu(*frame.menuBar(), "&Binary Choice")->actions())
    if (a->data().toInt() == 51023) a->trigger();
  QCOMPARE(triggered, 1);
  // View > Command shows and hides the command bar.
  QAction* bar = nullptr;
  for (QAction* a : FindSubmenu(*frame.menuBar(), "&View")->actions())
    if (a->text() == "&Command") bar = a;
  QVERIFY(bar != nullptr);
  frame.show();
  QVERIFY(frame.command_bar()->isVisible());  // shown at the first start
  bar->trigger();
  QVERIFY(!frame.command_bar()->isVisible());
  bar->trigger();
  QVERIFY(frame.command_bar()->isVisible());
  // The client area's menu: New, Open, -, Project, Data Editor, Output, -, Options.
  QList<int> ids;
  for (QAction* a : frame.client_menu()->actions())
    ids << (a->isSeparator() ? 0 : a->data().toInt());
  QCOMPARE(ids, (QList<int>{res::kCommandFileNew, res::kCommandFileOpen, 0,
                            res::kCommandProjectWindow, res::kCommandDataEditor,
                            res::kCommandOutputWindow, 0, res::kCommandOptions}));
  QCOMPARE(frame.commands().Action(res::kCommandFileOpen)->shortcut(), QKeySequence("Ctrl+O"));
}

TBK_GUI_TEST(ResourceBuilderTest);

}  // namespace TBK_TEST_FILE
#include "resource_builder_test.moc"
