// The command builder: the wrapping of command text, the page functions and their validation
// messages, the shared option dialogs' texts, the REGRESS texts of every page and dialog, and
// the Model dialog with the real engine (Run closes only when the engine reported no error,
// and its output equals the runner's).
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "fsrc/core/command_loop.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_regress.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/main_app.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_builder_dialogs.h"
#include "res/commands.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The path starts from the source directory compiled in as TBK_SOURCE_DIR, so the data file is
// found whatever directory the test is started from.
QString Mtcars() {
  return QStringLiteral(TBK_SOURCE_DIR "/tests/oracle/datafiles/mtcars.csv");
}

// A REGRESS command shown in a Model dialog (not run) over the engine's names.
struct RegressDialog {
  // Declared before dialog, which is given its address: members are destroyed in reverse order, so
  // the dialog goes first, while the command still exists.
  CCommandREGRESS command;
  std::unique_ptr<CModelDlg> dialog;
  // Just the bridge is set in the services, enough for the pages to list the engine's variables.
  // The dialog is shown without a modal loop, so a test can work the controls and return at once.
  explicit RegressDialog(CEngineBridge& bridge) {
    ModelDialogServices services;
    services.bridge = &bridge;
    dialog = std::make_unique<CModelDlg>(&command, services);
    dialog->show();
  }
  QWidget& main() { return command.main; }
  QWidget& options() { return command.options; }
  QWidget& output() { return command.output; }
  // Dependent mpg on ONE, wt and hp.
  void FillMain() {
    // The two presses of the choose button fix the order ONE, WT, HP. Names selected together move
    // in the order of the available list, where HP stands before WT, so a single press would give
    // Rhs=ONE,HP,WT and no expected text would match.
    Type(main(), res::kComboDependent, "MPG");
    Select(main(), res::kListAvailable, {"ONE", "WT"});
    Click(main(), res::kButtonChoose);
    Select(main(), res::kListAvailable, {"HP"});
    Click(main(), res::kButtonChoose);
  }
  // Leaving a page validates it, so a page with bad input makes this fail. By default a failed
  // QVERIFY returns from this helper alone: the test is marked as failed, but the caller goes on.
  void Show(int page) { QVERIFY(dialog->tab_control().SelectPage(page)); }
  // What Run would compose: the page shown validated, then the text.
  QString Compose() {
    // Validates just the current page, since those left earlier were validated by SelectPage.
    // UpdateData(true) also carries the controls into the fields that GetCommandText reads, so it
    // must come first. "refused" cannot be mistaken for a composed text, which begins with the
    // command's name.
    auto* page =
        static_cast<CCBPage*>(dialog->tab_control().GetPage(dialog->tab_control().GetCurSel()));
    if (!page->UpdateData(true)) return "refused";
    return command.GetCommandText();
  }
};

// One entry for each line of the script, matched whole by RegressTexts. The file is read without
// text translation, so a carriage return would stay at a line's end and break the match. A file
// that cannot be opened gives an empty list, which the caller checks for.
QStringList ScriptCommands() {
  QFile file(TBK_SOURCE_DIR "/tests/scripts/regress_dialog_texts.tbk");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).split('\n');
}

// Qt Test runs the private slots in the order of their declaration. EquationDialogLists counts
// exactly eleven data variables and stands before the slots that run models, because a run can add
// variables to the engine; keep that order when adding a slot.
class CommandBuilderTest : public EngineAppTest {
  Q_OBJECT

 public:
  CommandBuilderTest() : EngineAppTest(Mtcars(), 11) {}

 private Q_SLOTS:
  void WrapsAtSeparators();
  void ComboAndListValidation();
  void ListFunctions();
  void OptionDialogTexts();
  void EquationDialogLists();
  void RegressTexts();
  void RegressEnablingAndPanelSettings();
  void ModelDialogRunsAndClosesOnlyWithoutError();
  void BusyEngineAndHelpButton();
  void RegressFromTheModelMenu();
  void DependentVariablePickers();
};

// Checks CCommand::WrapText on fixed examples first, then on a longer command by two rules that
// hold for it whatever the exact places of the breaks.
void CommandBuilderTest::WrapsAtSeparators() {
  struct Case {
    const char* name;
    QString text;
    int width;
    QString wrapped;
  };
  // Thirty characters are three times the width of 10 used with it, so a cut made without regard
  // to separators would show.
  const QString long_word(30, 'x');
  // A break goes before the last separator at index width or lower. In the first case '=' is at
  // index 9, which leaves a line of 9. In "ABCDEFGHIJ;K$" the ';' is at index 10, equal to the
  // width, and still counts, giving a full line of 10. In the last case the rest begins with ';'
  // at index 0; a break there would make an empty line, so the long stretch stays whole.
  const Case cases[] = {
      {"the highest separator in the window begins the next line", "DSTAT;Rhs=x,y$", 10,
       "DSTAT;Rhs\r\n=x,y$"},
      {"no longer than the width", "DSTAT;Rhs=x$", 12, "DSTAT;Rhs=x$"},
      {"width + 20 without a separator", long_word, 10, long_word},
      {"a separator just past a full window", "ABCDEFGHIJ;K$", 10, "ABCDEFGHIJ\r\n;K$"},
      {"several lines", "REGRESS;Lhs=mpg;Rhs=ONE,wt,hp$", 12,
       "REGRESS;Lhs\r\n=mpg;Rhs=ONE\r\n,wt,hp$"},
      {"a stretch without a separator after a break", "A;" + long_word + "$", 10,
       "A\r\n;" + long_word + "$"},
  };
  for (const Case& c : cases) QCOMPARE(CCommand::WrapText(c.text, c.width), c.wrapped);
  // No line that ends in a break is longer than the width.
  const QString wrapped = CCommand::WrapText("REGRESS;Lhs=mpg;Rhs=ONE,wt,hp,qsec,drat;Het$", 9);
  // The last piece is left out of the length check, since no break follows it. Taking the breaks
  // out again must give back the input, which shows that wrapping inserts characters but neither
  // drops nor replaces one.
  const QStringList lines = wrapped.split("\r\n");
  for (int i = 0; i + 1 < lines.size(); ++i) QVERIFY(lines[i].size() <= 9 && !lines[i].isEmpty());
  QCOMPARE(QString(wrapped).remove("\r\n"),
           QString("REGRESS;Lhs=mpg;Rhs=ONE,wt,hp,qsec,drat;Het$"));
}

void CommandBuilderTest::ComboAndListValidation() {
  Messages messages;
  QWidget page;
  auto* combo = new QComboBox(&page);
  // The object name is the control's id in decimal: this is how the DDX and DDV functions, given
  // 1202 or 1086, find the widget on the page.
  combo->setObjectName("1202");
  combo->setEditable(true);
  combo->addItems({"ONE", "mpg", "wt"});
  auto* list = new QTreeWidget(&page);
  list->setObjectName("1086");
  // Qt reports a child as visible only when its window is shown too, so without this the hide()
  // and show() of the list below would not change what isVisible() returns.
  page.show();
  // True is the saving direction, from the controls to the fields, and the one that validates;
  // false is loading.
  CDataExchange save{&page, true};
  struct ComboCase {
    const char* name;
    bool enabled;
    QString text;
    const char* what;
    QString message;  // "" passes
  };
  // The text in what becomes the noun of the message, and a null pointer gives plain "variable". A
  // disabled combo passes even when empty, because its value is not in use. "MPG" passes against
  // the item "mpg", while "pric" and "price" match no item and are treated like an empty field.
  const ComboCase combos[] = {
      {"disabled and empty", false, "", "dependent variable", ""},
      {"differs only in case", true, "MPG", "dependent variable", ""},
      {"empty", true, "", "dependent variable", "Please specify a dependent variable."},
      {"unknown", true, "price", "weight variable", "Please specify a weight variable."},
      {"no word", true, "pric", nullptr, "Please specify a variable."},
  };
  for (const ComboCase& c : combos) {
    messages.shown.clear();
    combo->setEnabled(c.enabled);
    // Must come before setEditText: going to index -1 clears the edit text of an editable combo.
    // It also drops the item chosen before, so the typed text alone decides the result.
    combo->setCurrentIndex(-1);
    combo->setEditText(c.text);
    const bool passed = CCBPage::DDX_VariableInCombo(save, 1202, c.what);
    QVERIFY2(passed == c.message.isEmpty(), c.name);
    QCOMPARE(messages.shown, c.message.isEmpty() ? QStringList() : QStringList{c.message});
  }
  // Loading validates nothing.
  CDataExchange load{&page, false};
  combo->setEnabled(true);
  combo->setEditText("");
  QVERIFY(CCBPage::DDX_VariableInCombo(load, 1202, "dependent variable"));

  messages.shown.clear();
  // A list that is hidden or disabled is not in use, so it passes although it is empty. Both
  // states are tried on their own, with the other one put back in between.
  list->hide();
  QVERIFY(CCBPage::DDV_ListNotEmpty(save, 1086, "independent variable"));
  list->show();
  list->setEnabled(false);
  QVERIFY(CCBPage::DDV_ListNotEmpty(save, 1086, "independent variable"));
  QVERIFY(messages.shown.isEmpty());
  list->setEnabled(true);
  // The same empty list is refused once it is both visible and enabled. The two calls leave two
  // messages, the second with the general noun because no name was passed.
  QVERIFY(!CCBPage::DDV_ListNotEmpty(save, 1086, "independent variable"));
  QVERIFY(!CCBPage::DDV_ListNotEmpty(save, 1086, nullptr));
  QCOMPARE(messages.shown, (QStringList{"Please specify at least one independent variable.",
                                        "Please specify at least one variable."}));
  Add(*list, {"x"});
  QVERIFY(CCBPage::DDV_ListNotEmpty(save, 1086, "independent variable"));
}

void CommandBuilderTest::ListFunctions() {
  QWidget page;
  auto* list = new QTreeWidget(&page);
  list->setObjectName("1086");
  QTreeWidget from, to;
  Add(from, {"ONE", "x", "y"});
  Add(to, {"X"});
  // Selects x and y by their row and leaves ONE unselected, so the steps below can show that
  // unselected rows are not touched.
  from.topLevelItem(1)->setSelected(true);
  from.topLevelItem(2)->setSelected(true);
  // Copy adds no name the target holds (letter case aside); move adds a second copy.
  CCBPage::CopySelectedItems(from, to);
  QCOMPARE(Items(to), (QStringList{"X", "y"}));
  QCOMPARE(Items(from), (QStringList{"ONE", "x", "y"}));
  // Takes the x and y still selected after the copy. No check for duplicates is made here, so the
  // target ends as X, y, x, y and the source keeps just ONE.
  CCBPage::MoveSelectedItems(from, to);
  QCOMPARE(Items(to), (QStringList{"X", "y", "x", "y"}));
  QCOMPARE(Items(from), QStringList{"ONE"});
  to.topLevelItem(0)->setSelected(true);
  QCOMPARE(CCBPage::DeleteSelectedItems(to), -1);
  QCOMPARE(Items(to), (QStringList{"y", "x", "y"}));

  struct Case {
    QString text;
    QStringList items;
  };
  // Loading splits at commas and keeps empty items, except that a trailing comma adds none: ",a"
  // gives two items and "a," gives one. Saving joins the items again, so "a," comes back as "a".
  // An empty text gives an empty list, not a list with one empty item.
  const Case cases[] = {{",a", {"", "a"}}, {"a,", {"a"}}, {"a,,b", {"a", "", "b"}}, {"", {}}};
  CDataExchange load{&page, false};
  CDataExchange save{&page, true};
  // All cases load into the same list, so each one also checks that loading replaces the items of
  // the case before.
  for (const Case& c : cases) {
    QString text = c.text;
    CCBPage::DDX_ListItems(load, 1086, text);
    QCOMPARE(Items(*list), c.items);
    QString joined;
    CCBPage::DDX_ListItems(save, 1086, joined);
    QCOMPARE(joined, c.items.join(','));
  }
}

// Each dialog object keeps its fields after it is closed, and GetOptionText builds the text from
// them. The steps on one object therefore build on each other, and their order matters.
void CommandBuilderTest::OptionDialogTexts() {
  Messages messages;
  COptimizationDlg optimization;
  CModelEstimatesDlg estimates;
  CHypothesisTestsDlg tests;
  CFittedValuesDlg fitted;
  // Never opened: nothing.
  for (const QString& text : {optimization.GetOptionText(), estimates.GetOptionText(),
                              tests.GetOptionText(), fitted.GetOptionText()})
    QVERIFY(text.isEmpty());

  // "Broyden" is BFGS; every fragment in its order.
  Answer<COptimizationDlg>([](COptimizationDlg& d) {
    // An option's control opens with its check box, so each box is clicked before its value is
    // typed or chosen.
    QVERIFY(!Control<QComboBox>(d, res::kListAlgorithm)->isEnabled());
    Click(d, res::kCheckAlgorithm);
    QCOMPARE(Control<QComboBox>(d, res::kListAlgorithm)->currentText(), QString("Broyden"));
    Click(d, res::kCheckStartValues);
    Type(d, res::kEditStartValues, "0,1,b");
    Click(d, res::kCheckFunctionTolerance);
    Type(d, res::kEditFunctionTolerance, "0.0001");
    Click(d, res::kCheckSetPermanently);
    Click(d, res::kCheckMaxIterations);
    Type(d, res::kEditMaxIterations, "50");
    Click(d, res::kCheckOutputLevel);
    Choose(d, res::kListOutputLevel, 3);
  });
  optimization.DoModal(nullptr);
  QCOMPARE(optimization.GetOptionText(),
           QString(";Alg=BFGS;Start=0,1,b;Tlf=0.0001;Set;Maxit=50;Output=3"));
  // Start values not allowed: never written, and their box is disabled.
  optimization.EnableStartValues(false);
  QCOMPARE(optimization.GetOptionText(), QString(";Alg=BFGS;Tlf=0.0001;Set;Maxit=50;Output=3"));
  // Cancel after changes keeps the previous text; a number that does not parse is refused.
  Answer<COptimizationDlg>(
      [](COptimizationDlg& d) {
        // The click on the algorithm box turns it off and "many" is no integer, so OK must refuse
        // and leave the dialog open. The dialog is then cancelled, and ;Alg=BFGS and ;Maxit=50 in
        // the text below show that neither change reached the fields.
        QVERIFY(!Control<QAbstractButton>(d, res::kCheckStartValues)->isEnabled());
        QVERIFY(!Control<QLineEdit>(d, res::kEditStartValues)->isEnabled());
        Click(d, res::kCheckAlgorithm);
        Type(d, res::kEditMaxIterations, "many");
        Click(d, res::kIdOk);
        QVERIFY(d.isVisible());
      },
      false);
  optimization.DoModal(nullptr);
  QCOMPARE(messages.shown, QStringList{"Please enter an integer."});
  QCOMPARE(optimization.GetOptionText(), QString(";Alg=BFGS;Tlf=0.0001;Set;Maxit=50;Output=3"));

  struct Case {
    const char* name;
    std::function<void(CFittedValuesDlg&)> set;
    QString text;
  };
  // The cases share one dialog object and depend on their order. The first turns on keeping the
  // predictions and leaves a bare ;Keep; the second finds that box still on, so it just types the
  // name and gets ;Keep=yhat. A click on the box in the second case would turn it off.
  const Case fitted_cases[] = {
      {"keep without a name", [](CFittedValuesDlg& d) { Click(d, res::kCheckKeepPredictions); },
       ";Keep"},
      {"keep yhat, residuals, fill",
       [](CFittedValuesDlg& d) {
         Type(d, res::kEditPredictionName, "yhat");
         Click(d, res::kCheckKeepResiduals);
         Type(d, res::kEditResidualName, "e");
         Click(d, res::kCheckListPredictions);
         Click(d, res::kRadioFillAll);
       },
       ";List;Keep=yhat;Res=e;Fill"},
  };
  for (const Case& c : fitted_cases) {
    Answer<CFittedValuesDlg>(c.set);
    fitted.DoModal(nullptr);
    QVERIFY2(fitted.GetOptionText() == c.text, c.name);
  }

  // The clicks are made in another order than the text shows: the table box comes first here, but
  // ;Table= stands after ;Parameters and ;PrintVC. With the box on and no name typed, the fragment
  // is written with nothing after the equals sign.
  Answer<CModelEstimatesDlg>([](CModelEstimatesDlg& d) {
    QVERIFY(!Control<QLineEdit>(d, res::kEditTableName)->isEnabled());
    Click(d, res::kCheckKeepTable);
    Click(d, res::kCheckPrintCovariance);
    Click(d, res::kCheckKeepParameters);
    Click(d, res::kCheckCluster);
    Type(d, res::kEditCluster, "firm");
  });
  estimates.DoModal(nullptr);
  QCOMPARE(estimates.GetOptionText(), QString(";Parameters;PrintVC;Table=;Cluster=firm"));

  // Called before the dialog opens, so that the box for fixed restrictions is already disabled
  // when the answer looks at it.
  tests.EnableRestrictions(false);
  Answer<CHypothesisTestsDlg>([](CHypothesisTestsDlg& d) {
    QVERIFY(!Control<QAbstractButton>(d, res::kCheckFixedRestrictions)->isEnabled());
    Click(d, res::kCheckTestRestrictions);
    Type(d, res::kEditTestRestrictions, "b(2)=0");
    // This box writes ;Maxit=0, which stands between the ;Test: and ;CML: fragments.
    Click(d, res::kCheckLagrangeMultiplier);
    Click(d, res::kCheckLinearRestrictions);
    Type(d, res::kEditLinearRestrictions, "b(1)+b(2)=1");
  });
  tests.DoModal(nullptr);
  QCOMPARE(tests.GetOptionText(), QString(";Test:b(2)=0;Maxit=0;CML:b(1)+b(2)=1"));
  // The fields are set directly, as the dialog would have set them had the box been enabled. After
  // EnableRestrictions(true) the ;Rst= fragment appears in its own place, before ;CML:, and not at
  // the end.
  tests.restrictions = true;
  tests.restrictions_text = "b(3)=0";
  tests.EnableRestrictions(true);
  QCOMPARE(tests.GetOptionText(), QString(";Test:b(2)=0;Maxit=0;Rst=b(3)=0;CML:b(1)+b(2)=1"));
}

void CommandBuilderTest::EquationDialogLists() {
  Messages messages;
  // The names are given in mixed case on purpose: the chosen list keeps the spelling as passed,
  // while the available list leaves out the engine's MPG and WT, so the two are matched without
  // regard to case.
  CEquationDlg equation("MPG,wt");
  equation.SetEngine(&engine_->bridge());
  Answer<CEquationDlg>([](CEquationDlg& d) {
    auto* available = Control<QTreeWidget>(d, res::kListAvailable);
    QCOMPARE(Items(*Control<QTreeWidget>(d, res::kListChosen)), (QStringList{"MPG", "wt"}));
    const QStringList names = Items(*available);
    QCOMPARE(names.first(), QString("ONE"));
    QVERIFY(names.contains("HP") && names.contains("CARB"));
    QVERIFY(!names.contains("MPG") && !names.contains("WT"));
    // Every variable but the two, after ONE.
    QCOMPARE(names.size(), 1 + 11 - 2);
    Select(d, res::kListAvailable, {"HP"});
    Click(d, res::kButtonChoose);
  });
  QCOMPARE(equation.DoModal(nullptr), int(QDialog::Accepted));
  // The added name goes to the end, and "wt" keeps the spelling it came with.
  QCOMPARE(equation.GetVariableList(), QString("MPG,wt,HP"));

  // An empty equation is refused.
  CEquationDlg empty;
  Answer<CEquationDlg>(
      [](CEquationDlg& d) {
        Click(d, res::kIdOk);
        QVERIFY(d.isVisible());
      },
      false);
  QCOMPARE(empty.DoModal(nullptr), int(QDialog::Rejected));
  QCOMPARE(messages.shown, QStringList{"Please specify at least one variable."});
}

// Each row sets up a fresh dialog, composes the command and compares the whole text, so a fragment
// that is extra, missing or in the wrong place fails. Nothing is run here.
void CommandBuilderTest::RegressTexts() {
  using Set = std::function<void(RegressDialog&)>;
  struct Row {
    const char* name;
    Set set;
    QString text;
    bool in_script;  // run by the script test of the composed texts (the engine has the form)
  };
  auto options = [](RegressDialog& r) { r.Show(1); };
  // Gives back a step for a row: it goes to the options page, sets up the answer and then clicks.
  // The answer must come first, because the click opens the sub-dialog and does not return until
  // it is closed.
  auto autocorrelation = [](std::function<void(CCB_REGRESS_Autocorr_Page&)> set) {
    return [set](RegressDialog& r) {
      r.Show(1);
      Answer<CCB_REGRESS_Autocorr_Page>(set);
      Click(r.options(), res::kButtonAutocorrelation);
    };
  };
  // Like autocorrelation, but for the panel form, with CYL as the stratify variable in every row.
  // The kind is chosen before the settings button is clicked because it decides which sub-dialog
  // opens; for the same reason the answer is given for QDialog, the common base. An empty set
  // leaves the settings unopened.
  auto panel = [](int kind, std::function<void(QDialog&)> set) {
    return [kind, set](RegressDialog& r) {
      r.Show(1);
      Click(r.options(), res::kRadioPanel);
      Click(r.options(), res::kCheckStratify);
      Type(r.options(), res::kComboStratify, "CYL");
      Choose(r.options(), res::kListPanelKind, kind);
      if (!set) return;
      Answer<QDialog>(set);
      Click(r.options(), res::kButtonPanelSettings);
    };
  };
  // What FillMain alone produces, without the closing "$". The rows put their fragments between
  // the two.
  const QString base = "REGRESS;Lhs=MPG;Rhs=ONE,WT,HP";
  const Row rows[] = {
      {"plain", [](RegressDialog&) {}, base + "$", true},
      {"weights without scaling",
       [](RegressDialog& r) {
         // The weight combo is closed until this box is on. The no scaling box adds no fragment of
         // its own but puts N after the weight's name.
         Click(r.main(), res::kCheckWeight);
         Type(r.main(), res::kComboWeight, "QSEC");
         Click(r.main(), res::kCheckNoScaling);
       },
       base + ";Wts=QSEC,N$", true},
      {"MLE and least absolute deviations",
       [](RegressDialog& r) {
         Click(r.main(), res::kCheckMleResults);
         // This one box writes two fragments, ;Alg=LAD and ;Nbt=0.
         Click(r.main(), res::kCheckLad);
       },
       base + ";MLE;Alg=LAD;Nbt=0$", true},
      {"GARCH keeps the conditional variances under COND_VAR without a name",
       [](RegressDialog& r) {
         // The order fields are left as they are, which gives the default (1,1).
         Click(r.main(), res::kCheckGarch);
         Click(r.main(), res::kCheckKeepConditionalVariance);
       },
       base + ";Model=GARCH(1,1);Cvar=COND_VAR$", true},
      {";Cvar= only with GARCH",
       [](RegressDialog& r) {
         Click(r.main(), res::kCheckKeepConditionalVariance);
         Type(r.main(), res::kEditConditionalVariance, "cv");
       },
       base + "$", true},
      {"GARCH and GARCH in mean give the in-mean form",
       [](RegressDialog& r) {
         // With both boxes on, one ;Model= is written, not two. The in-mean form has a third
         // number, so the 2 typed as the first order gives (2,1,1).
         Click(r.main(), res::kCheckGarch);
         Click(r.main(), res::kCheckGarchInMean);
         Type(r.main(), res::kEditGarchP, "2");
       },
       base + ";Model=GARCH(2,1,1)$", false},
      {"GARCH in mean alone", [](RegressDialog& r) { Click(r.main(), res::kCheckGarchInMean); },
       base + ";Model=GARCH(1,1,1)$", true},
      {"restrictions",
       [options](RegressDialog& r) {
         options(r);
         Click(r.options(), res::kCheckRestrictions);
         Type(r.options(), res::kEditRestrictions, "b(2)=b(3)");
       },
       base + ";Cls:b(2)=b(3)$", true},
      {"White HC1",
       [options](RegressDialog& r) {
         options(r);
         Click(r.options(), res::kCheckRobust);
         Choose(r.options(), res::kListRobustKind, 1);
       },
       base + ";Het;HC1$", true},
      {"Newey-West periods",
       [options](RegressDialog& r) {
         options(r);
         Click(r.options(), res::kCheckRobust);
         // Kind 4 writes just ;Pds= with the periods, while kind 5 in the next row writes ;PPT
         // before it.
         Choose(r.options(), res::kListRobustKind, 4);
         Type(r.options(), res::kEditRobustPeriods, "2");
       },
       base + ";Pds=2$", true},
      {"Phillips-Perron",
       [options](RegressDialog& r) {
         options(r);
         Click(r.options(), res::kCheckRobust);
         Choose(r.options(), res::kListRobustKind, 5);
         Type(r.options(), res::kEditRobustPeriods, "2");
       },
       base + ";PPT;Pds=2$", true},
      {"two ;Pds= with fixed periods and a robust kind 4",
       [options](RegressDialog& r) {
         options(r);
         Click(r.options(), res::kCheckRobust);
         Choose(r.options(), res::kListRobustKind, 4);
         Type(r.options(), res::kEditRobustPeriods, "2");
         // The robust choice made under the standard model still counts after the switch to panel.
         // The two ;Pds= come from different fields: 2 from the robust periods, before ;Panel, and
         // 4 from the fixed periods, after it.
         Click(r.options(), res::kRadioPanel);
         Click(r.options(), res::kCheckFixedPeriods);
         Type(r.options(), res::kEditFixedPeriods, "4");
       },
       base + ";Pds=2;Panel;Pds=4$", true},
      {"Cochrane-Orcutt with an iterations limit",
       autocorrelation([](CCB_REGRESS_Autocorr_Page& d) {
         Click(d, res::kCheckCorrection);
         Choose(d, res::kListCorrectionMethod, 1);
         Click(d, res::kCheckIterationsLimit);
         Type(d, res::kEditIterationsLimit, "20");
       }),
       base + ";Ar1;Alg=C;Maxit=20$", true},
      {"grid search never writes ;Maxit=", autocorrelation([](CCB_REGRESS_Autocorr_Page& d) {
         Click(d, res::kCheckCorrection);
         // The limit is filled in first, while the default method still allows it. Choosing method
         // 2 then disables the box although it is checked, so the row shows that a value left in a
         // disabled control stays out of the text.
         Click(d, res::kCheckIterationsLimit);
         Type(d, res::kEditIterationsLimit, "20");
         Choose(d, res::kListCorrectionMethod, 2);
         QVERIFY(!Control<QAbstractButton>(d, res::kCheckIterationsLimit)->isEnabled());
         Type(d, res::kEditGridLower, "-0.9");
         Type(d, res::kEditGridUpper, "0.9");
         Type(d, res::kEditGridStep, "0.1");
       }),
       base + ";Ar1;Alg=Grid(-0.9,0.9,0.1)$", true},
      {"MLE correction", autocorrelation([](CCB_REGRESS_Autocorr_Page& d) {
         Click(d, res::kCheckCorrection);
         // Method 3 needs no further field, and with the limit box off no ;Maxit= is written.
         Choose(d, res::kListCorrectionMethod, 3);
       }),
       base + ";Ar1;Alg=MLE$", true},
      {"omitted variables and differences, without the correction",
       [autocorrelation](RegressDialog& r) {
         // The step made by autocorrelation is called on r at once. The correction box stays off,
         // so the differences give ;Dfr=0.5 without ;Ar1.
         autocorrelation([](CCB_REGRESS_Autocorr_Page& d) {
           Click(d, res::kCheckDifferences);
           Type(d, res::kEditDifferences, "0.5");
         })(r);
         Click(r.options(), res::kCheckOmitted);
         // Selected as QSEC, DRAT but written as ;Rh2=DRAT,QSEC: names move in the order of the
         // list, not of the selection.
         Select(r.options(), res::kListAvailable, {"QSEC", "DRAT"});
         Click(r.options(), res::kButtonOmit);
       },
       base + ";Rh2=DRAT,QSEC;Dfr=0.5$", false},
      {"stepwise drops the standard model's options",
       [autocorrelation](RegressDialog& r) {
         // The correction and the omitted QSEC are set first so that there is something to drop.
         // Under stepwise ;Rh2= carries the forced variables, so WT stands there and neither QSEC
         // nor ;Ar1 is written.
         autocorrelation([](CCB_REGRESS_Autocorr_Page& d) { Click(d, res::kCheckCorrection); })(r);
         Click(r.options(), res::kCheckOmitted);
         Select(r.options(), res::kListAvailable, {"QSEC"});
         Click(r.options(), res::kButtonOmit);
         Click(r.options(), res::kRadioStepwise);
         Click(r.options(), res::kCheckForced);
         Select(r.options(), res::kListForcedAvailable, {"WT"});
         Click(r.options(), res::kButtonForce);
       },
       base + ";Alg=Step;Rh2=WT$", false},
      {"the standard model's options come back after a switch",
       [autocorrelation](RegressDialog& r) {
         // Going to panel and back must not clear the standard model's inputs. The correction with
         // its default method writes ;Ar1 without an ;Alg=.
         autocorrelation([](CCB_REGRESS_Autocorr_Page& d) { Click(d, res::kCheckCorrection); })(r);
         Click(r.options(), res::kCheckOmitted);
         Select(r.options(), res::kListAvailable, {"QSEC"});
         Click(r.options(), res::kButtonOmit);
         Click(r.options(), res::kRadioPanel);
         Click(r.options(), res::kRadioStandardModel);
       },
       base + ";Rh2=QSEC;Ar1$", false},
      {"panel kind 0 writes the sub-dialog's options alone",
       panel(0, [](QDialog& d) { Click(d, res::kCheckGroupMeans); }),
       base + ";Panel;Str=CYL;Means$", true},
      {"fixed effects shown", panel(1, [](QDialog& d) { Click(d, res::kCheckShowFixedEffects); }),
       base + ";Panel;Str=CYL;Fixed;Output=2$", true},
      {"random effects, two-way, White, group specific",
       panel(2,
             [](QDialog& d) {
               // The time variable belongs to the two-way box and gives ;Period=GEAR. White and
               // group specific each write their own fragment, so ;Het and ;Het=GroupSpecific
               // stand side by side.
               Click(d, res::kCheckTwoWay);
               Type(d, res::kComboTimeVariable, "GEAR");
               Click(d, res::kCheckPanelWhite);
               Click(d, res::kCheckGroupSpecific);
             }),
       base + ";Panel;Str=CYL;Random;Period=GEAR;Het;Het=GroupSpecific$", true},
      {"every fixed and random option in order",
       panel(1,
             [](QDialog& d) {
               // The boxes are clicked in an order unlike that of the expected text, so the row
               // shows that the order of the fragments is fixed by the composing code. Nine boxes
               // give nine fragments, with two separate ;Output= among them: 2 for the fixed
               // effects shown and 5 at the end for keeping just the predictions.
               for (int id :
                    {res::kCheckKeepPredictionsOnly, res::kCheckTwoStage, res::kCheckGroupSpecific,
                     res::kCheckPanelWhite, res::kCheckTwoWay, res::kCheckPanelAr1,
                     res::kCheckShowFixedEffects, res::kCheckNoConstant, res::kCheckGroupMeans})
                 Click(d, id);
               Type(d, res::kComboTimeVariable, "GEAR");
               Type(d, res::kEditInstruments, "ONE,qsec");
             }),
       base + ";Panel;Str=CYL;Fixed;Means;NoConstant;Output=2;AR1;Period=GEAR;Het;Het="
              "GroupSpecific;Inst=ONE,qsec;Output=5$",
       false},
      {"random coefficients",
       panel(3,
             [](QDialog& d) {
               // Five boxes give five fragments after ;RCM, again clicked in another order than
               // they are written. Here ;Rh2= carries the nonrandom variable.
               for (int id :
                    {res::kCheckGroupLabels, res::kCheckCommonVariance, res::kCheckNonrandom,
                     res::kCheckAllOls, res::kCheckPredictCoefficients})
                 Click(d, id);
               Type(d, res::kEditNonrandom, "WT");
               Type(d, res::kEditGroupLabels, "c");
             }),
       base + ";Panel;Str=CYL;RCM;Output=1;All;Rh2=WT;Alg=C;Labels=c$", false},
      {"bare ;Table=, ;Keep and ;Res with the output options",
       [](RegressDialog& r) {
         // Goes from Main straight to the output page, so the options page keeps its defaults and
         // adds nothing to the text.
         r.Show(2);
         for (int id :
              {res::kCheckPrintCovariance, res::kCheckListPredictions, res::kCheckKeepPredictions,
               res::kRadioFillAll, res::kCheckCusum, res::kCheckPlotResiduals,
               res::kCheckPlotAgainst, res::kCheckKeepResiduals, res::kCheckKeepTable})
           Click(r.output(), id);
         // Both plot boxes are on, yet one ;Plot is written, with the variable in brackets.
         Type(r.output(), res::kComboPlotAgainst, "WT");
       },
       base + ";PrintVC;Table=;List;Keep;Fill;Cusum;Plot(WT);Res$", true},
      {"named table, predictions and residuals",
       [](RegressDialog& r) {
         r.Show(2);
         // The boxes come before the names, because a name field belongs to its box. The text
         // again has its own order, with the table first.
         for (int id : {res::kCheckKeepPredictions, res::kCheckKeepResiduals, res::kCheckKeepTable})
           Click(r.output(), id);
         Type(r.output(), res::kEditPredictionName, "yhat");
         Type(r.output(), res::kEditResidualName, "e");
         Type(r.output(), res::kEditTableName, "fit");
       },
       base + ";Table=fit;Keep=yhat;Res=e$", true},
      {";Standardize needs a plot or kept residuals",
       [](RegressDialog& r) {
         r.Show(2);
         Click(r.output(), res::kCheckStandardize);
       },
       base + "$", true},
      {";Standardize with kept residuals",
       [](RegressDialog& r) {
         r.Show(2);
         Click(r.output(), res::kCheckStandardize);
         Click(r.output(), res::kCheckKeepResiduals);
       },
       base + ";Standardize;Res$", false},
  };
  // Without this check an unreadable script would show up as a wrong in_script in some row and not
  // as what it is.
  const QStringList script = ScriptCommands();
  QVERIFY(!script.isEmpty());
  for (const Row& row : rows) {
    // A new command and dialog for each row, so no setting passes from one row to the next.
    RegressDialog r(engine_->bridge());
    r.FillMain();
    row.set(r);
    QVERIFY2(r.Compose() == row.text, qPrintable(QString(row.name) + ": " + r.Compose()));
    // Checked in both directions: a row marked true must be in the script, and a row marked false
    // must not be. Adding a text to the script therefore means changing its row here.
    QVERIFY2(script.contains(row.text) == row.in_script,
             qPrintable(QString(row.name) + ": the script test's commands"));
  }
}

void CommandBuilderTest::RegressEnablingAndPanelSettings() {
  Messages messages;
  RegressDialog r(engine_->bridge());
  QWidget& o = r.options();
  auto enabled = [](const QWidget& page, int id) { return IsControlEnabled(page, id); };
  // The pages are the three templates' in tab order, every one made.
  QCOMPARE(r.dialog->tab_control().GetPageCount(), 3);
  QCOMPARE(r.dialog->tab_control().tab_bar()->tabText(2), QString("Output"));
  QCOMPARE(r.dialog->windowTitle(), QString("REGRESS"));
  QCOMPARE(Items(*Control<QTreeWidget>(r.main(), res::kListAvailable)).first(), QString("ONE"));
  QVERIFY(!enabled(r.main(), res::kComboWeight) && !enabled(r.main(), res::kCheckNoScaling));
  // The standard model is chosen at the start, so its controls are open. Those in the loop belong
  // to another model form or to a box that is still off.
  QVERIFY(enabled(o, res::kCheckOmitted) && enabled(o, res::kButtonAutocorrelation));
  for (int id : {res::kListOmitted, res::kCheckForced, res::kCheckStratify, res::kListPanelKind,
                 res::kButtonPanelSettings, res::kListRobustKind, res::kEditRobustPeriods})
    QVERIFY2(!enabled(o, id), qPrintable(QString::number(id)));

  // Leaving Main validates it: the dependent variable first, then the regressors.
  QVERIFY(!r.dialog->tab_control().SelectPage(1));
  Type(r.main(), res::kComboDependent, "MPG");
  QVERIFY(!r.dialog->tab_control().SelectPage(1));
  QCOMPARE(messages.shown, (QStringList{"Please specify a dependent variable.",
                                        "Please specify at least one independent variable."}));
  r.FillMain();
  r.Show(1);
  // The choice of the model form closes the standard model's controls and opens those of panel.
  Click(o, res::kRadioPanel);
  QVERIFY(!enabled(o, res::kCheckOmitted) && !enabled(o, res::kButtonAutocorrelation));
  QVERIFY(enabled(o, res::kListPanelKind) && enabled(o, res::kButtonPanelSettings));
  Click(o, res::kCheckRobust);
  // The robust box alone does not open the periods field, because the kind chosen at the start
  // uses none. Kind 4 does, since it writes ;Pds=.
  QVERIFY(!enabled(o, res::kEditRobustPeriods));
  Choose(o, res::kListRobustKind, 4);
  QVERIFY(enabled(o, res::kEditRobustPeriods));
  // A panel stratified on no known variable is refused when the page is left.
  Click(o, res::kCheckStratify);
  Type(o, res::kComboStratify, "nothing");
  messages.shown.clear();
  // The refused change leaves the options page in place, and the steps below go on working on it.
  QVERIFY(!r.dialog->tab_control().SelectPage(2));
  QCOMPARE(messages.shown, QStringList{"Please specify a stratify variable."});
  // "Settings..." opens the random coefficients dialog for kind 3; Cancel keeps its fields.
  Choose(o, res::kListPanelKind, 3);
  bool seen = false;
  // Written out in place of Answer because the type of the dialog is what is tested. It returns
  // false for a window of another type and true once it has dealt with the right one. The seen
  // flag is needed because otherwise the test could not tell that the dialog had opened at all.
  AnswerModalDialog([&seen](QWidget* w) {
    auto* d = dynamic_cast<CCB_REGRESS_Random_Coefficients_Page*>(w);
    if (d == nullptr) return false;
    seen = true;
    Click(*d, res::kCheckAllOls);
    Click(*d, res::kIdCancel);
    return true;
  });
  Click(o, res::kButtonPanelSettings);
  QVERIFY(seen);
  // A sub-dialog hands its controls to the command on OK, so the box clicked before Cancel leaves
  // the field as it was.
  QVERIFY(!r.command.options.random_coefficients.all_ols);
  // The time variable must be a variable while two-way is on; the dialog stays open.
  Choose(o, res::kListPanelKind, 0);
  messages.shown.clear();
  // "week" is no variable of the data, so OK is refused with the two-way box on. The dialog is
  // then cancelled, and two_way must still be false below.
  Answer<CCB_REGRESS_FixedRandom_Effects_Page>(
      [](CCB_REGRESS_FixedRandom_Effects_Page& d) {
        Click(d, res::kCheckTwoWay);
        Type(d, res::kComboTimeVariable, "week");
        Click(d, res::kIdOk);
        QVERIFY(d.isVisible());
      },
      false);
  Click(o, res::kButtonPanelSettings);
  QCOMPARE(messages.shown, QStringList{"Please specify a time variable."});
  QVERIFY(!r.command.options.fixed_random.two_way);
}

void CommandBuilderTest::ModelDialogRunsAndClosesOnlyWithoutError() {
  Messages messages;
  EngineApp& e = *engine_;
  CCommandREGRESS command;
  // Counts how often the dialog asks for the output window: still 0 after input that is refused,
  // and 1 after a run, even one that ends in an error.
  int brought = 0;
  ModelDialogServices services;
  services.bridge = &e.bridge();
  services.bring_output_to_front = true;
  services.show_output_window = [&brought] { ++brought; };
  QStringList not_available;
  services.show_not_available = [&not_available](const QString& t) { not_available << t; };
  CModelDlg dialog(&command, services);
  dialog.show();
  QVERIFY(DialogControl<QPushButton>(dialog, res::kButtonBuilderHelp)->isEnabled());
  // Called directly. With no help to show, the text goes to the show_not_available service and not
  // to a message box, so messages stays empty for the checks below.
  dialog.OnHelp();
  QCOMPARE(not_available, QStringList{"Help is not available in this version."});

  // No regressor: the message, nothing runs.
  Type(command.main, res::kComboDependent, "MPG");
  // The number of output lines before the press. If it is the same afterwards, the refused input
  // sent nothing to the engine.
  std::size_t before = e.output.lines.size();
  Click(dialog, res::kIdOk);
  QCOMPARE(messages.shown, QStringList{"Please specify at least one independent variable."});
  QCOMPARE(e.output.lines.size(), before);
  QCOMPARE(brought, 0);
  QVERIFY(dialog.isVisible());

  // A restriction the engine rejects: its error, and the dialog stays with every input.
  Select(command.main, res::kListAvailable, {"ONE", "WT"});
  Click(command.main, res::kButtonChoose);
  Select(command.main, res::kListAvailable, {"HP"});
  Click(command.main, res::kButtonChoose);
  QVERIFY(dialog.tab_control().SelectPage(1));
  Click(command.options, res::kCheckRestrictions);
  // The model has three coefficients, for ONE, WT and HP, so b(9) names one that does not exist.
  // The page accepts the text, and the error comes from the engine.
  Type(command.options, res::kEditRestrictions, "b(9)=0");
  // Emptied first so that a box found below must come from this run.
  e.boxes.shown.clear();
  Click(dialog, res::kIdOk);
  // One error reported. The dialog closes at 0, so it stays open here, and the checks that follow
  // go through the inputs on both pages.
  QCOMPARE(dialog.last_result(), 1);
  QCOMPARE(dialog.last_text(), QString("REGRESS;Lhs=MPG;Rhs=ONE,WT,HP;Cls:b(9)=0$"));
  QVERIFY(dialog.isVisible());
  QCOMPARE(brought, 1);
  QVERIFY(!e.boxes.shown.empty());
  QCOMPARE(ControlText(command.main, res::kComboDependent), QString("MPG"));
  QCOMPARE(ListItemTexts(command.main, res::kListChosen), (QStringList{"ONE", "WT", "HP"}));
  QCOMPARE(ControlText(command.options, res::kEditRestrictions), QString("b(9)=0"));

  // Corrected, the second Run composes from the pages as they are now and closes.
  SetChecked(command.options, res::kCheckRestrictions, false);
  // Taken again so that the lines of the failed run stay out of the comparison with the expected
  // output.
  before = e.output.lines.size();
  Click(dialog, res::kIdOk);
  QCOMPARE(dialog.last_result(), 0);
  QCOMPARE(dialog.last_text(), QString("REGRESS;Lhs=MPG;Rhs=ONE,WT,HP$"));
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));

  // Its output is the runner's (the script test of the composed texts).
  QStringList shown = e.LinesFrom(before);
  QFile file(TBK_SOURCE_DIR "/tests/scripts/regress_dialog_texts.expected");
  QVERIFY(file.open(QIODevice::ReadOnly));
  QStringList expected = QString::fromLatin1(file.readAll()).split('\n');
  // The expected file shows each command after "|-> ". The block compared begins at this command
  // and ends before the next such line.
  const qsizetype at = expected.indexOf("|-> REGRESS;Lhs=MPG;Rhs=ONE,WT,HP$");
  QVERIFY(at >= 0);
  expected = expected.mid(at);
  // The search starts at 1 because index 0 is the command's own line. If no command follows, next
  // is -1 and mid(0, -1) keeps everything to the end.
  const qsizetype next = expected.indexOf(QRegularExpression("^\\|-> .*"), 1);
  expected = expected.mid(0, next);
  // Both lists get the same treatment, through pointers so that the changes reach the lists
  // themselves. Spaces around a line, whatever follows "Model was estimated on" and empty lines at
  // the end are left out of the comparison.
  for (QStringList* lines : {&shown, &expected}) {
    for (QString& line : *lines) {
      line = line.trimmed();
      if (line.startsWith("Model was estimated on")) line = "Model was estimated on";
    }
    while (!lines->isEmpty() && lines->last().isEmpty()) lines->removeLast();
  }
  QCOMPARE(shown, expected);
}

void CommandBuilderTest::BusyEngineAndHelpButton() {
  EngineApp& e = *engine_;
  CCommandREGRESS command;
  ModelDialogServices services;
  services.bridge = &e.bridge();
  CModelDlg dialog(&command, services);
  dialog.show();
  Type(command.main, res::kComboDependent, "MPG");
  Select(command.main, res::kListAvailable, {"ONE"});
  Click(command.main, res::kButtonChoose);
  // While another run is busy nothing runs and the dialog stays open.
  std::atomic<bool> release{false};
  e.bridge().SetCommandLoop([&release] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // The replaced loop just waits, so the command text does not matter here; it serves to make the
  // engine busy. 0 means that the run was started.
  QCOMPARE(e.bridge().RunCommands("CALC;list;1$", nullptr, true, 1), 0);
  QVERIFY(e.bridge().IsBusy());
  Click(dialog, res::kIdOk);
  // A value of its own, so that a run which did not start cannot be taken for one that ended
  // without errors.
  QCOMPARE(dialog.last_result(), kRunNotStarted);
  QVERIFY(dialog.isVisible());
  release = true;
  // Handles events while it waits. The run must be over before the loop is replaced and before
  // release goes out of scope, because the waiting loop reads it.
  QTRY_VERIFY(!e.bridge().IsRunActive());
  // Puts the real command loop back; with the waiting one left in, the Run below would execute
  // nothing.
  e.bridge().SetCommandLoop([] { ExecuteCommands(); });
  // A text longer than a line runs as lines broken at its separators.
  Select(command.main, res::kListAvailable, {"WT", "HP", "QSEC", "DRAT", "DISP", "CYL", "GEAR"});
  Click(command.main, res::kButtonChoose);
  QVERIFY(dialog.tab_control().SelectPage(2));
  for (int id : {res::kCheckKeepPredictions, res::kCheckKeepResiduals, res::kCheckKeepTable})
    Click(command.output, id);
  Type(command.output, res::kEditPredictionName, "fitted");
  Type(command.output, res::kEditResidualName, "resid");
  Type(command.output, res::kEditTableName, "fit");
  Click(dialog, res::kIdOk);
  QCOMPARE(dialog.last_result(), 0);
  // The first line has 75 characters and the break falls before ;Res. Breaking at the equals sign
  // after it would make a line of 79, so that sign is already past the width. The result of 0
  // above shows that the engine takes the broken text as one command.
  QCOMPARE(dialog.last_text(),
           QString("REGRESS;Lhs=MPG;Rhs=ONE,CYL,DISP,HP,DRAT,WT,QSEC,GEAR;Table=fit;Keep=fitted\r\n"
                   ";Res=resid$"));
  QVERIFY(!dialog.isVisible());

  // A command without a help context shows a disabled "?".
  struct NoHelp : CCommand {
    NoHelp() { title_ = "NONE"; }
  } none;
  CModelDlg plain(&none, services);
  QVERIFY(!DialogControl<QPushButton>(plain, res::kButtonBuilderHelp)->isEnabled());
  QCOMPARE(plain.windowTitle(), QString("NONE"));
}

void CommandBuilderTest::RegressFromTheModelMenu() {
  // Commands are made from their class name, and a name that is not known gives a null pointer.
  QVERIFY(CreateCommand("CCommandREGRESS") != nullptr);
  QVERIFY(CreateCommand("CCommandUNKNOWN") == nullptr);
  QCOMPARE(ModelMenuCommandClass(51031), std::string_view("CCommandREGRESS"));
  // Two menu ids may stand for the same command, so both must give the same class.
  QCOMPARE(ModelMenuCommandClass(33022), ModelMenuCommandClass(51014));
  EngineApp& e = *engine_;
  // Brings the enabled states of the menu actions up to date before they are read.
  e.app.frame()->UpdateCommands();
  QAction* regress = e.app.frame()->commands().Action(51031);
  QVERIFY(regress->isEnabled());
  QVERIFY(e.app.frame()->commands().Action(51026)->isEnabled());  // PROBIT's class is built
  QCOMPARE(OpenedModelDialogTitle(*regress), QString("REGRESS"));
}

// The dependent variable's choice offers the data variables without ONE; no list offers the
// engine's own _SAMPLE_ and LOGL_OBS (a model run has made them); the name chosen as the
// dependent variable leaves the regressors and is not offered while it is chosen.
void CommandBuilderTest::DependentVariablePickers() {
  // Run first so that the engine has made its own variables; without them the test could not show
  // that the lists leave them out.
  engine_->Run("REGRESS;Lhs=MPG;Rhs=ONE,WT$");
  CDataArea& area = engine_->bridge().data_area();
  QStringList held;
  // The engine counts its variables from 1, so the last index is the count itself. The names are
  // trimmed before they are compared with the lists' texts.
  for (int i = 1; i <= area.GetVariableCount(); ++i)
    held << QString::fromStdString(area.GetVariableName(i)).trimmed();
  // Makes sure that both names really are in the engine's data; otherwise their absence from the
  // lists would prove nothing.
  QVERIFY2(held.contains("_SAMPLE_") && held.contains("LOGL_OBS"), qPrintable(held.join(',')));
  // The data variables: those read and those earlier commands made, not the engine's own.
  QStringList data = held;
  data.removeAll("_SAMPLE_");
  data.removeAll("LOGL_OBS");
  RegressDialog r(engine_->bridge());
  auto combo_items = [](const QWidget& page, int id) {
    QStringList items;
    const auto* combo = Control<QComboBox>(page, id);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  };
  // Compared as whole lists, so the order counts too: the engine's order, with ONE in front for
  // the weight and for the regressors but missing for the dependent variable.
  QCOMPARE(combo_items(r.main(), res::kComboDependent), data);
  QCOMPARE(combo_items(r.main(), res::kComboWeight), QStringList{"ONE"} + data);
  QCOMPARE(Items(List(r.main(), res::kListAvailable)), QStringList{"ONE"} + data);
  // Names in rows that are not hidden. A name that is taken away stays in the list as a hidden
  // row, so the plain list of items would still contain HP.
  auto shown = [&r] {
    QStringList names;
    const QTreeWidget& list = List(r.main(), res::kListAvailable);
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      if (!list.topLevelItem(i)->isHidden()) names << list.topLevelItem(i)->text(0);
    return names;
  };
  // Done before a dependent variable is typed, so HP can still be chosen as a regressor and then
  // be taken away by the next step.
  ChooseVariables(r.main(), {"ONE", "WT", "HP"});
  // HP becomes the dependent variable: it leaves the regressors and the available names.
  Type(r.main(), res::kComboDependent, "HP");
  QCOMPARE(Items(List(r.main(), res::kListChosen)), (QStringList{"ONE", "WT"}));
  QVERIFY(!shown().contains("HP"));
  // Selected anyway, it is not moved.
  Select(r.main(), res::kListAvailable, {"HP"});
  Click(r.main(), res::kButtonChoose);
  QCOMPARE(Items(List(r.main(), res::kListChosen)), (QStringList{"ONE", "WT"}));
  // Another choice gives HP back and takes MPG away; ONE typed is refused.
  Type(r.main(), res::kComboDependent, "mpg");
  QVERIFY(shown().contains("HP") && !shown().contains("MPG"));
  QCOMPARE(r.Compose(), QString("REGRESS;Lhs=mpg;Rhs=ONE,WT$"));
  Messages messages;
  // ONE is a name the other lists of the page offer, but this combo does not hold it, so it is
  // refused like an unknown name.
  Type(r.main(), res::kComboDependent, "ONE");
  QCOMPARE(r.Compose(), QString("refused"));
  QCOMPARE(messages.shown, QStringList{"Please specify a dependent variable."});
}

TBK_GUI_TEST(CommandBuilderTest);

}  // namespace TBK_TEST_FILE
#include "command_builder_test.moc"
