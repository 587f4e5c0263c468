// The Insert Command wizard: the catalogue by category (All sorted, descriptions, the buttons
// each name offers, help), the two remembered list indexes and their fallback, the builder and
// text pages (validation keeps the wizard, Back and Next keep a command's pages, another
// command rebuilds them, the text as wrapped and as edited), Cancel on every page, and the
// command bar receiving the command without line breaks at its caret.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_describe.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/frame/command_bar.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_builder_dialogs.h"
#include "res/commands.h"
#include "res/menus.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

QListWidget& Categories(CCommandBuilderDlg& w) {
  return *Control<QListWidget>(w.catalogue(), res::kListWizardCategories);
}

QListWidget& Commands(CCommandBuilderDlg& w) {
  return *Control<QListWidget>(w.catalogue(), res::kListWizardCommands);
}

QStringList Texts(const QListWidget& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  return texts;
}

// Selects the command name in the catalogue's list (it must be there).
void Pick(CCommandBuilderDlg& w, const QString& name) {
  const QList<QListWidgetItem*> found = Commands(w).findItems(name, Qt::MatchExactly);
  QVERIFY2(found.size() == 1, qPrintable(name));
  Commands(w).setCurrentItem(found.front());
}

// The builder page's visible command page.
QWidget& Shown(CCommandBuilderDlg& w) {
  CTabCtrlEx& tabs = w.builder().tab_control();
  return *tabs.GetPage(tabs.GetCurSel());
}

QString Label(const QWidget& page) {
  return Control<QLabel>(page, res::kTextWizardName)->text();
}

void SetIndexes(int category, int command) {
  auto settings = OpenApplicationSettings();
  settings->setValue("CommandBuilder/lastCategory", category);
  settings->setValue("CommandBuilder/lastCommand", command);
}

// The wizard over the engine's names; help boxes recorded.
struct Wizard {
  QStringList help_boxes;
  std::unique_ptr<CCommandBuilderDlg> w;
  explicit Wizard(CEngineBridge& bridge) {
    WizardServices services;
    services.bridge = &bridge;
    services.show_not_available = [this](const QString& text) { help_boxes << text; };
    w = std::make_unique<CCommandBuilderDlg>(res::kStringInsertCommand, nullptr, services);
    w->show();
  }
  // Next, Back, Finish and Next/Finish only: which the wizard offers now.
  QString Buttons() const {
    QString s;
    s += w->back_button()->isEnabled() ? "B" : "-";
    s += w->next_button()->isVisible() && w->next_button()->isEnabled() ? "N" : "-";
    s += w->finish_button()->isVisible() ? "F" : "-";
    return s;
  }
};

const QStringList kManyVariables = {"MPG",  "CYL", "DISP", "HP",   "DRAT", "WT",
                                    "QSEC", "VS",  "AM",   "GEAR", "CARB"};

class CommandWizardTest : public EngineAppTest {
  Q_OBJECT

 public:
  CommandWizardTest() : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11) {}

 private Q_SLOTS:
  void init() { SetIndexes(0, 0); }

  void CatalogueAndItsButtons();
  void RememberedIndexes();
  void BuilderAndTextPages();
  void InsertsIntoTheCommandBar();
};

void CommandWizardTest::CatalogueAndItsButtons() {
  Wizard z(engine_->bridge());
  CCommandBuilderDlg& w = *z.w;
  QCOMPARE(w.windowTitle(), QString("Insert Command"));
  QCOMPARE(Texts(Categories(w)),
           (QStringList{"All", "Environment", "File System", "Managing Work Areas", "Procedures",
                        "Creating Variables", "Matrices and Scalars", "Entering data",
                        "Labelling Output", "Sample", "Model Commands"}));
  // "All": every entry of the ten categories (1 + 4 + 5 + 16 + 3 + 2 + 3 + 5 + 8 + 48),
  // sorted alphabetically.
  const QStringList all = Texts(Commands(w));
  QCOMPARE(all.size(), 95);
  for (qsizetype i = 1; i < all.size(); ++i)
    QVERIFY2(QString::compare(all[i - 1], all[i], Qt::CaseInsensitive) < 0, qPrintable(all[i]));
  QCOMPARE(all.mid(0, 4), (QStringList{"2SLS", "3SLS", "APPEND", "ARMAX"}));
  for (const char* name : {"STOP", "NOSILENT", "LOGIT (Binomial)", "SURVIVAL MODEL (Parametric)",
                           "VOSKAR (Multnomial Probit, HEV, RPL)", "TYPE"})
    QVERIFY2(all.contains(name), name);
  Categories(w).setCurrentRow(9);
  QCOMPARE(Texts(Commands(w)), (QStringList{"DATES", "DRAW", "INCLUDE", "NOSKIP", "PERIOD",
                                            "REJECT", "SAMPLE", "SKIP"}));
  QCOMPARE(Commands(w).currentRow(), 0);

  struct Case {
    int category;
    const char* name;
    const char* description;
    const char* buttons;  // Back, Next, Finish
    bool help;
  };
  const Case cases[] = {
      {10, "DSTATS", "Descriptive statistics.", "-N-", true},
      {10, "HISTOGRAM", "", "-N-", true},
      {10, "SPLOT",
       "Multiple, simultaneous scatter plots. Each variable is plotted against all others.", "-N-",
       true},
      {10, "REGRESS", "Classical regression. Least squares regression.", "-N-", true},
      {10, "ARMAX", "Box-Jenkins ARIMA model with optional regressors.", "-N-", true},
      // A name that is not its class's title reaches the class through the alias table.
      {10, "IDENTIFY", "Plot autocorrelations and partial autocorrelations.", "-N-", true},
      {10, "MSCORE", "Maximum score estimation for binary choice data.", "-N-", true},
      // A name without a description.
      {10, "SWITCHING REGRESSIONS", "", "-N-", true},
      {5, "CREATE", "Create or transform variables.", "--F", true},
      {4, "DOUNTIL", "Repeat commands until a condition holds.", "--F", true},
      {1, "STOP", "Exit the program. (Keyboard only)", "--F", true},
      {8, "TEXT", "Write text to the output.", "--F", false},
      {3, "RESET", "Delete all data of all types and restart session.", "--F", true},
  };
  for (const Case& c : cases) {
    Categories(w).setCurrentRow(c.category);
    Pick(w, c.name);
    QCOMPARE(Label(w.catalogue()), QString(c.name));
    QCOMPARE(Control<QLabel>(w.catalogue(), res::kTextWizardDescription)->text(),
             QString(c.description));
    QVERIFY2(z.Buttons() == c.buttons, c.name);
    QVERIFY2(w.help_button()->isEnabled() == c.help, c.name);
  }
  QCOMPARE(w.catalogue().GetHelpContextId("DOUNTIL"), 94);
  QCOMPARE(w.catalogue().GetHelpContextId("DSTATS"), 96);
  QCOMPARE(w.catalogue().GetHelpContextId("dstats"), 0);  // letter case counts
  Categories(w).setCurrentRow(4);
  Pick(w, "DOUNTIL");
  w.help_button()->click();
  QCOMPARE(z.help_boxes, QStringList{"Help is not available in this version."});
  // Finish on a name without a class gives the name.
  Categories(w).setCurrentRow(5);
  Pick(w, "CREATE");
  w.finish_button()->click();
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QCOMPARE(w.GetCommandTextWithoutLineBreaks(), QString("CREATE"));
}

void CommandWizardTest::RememberedIndexes() {
  // Indexes outside the lists show the first category and its first command.
  SetIndexes(99, -3);
  {
    Wizard z(engine_->bridge());
    QCOMPARE(Categories(*z.w).currentRow(), 0);
    QCOMPARE(Commands(*z.w).currentItem()->text(), QString("2SLS"));
    Categories(*z.w).setCurrentRow(9);
    Commands(*z.w).setCurrentRow(2);
    z.w->reject();
  }
  auto settings = OpenApplicationSettings();
  QCOMPARE(settings->value("CommandBuilder/lastCategory").toInt(), 9);
  QCOMPARE(settings->value("CommandBuilder/lastCommand").toInt(), 2);
  Wizard again(engine_->bridge());
  QCOMPARE(Commands(*again.w).currentItem()->text(), QString("INCLUDE"));
  QCOMPARE(again.Buttons(), QString("--F"));
  // A command index beyond the category's list falls back to its first command.
  again.w->reject();
  SetIndexes(1, 5);
  Wizard short_list(engine_->bridge());
  QCOMPARE(Commands(*short_list.w).currentItem()->text(), QString("STOP"));
}

void CommandWizardTest::BuilderAndTextPages() {
  Messages messages;
  Wizard z(engine_->bridge());
  CCommandBuilderDlg& w = *z.w;
  Categories(w).setCurrentRow(10);
  Pick(w, "DSTATS");
  // A double click on a command with a class is Next.
  Q_EMIT Commands(w).itemDoubleClicked(Commands(w).currentItem());
  QCOMPARE(w.active_index(), 1);
  QCOMPARE(z.Buttons(), QString("BN-"));
  QCOMPARE(Label(w.builder()), QString("DSTATS"));
  QCOMPARE(w.builder().tab_control().GetPageCount(), 2);
  // "?" serves the command shown.
  QVERIFY(w.help_button()->isEnabled());
  w.help_button()->click();
  QCOMPARE(z.help_boxes, QStringList{"Help is not available in this version."});
  // Nothing chosen: the page's message, and the wizard stays.
  w.next_button()->click();
  QCOMPARE(messages.shown, QStringList{"Please specify at least one variable."});
  QCOMPARE(w.active_index(), 1);
  ChooseVariables(Shown(w), kManyVariables);
  auto& dstat = static_cast<CCommandDSTAT&>(*w.chosen_command());
  QVERIFY(w.builder().tab_control().SelectPage(1));
  Click(dstat.options, res::kCheckDstatSkewness);
  w.next_button()->click();
  QCOMPARE(w.active_index(), 2);
  QCOMPARE(z.Buttons(), QString("B-F"));
  QCOMPARE(Label(w.text_page()), QString("DSTATS command"));
  // The text wrapped at 55, its line breaks shown.
  const QString text = "DSTAT;Rhs=MPG,CYL,DISP,HP,DRAT,WT,QSEC,VS,AM,GEAR,CARB;All$";
  QCOMPARE(dstat.GetCommandText(), text);
  QCOMPARE(w.result_text(), CCommand::WrapText(text, 55));
  QVERIFY(w.result_text().contains("\r\n"));
  auto* edit = Control<QPlainTextEdit>(w.text_page(), res::kEditWizardText);
  QCOMPARE(edit->toPlainText(), QString(w.result_text()).replace("\r\n", "\n"));

  // Back and Next with the same command keep the pages and their states.
  w.back_button()->click();
  w.back_button()->click();
  QCOMPARE(w.active_index(), 0);
  QCOMPARE(z.Buttons(), QString("-N-"));
  w.next_button()->click();
  QCOMPARE(ListItemTexts(dstat.main, res::kListChosen), kManyVariables);
  QVERIFY(IsChecked(dstat.options, res::kCheckDstatSkewness));
  // Another command rebuilds the tabs; coming back, DSTAT's pages are made afresh.
  w.back_button()->click();
  Pick(w, "HISTOGRAM");
  w.next_button()->click();
  QCOMPARE(Label(w.builder()), QString("HISTOGRAM"));
  QVERIFY(!dstat.main.IsCreated());
  Type(Shown(w), res::kComboHistogramVariable, "MPG");
  w.back_button()->click();
  Pick(w, "DSTATS");
  w.next_button()->click();
  QVERIFY(ListItemTexts(dstat.main, res::kListChosen).isEmpty());
  ChooseVariables(Shown(w), {"MPG"});
  w.next_button()->click();
  QCOMPARE(edit->toPlainText(), QString("DSTAT;Rhs=MPG$"));
  // Finish takes the text as the user left it.
  edit->setPlainText("DSTAT;Rhs=MPG\n;Plot$");
  w.finish_button()->click();
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QCOMPARE(w.result_text(), QString("DSTAT;Rhs=MPG\r\n;Plot$"));
  QCOMPARE(w.GetCommandTextWithoutLineBreaks(), QString("DSTAT;Rhs=MPG;Plot$"));
}

void CommandWizardTest::InsertsIntoTheCommandBar() {
  CMainApp& app = engine_->app;
  QLineEdit* bar = app.frame()->command_bar()->combo()->lineEdit();
  QAction* insert = app.frame()->commands().Action(res::kCommandInsertCommand);
  app.frame()->UpdateCommands();
  QVERIFY(insert->isEnabled());
  // The wizard composes DSTAT of the variables given.
  auto compose = [](QStringList variables) {
    AnswerModalDialog([variables](QWidget* modal) {
      auto* w = dynamic_cast<CCommandBuilderDlg*>(modal);
      if (w == nullptr) return false;
      Categories(*w).setCurrentRow(10);
      Pick(*w, "DSTATS");
      w->next_button()->click();
      ChooseVariables(Shown(*w), variables);
      w->next_button()->click();
      w->finish_button()->click();
      return true;
    });
  };
  bar->setText("abcd");
  bar->setCursorPosition(2);
  compose({"MPG"});
  insert->trigger();
  QCOMPARE(bar->text(), QString("abDSTAT;Rhs=MPG$cd"));
  QCOMPARE(bar->cursorPosition(), 16);
  // A wrapped command arrives whole, without CR or LF, in place of the selection.
  bar->setSelection(0, 2);
  compose(kManyVariables);
  app.frame()->command_bar()->insert_button()->click();
  QCOMPARE(bar->text(), "DSTAT;Rhs=" + kManyVariables.join(',') + "$DSTAT;Rhs=MPG$cd");
  // Cancel on any page inserts nothing.
  QList<int> cancelled_on;
  for (int page = 0; page < 3; ++page) {
    AnswerModalDialog([page, &cancelled_on](QWidget* modal) {
      auto* w = dynamic_cast<CCommandBuilderDlg*>(modal);
      if (w == nullptr) return false;
      Categories(*w).setCurrentRow(10);
      Pick(*w, "SPLOT");
      if (page >= 1) w->next_button()->click();
      if (page >= 2) {
        ChooseVariables(Shown(*w), {"MPG", "WT"});
        w->next_button()->click();
      }
      cancelled_on << w->active_index();
      w->cancel_button()->click();
      return true;
    });
    const QString before = bar->text();
    insert->trigger();
    QCOMPARE(bar->text(), before);
  }
  QCOMPARE(cancelled_on, (QList<int>{0, 1, 2}));
}

TBK_GUI_TEST(CommandWizardTest);

}  // namespace TBK_TEST_FILE
#include "command_wizard_test.moc"
