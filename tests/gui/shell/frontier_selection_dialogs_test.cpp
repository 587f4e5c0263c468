// The dialogs of the frontiers, the selection models and the two-equation models: FRONTIER,
// SELECTION, INCIDENTAL, SWITCH, NTOBIT and BTOBIT. Their texts, composed by clicking the
// controls by id on the real pages and option dialogs, are one table whose texts are exactly the
// commands of the script test frontier_selection_dialog_texts (so each runs through the
// runner); the enabling rules and validation words; SELECTION reading the held equation's rule
// once, as its command is built; through the Model dialog with the engine, the fits that print
// what their script test prints, and the forms the engine refuses keeping the dialog open; and
// every Model menu entry and every Model Commands name of the wizard reaching its dialog.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_frontier_selection.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_catalogue.h"
#include "res/dialog_templates.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The data sets the table and the Model dialog use, with the commands that read them as the
// script does (and the equation it holds for SELECTION).
struct DataSet {
  // The name by which the tables below and Use() refer to the set.
  const char* key;
  std::vector<std::string> setup;  // %1: the oracle folder
};

// The commands of a set run in the order given, READ first. The sets psid and psid2 read the same
// file and differ in the equation they hold: a probit with one dependent variable, or a bivariate
// probit with two, which decides the form of SELECTION's rule. In panel, TI is a constant 6 that
// serves as the period indicator, and in incidental the sample leaves out the first of the 801
// rows.
const std::vector<DataSet>& DataSets() {
  static const std::vector<DataSet> sets = {
      {"rice", {"READ;FILE=\"%1/limited/ricefarms.csv\"$"}},
      {"electricity", {"READ;FILE=\"%1/limited/electricity.csv\"$"}},
      {"dea", {"READ;FILE=\"%1/limited/dea_rice.csv\"$", "SAMPLE;1-15$"}},
      {"panel", {"READ;FILE=\"%1/limited/ricefarms_panel.csv\"$", "CREATE;TI=6$"}},
      {"psid",
       {"READ;FILE=\"%1/limited/psid1976.csv\"$",
        "PROBIT;Lhs=PART;Rhs=ONE,AGE,EDUC,KIDS5,FAMINC;Hold$"}},
      {"psid2",
       {"READ;FILE=\"%1/limited/psid1976.csv\"$",
        "BIVARIATEPROBIT;Lhs=PART,CITY;Rh1=ONE,AGE,EDUC,KIDS5;Rh2=ONE,EDUC;Hold$"}},
      {"incidental",
       {"READ;FILE=\"%1/choice/incidental_simulated.csv\";Nvar=4;Nobs=801;Names=ROW,IY,IX1,IX2$",
        "SAMPLE;2-801$"}},
      {"switching", {"READ;FILE=\"%1/limited/switching.csv\"$"}},
      {"ntobit", {"READ;FILE=\"%1/limited/psid_ntobit.csv\"$"}},
  };
  return sets;
}

// The script's commands without its comments and set-up.
QStringList ScriptCommands() {
  // The pattern drops the set-up commands by their first word. It has to cover each kind of
  // command that DataSets() uses, so a set prepared with a new kind needs its word added here, or
  // that command would count as one the table must compose. The call is qualified because this
  // function hides the helper of the same name.
  return tbk::testing::ScriptCommands(
      "frontier_selection_dialog_texts",
      QRegularExpression("^(READ|RESET|CREATE|SAMPLE|PROBIT|BIVARIATEPROBIT)\\b"));
}

// The script's expected output, from which ModelDialogRuns() takes the section that belongs to a
// command's text.
constexpr const char* kExpected = "frontier_selection_dialog_texts.expected";

// Qt Test runs the slots in the order of their declaration on one object, so held_ carries over
// from test to test and a test may start with whatever data its predecessor left. For that reason
// the tests that need particular data call Use() first instead of assuming it.
class FrontierSelectionDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  FrontierSelectionDialogsTest() : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11) {}

 private Q_SLOTS:
  void DialogTexts();
  void EnablingAndValidation();
  void SelectionReadsTheHeldRuleOnce();
  void ModelDialogRuns();
  void EveryModelEntryAndWizardNameReachesItsDialog();

 private:
  // The engine holds data set key (read afresh when another is held).
  void Use(const char* key);

  // Starts as the file the constructor hands to the base class, which has no entry in DataSets().
  // Code that changes the data or the held equation without Use() must set this itself, as
  // SelectionReadsTheHeldRuleOnce() does; otherwise a later Use() returns early with the wrong
  // state in the engine.
  QString held_ = "mtcars";
};

void FrontierSelectionDialogsTest::Use(const char* key) {
  if (held_ == key) return;
  // The last character is cut off because the set-up commands write their own slash after %1.
  const QString oracle = OracleFile("").chopped(1);
  for (const DataSet& d : DataSets()) {
    if (QString(d.key) != key) continue;
    // Clears the previous set before the new one is read, so that no variables or held equation of
    // the old set are left to influence the next test.
    engine_->Run("RESET$");
    for (const std::string& command : d.setup)
      engine_->Run(QString::fromStdString(command).replace("%1", oracle).toStdString());
    held_ = key;
  }
  // Catches a key that DataSets() does not know: the loop then matched nothing and held_ still
  // names the old set. The failure returns from this helper alone, so the caller goes on, but the
  // test is marked as failed.
  QCOMPARE(held_, QString(key));
}

// The helpers below do not touch a dialog themselves. They return functions that a table row
// stores and that run later, once the row's data set is in the engine and its dialog has been
// built.
void FrontierSelectionDialogsTest::DialogTexts() {
  Messages messages;
  // A two-equation Main page: the dependent variables and the names copied into each list.
  auto equations = [](QStringList lhs, QStringList rh1, QStringList rh2,
                      std::function<void(QWidget&)> options = {},
                      std::function<void(QWidget&)> main = {}) {
    // Captures by copy, because the lists passed in are gone by the time the returned function
    // runs.
    return [=](BuilderHost& h) {
      QWidget& m = h.page(0);
      Type(m, res::kComboDependent, lhs.value(0));
      // One name fills a command such as INCIDENTAL or SWITCH; two names fill NTOBIT and BTOBIT,
      // which have a second dependent variable.
      if (lhs.size() > 1) Type(m, res::kComboDependent2, lhs.value(1));
      Copy(m, res::kButtonCopyEquation1, rh1);
      Copy(m, res::kButtonCopyEquation2, rh2);
      if (main) main(m);
      // The Main page is filled before the options page is shown, and the options page is shown
      // even when the row sets nothing on it.
      h.Show(1);
      if (options) options(h.page(1));
    };
  };
  auto set = [](std::vector<int> clicks, std::vector<std::pair<int, QString>> typed = {},
                std::vector<std::pair<int, int>> chosen = {}) {
    return [=](QWidget& o) {
      // List choices come first, then clicks, then text, because each step can enable the next.
      // Choosing estimator 1, for example, enables the tobit box, and clicking the efficiency box
      // enables the edit for its name.
      for (const auto& [id, index] : chosen) Choose(o, id, index);
      for (int id : clicks) Click(o, id);
      for (const auto& [id, text] : typed) Type(o, id, text);
    };
  };
  auto dialogs = [](std::vector<int> buttons, QString test) {
    return [=](QWidget& o) {
      // The same text goes to each option dialog opened; in the rows below it turns up in the
      // composed command as the hypothesis, as in Test:LSIZE=0.
      for (int b : buttons) SetOption(o, b, test);
    };
  };
  const QStringList rice = {"ONE", "LSIZE", "LLABOR", "LSEED", "LUREA"};
  const QString frontier = "FRONTIER;Lhs=LQ;Rhs=ONE,LSIZE,LLABOR,LSEED,LUREA";
  const QString dea = "FRONTIER;Lhs=GOUTPUT;Rhs=SEED,UREA";
  const QStringList wage = {"ONE", "EDUC", "EXPER"};
  const QString selection = "SELECTION;Lhs=LWAGE;Rhs=ONE,EDUC,EXPER";
  // A row holds a label, the data set, the command class, the function that fills the pages and
  // the exact text expected. Rows on the same data stand together, so Use() reloads only where the
  // set changes. Two rows may expect the same text: items 0 and 8 of the frontier list both give
  // the plain command, and SELECTION's default rule adds nothing with one held variable or with
  // two.
  const ComposedRow rows[] = {
      {"FRONTIER defaults: half normal", "rice", "CCommandFRONTIER", MainAndOptions("LQ", rice),
       frontier + "$"},
      {"the empty ninth item as half normal", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice, set({}, {}, {{res::kListFrontierModel, 8}})), frontier + "$"},
      {"truncated normal", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice, set({}, {}, {{res::kListFrontierModel, 2}})),
       frontier + ";Model=T$"},
      {"exponential, E[u|e] kept by name", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice,
                      set({res::kCheckFrontierEfficiency}, {{res::kEditFrontierEfficiency, "UEFF"}},
                          {{res::kListFrontierModel, 1}})),
       frontier + ";Model=E;Eff=UEFF$"},
      {"E[u|e] kept without a name: ;Eff alone", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice, set({res::kCheckFrontierEfficiency})), frontier + ";Eff$"},
      {"gamma, the three dialogs in their order", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice,
                      [&](QWidget& o) {
                        Choose(o, res::kListFrontierModel, 3);
                        // The buttons are pressed with the hypothesis tests first, yet the text
                        // reads PrintVC, Maxit, Test. The order of the fragments is the command's
                        // own and does not follow the clicks.
                        dialogs({res::kButtonHypothesisTests, res::kButtonOptimization,
                                 res::kButtonModelEstimates},
                                "LSIZE=0")(o);
                      }),
       frontier + ";Model=G;PrintVC;Maxit=50;Test:LSIZE=0$"},
      {"predictions listed for all observations", "rice", "CCommandFRONTIER",
       MainAndOptions("LQ", rice, set({res::kCheckFrontierList, res::kRadioFillAll})),
       frontier + ";List;Fill$"},
      {"a cost frontier with truncated-normal inefficiency", "electricity", "CCommandFRONTIER",
       MainAndOptions("LC", {"ONE", "LQ", "LQ2"},
                      set({}, {}, {{res::kListFrontierType, 1}, {res::kListFrontierModel, 2}})),
       "FRONTIER;Lhs=LC;Rhs=ONE,LQ,LQ2;Cost;Model=T$"},
      {"DEA bootstraps with an empty count: ;Nbt alone", "dea", "CCommandFRONTIER",
       MainAndOptions("GOUTPUT", {"SEED", "UREA"},
                      set({res::kCheckFrontierBootstrap}, {}, {{res::kListFrontierModel, 4}})),
       dea + ";ALG=DEA;Nbt$"},
      {"200 DEA bootstraps under constant returns", "dea", "CCommandFRONTIER",
       MainAndOptions("GOUTPUT", {"SEED", "UREA"},
                      set({res::kCheckFrontierBootstrap}, {{res::kEditFrontierBootstrap, "200"}},
                          {{res::kListFrontierModel, 5}})),
       dea + ";ALG=DEA;CRS;Nbt=200$"},
      {"DEA, nondecreasing returns", "dea", "CCommandFRONTIER",
       MainAndOptions("GOUTPUT", {"SEED", "UREA"}, set({}, {}, {{res::kListFrontierModel, 6}})),
       dea + ";ALG=DEA;NDS$"},
      {"DEA, nonincreasing returns, listed", "dea", "CCommandFRONTIER",
       MainAndOptions("GOUTPUT", {"SEED", "UREA"},
                      set({res::kCheckFrontierList}, {}, {{res::kListFrontierModel, 7}})),
       dea + ";ALG=DEA;NRS;List$"},
      {"a panel with a fixed number of periods", "panel", "CCommandFRONTIER",
       MainAndOptions("LQ", rice, set({res::kCheckPanelData}, {{res::kEditPanelPeriods, "6"}})),
       frontier + ";Pds=6$"},
      {"a panel whose periods a variable gives", "panel", "CCommandFRONTIER",
       MainAndOptions("LQ", rice,
                      set({res::kCheckPanelData, res::kRadioVaryingPeriods},
                          {{res::kComboPeriodIndicator, "TI"}})),
       frontier + ";Pds=TI$"},
      {"Heckman on one variable, Z = 1: no fragment", "psid", "CCommandSELECTION",
       MainAndOptions("LWAGE", wage), selection + "$"},
      {"Heckman on one variable, Z = 0: ;Limits", "psid", "CCommandSELECTION",
       MainAndOptions("FAMINC", wage, set({}, {}, {{res::kListSelectionRule, 1}})),
       "SELECTION;Lhs=FAMINC;Rhs=ONE,EDUC,EXPER;Limits$"},
      {"MLE with tobit: the optimization before ;All", "psid", "CCommandSELECTION",
       MainAndOptions("LWAGE", wage,
                      [&](QWidget& o) {
                        set({res::kCheckSelectionTobit, res::kCheckSelectionTreatment}, {},
                            {{res::kListSelectionEstimator, 1}})(o);
                        // Comes after set() has chosen maximum likelihood, since the optimization
                        // button is disabled under the two-step estimator.
                        SetOption(o, res::kButtonOptimization);
                      }),
       selection + ";MLE;Tobit;Maxit=50;All$"},
      {"control observations, weights, effects by labelled strata", "psid", "CCommandSELECTION",
       MainAndOptions(
           "LWAGE", wage,
           [&](QWidget& o) {
             set({res::kCheckSelectionControls, res::kCheckSelectionMargin, res::kCheckStratify,
                  res::kCheckSelectionLabelStrata},
                 {{res::kComboSelectionIndicator, "CITY"},
                  {res::kComboStratify, "KIDS5"},
                  {res::kEditSelectionStrataLabels, "a,b,c,d"}})(o);
             // PrintVC lands behind Margin in the text. The indicator CITY chosen above joins the
             // dependent variable in Lhs, and the strata labels follow their variable in brackets:
             // KIDS5(a,b,c,d).
             SetOption(o, res::kButtonModelEstimates);
           },
           set({res::kCheckWeight}, {{res::kComboWeight, "AGE"}})),
       "SELECTION;Lhs=LWAGE,CITY;Rhs=ONE,EDUC,EXPER;Wts=AGE;Margin=KIDS5(a,b,c,d);PrintVC$"},
      {"Heckman on two variables, 1,1: no fragment", "psid2", "CCommandSELECTION",
       MainAndOptions("LWAGE", wage), selection + "$"},
      {"Heckman on two variables, 0,1", "psid2", "CCommandSELECTION",
       MainAndOptions("LWAGE", wage, set({}, {}, {{res::kListSelectionRule, 2}})),
       selection + ";Selection=0,1$"},
      {"Heckman on two variables, 1,0", "psid2", "CCommandSELECTION",
       MainAndOptions("LWAGE", wage, set({}, {}, {{res::kListSelectionRule, 1}})),
       selection + ";Selection=1,0$"},
      {"INCIDENTAL with ONE in both equations", "incidental", "CCommandINCIDENTAL",
       equations({"IY"}, {"ONE", "IX1"}, {"ONE", "IX1", "IX2"}),
       "INCIDENTAL;Lhs=IY;Rh1=ONE,IX1;Rh2=ONE,IX1,IX2$"},
      {"INCIDENTAL's dialogs in their order", "incidental", "CCommandINCIDENTAL",
       equations({"IY"}, {"ONE", "IX1"}, {"ONE", "IX1", "IX2"},
                 dialogs({res::kButtonHypothesisTests, res::kButtonOptimization,
                          res::kButtonModelEstimates},
                         "IX1=0")),
       "INCIDENTAL;Lhs=IY;Rh1=ONE,IX1;Rh2=ONE,IX1,IX2;PrintVC;Maxit=50;Test:IX1=0$"},
      {"SWITCH without the indicator and with min(y1, y2): neither ;Sep= nor ;Max", "switching",
       "CCommandSWITCH", equations({"Y"}, {"ONE", "X1"}, {"ONE", "X0"}),
       "SWITCH;Lhs=Y;Rh1=ONE,X1;Rh2=ONE,X0$"},
      {"SWITCH separated by an indicator, correlated, max(y1, y2)", "switching", "CCommandSWITCH",
       equations({"YMAX"}, {"ONE", "X1"}, {"ONE", "X0"},
                 set({res::kCheckSwitchSeparate, res::kCheckSwitchCorrelated},
                     {{res::kComboSwitchIndicator, "DMAX"}}, {{res::kListSwitchMechanism, 1}})),
       "SWITCH;Lhs=YMAX;Rh1=ONE,X1;Rh2=ONE,X0;Sep=DMAX;Cor;Max$"},
      {"SWITCH's four dialogs in their order", "switching", "CCommandSWITCH",
       equations({"Y"}, {"ONE", "X1"}, {"ONE", "X0"},
                 dialogs({res::kButtonHypothesisTests, res::kButtonOptimization,
                          res::kButtonFittedValues, res::kButtonModelEstimates},
                         "X1=0")),
       "SWITCH;Lhs=Y;Rh1=ONE,X1;Rh2=ONE,X0;PrintVC;List;Maxit=50;Test:X1=0$"},
      {"NTOBIT: the two dependent variables, EDUC in both lists", "ntobit", "CCommandNTOBIT",
       equations({"HOURS", "WAGE"}, {"ONE", "AGE", "EDUC", "KIDS"}, {"ONE", "EDUC", "EXPER"}),
       "NTOBIT;Lhs=HOURS,WAGE;Rh1=ONE,AGE,EDUC,KIDS;Rh2=ONE,EDUC,EXPER$"},
      {"BTOBIT: weights, the hypothesis tests after the optimization", "ntobit", "CCommandBTOBIT",
       equations({"HOURS", "WAGE"}, {"ONE", "EDUC"}, {"ONE", "EDUC"},
                 dialogs({res::kButtonHypothesisTests, res::kButtonOptimization,
                          res::kButtonModelEstimates},
                         "EDUC=0"),
                 set({res::kCheckWeight, res::kCheckNoScaling}, {{res::kComboWeight, "AGE"}})),
       "BTOBIT;Lhs=HOURS,WAGE;Rh1=ONE,EDUC;Rh2=ONE,EDUC;Wts=AGE,N;PrintVC;Maxit=50;Test:EDUC=0$"},
  };
  // Use() is passed as a callback so that the check can load each row's data before it builds the
  // dialog. The script's commands go along because the table and the script must agree: a row
  // added here needs its command in the script, and the other way round.
  CheckComposedTexts(
      rows, engine_->bridge(), [this](const char* data) { Use(data); }, messages, ScriptCommands());
}

void FrontierSelectionDialogsTest::EnablingAndValidation() {
  // Collects the validation messages instead of leaving a box open. They are compared in one go at
  // the end of the test, so the order of the refused Compose() calls matters.
  Messages messages;
  Use("panel");
  // One digit per id, in the order given: 1 for enabled, 0 for disabled. The result "1110" means
  // that the first three controls are enabled and the fourth is not.
  auto states = [](const QWidget& page, std::initializer_list<int> ids) {
    QString s;
    for (int id : ids) s += IsControlEnabled(page, id) ? '1' : '0';
    return s;
  };
  // FRONTIER: the panel's periods, the two kept names' edits and their limits.
  {
    BuilderHost h("CCommandFRONTIER", engine_->bridge());
    QCOMPARE(h.dialog->windowTitle(), QString("FRONTIER REGRESSION"));
    // The checks stop at the first thing missing, so each refusal adds one message. Filling in one
    // field at a time brings them out in turn.
    QCOMPARE(h.Compose(), QString("refused"));  // the dependent variable
    Type(h.page(0), res::kComboDependent, "LQ");
    QCOMPARE(h.Compose(), QString("refused"));  // the regressors
    ChooseVariables(h.page(0), {"ONE", "LSIZE"});
    h.Show(1);
    QWidget& o = h.page(1);
    auto* models = Control<QComboBox>(o, res::kListFrontierModel);
    // The ninth item, index 8, has no text but can still be chosen; DialogTexts() shows that it
    // composes the same command as the half normal.
    QCOMPARE(models->count(), 9);
    QCOMPARE(models->itemText(8), QString());
    const auto panel = {res::kRadioFixedPeriods, res::kEditPanelPeriods, res::kRadioVaryingPeriods,
                        res::kComboPeriodIndicator};
    QCOMPARE(states(o, panel), QString("0000"));
    Click(o, res::kCheckPanelData);
    // A fixed number of periods is the starting choice, so its edit is enabled while the
    // indicator's list stays disabled. Choosing varying periods swaps the two, and both radio
    // buttons remain enabled.
    QCOMPARE(states(o, panel), QString("1110"));
    Click(o, res::kRadioVaryingPeriods);
    QCOMPARE(states(o, panel), QString("1011"));
    // No indicator chosen: the page is not left and nothing is composed.
    QCOMPARE(h.Compose(), QString("refused"));
    Type(o, res::kComboPeriodIndicator, "TI");
    QCOMPARE(h.Compose(), QString("FRONTIER;Lhs=LQ;Rhs=ONE,LSIZE;Pds=TI$"));
    Click(o, res::kCheckPanelData);
    // Unchecking the panel box disables all four controls, although the varying-periods button was
    // the last one chosen.
    QCOMPARE(states(o, panel), QString("0000"));
    const auto edits = {res::kEditFrontierBootstrap, res::kEditFrontierEfficiency};
    QCOMPARE(states(o, edits), QString("00"));
    Click(o, res::kCheckFrontierBootstrap);
    Click(o, res::kCheckFrontierEfficiency);
    QCOMPARE(states(o, edits), QString("11"));
    QCOMPARE(Control<QLineEdit>(o, res::kEditFrontierBootstrap)->maxLength(), 8);
    QCOMPARE(Control<QLineEdit>(o, res::kEditFrontierEfficiency)->maxLength(), 8);
  }
  // SELECTION on one variable: the estimator's rule.
  Use("psid");
  {
    BuilderHost h("CCommandSELECTION", engine_->bridge());
    Type(h.page(0), res::kComboDependent, "LWAGE");
    ChooseVariables(h.page(0), {"ONE"});
    h.Show(1);
    QWidget& o = h.page(1);
    QCOMPARE(Control<QLabel>(o, res::kTextSelectionRule)->text(),
             QString("Select observations with Z="));
    const auto estimator = {res::kListSelectionRule, res::kCheckSelectionTobit,
                            res::kButtonOptimization, res::kButtonHypothesisTests};
    // Under the two-step estimator the rule and the hypothesis tests are open, tobit and
    // optimization closed. Maximum likelihood turns the first three around and leaves the
    // hypothesis tests enabled.
    QCOMPARE(states(o, estimator), QString("1001"));
    Choose(o, res::kListSelectionEstimator, 1);
    QCOMPARE(states(o, estimator), QString("0111"));
    // The control observations' indicator and the strata cascade.
    QVERIFY(!IsControlEnabled(o, res::kComboSelectionIndicator));
    Click(o, res::kCheckSelectionControls);
    QVERIFY(IsControlEnabled(o, res::kComboSelectionIndicator));
    const auto margins = {res::kCheckStratify, res::kComboStratify, res::kCheckSelectionLabelStrata,
                          res::kEditSelectionStrataLabels};
    // The strata controls form a cascade: the margin box opens the stratify box, which opens the
    // variable's list and the label box, which opens the labels' edit. So the digits grow from
    // 0000 over 1000 and 1110 to 1111.
    QCOMPARE(states(o, margins), QString("0000"));
    Click(o, res::kCheckSelectionMargin);
    QCOMPARE(states(o, margins), QString("1000"));
    Click(o, res::kCheckStratify);
    QCOMPARE(states(o, margins), QString("1110"));
    Click(o, res::kCheckSelectionLabelStrata);
    QCOMPARE(states(o, margins), QString("1111"));
    Click(o, res::kCheckSelectionMargin);
    // Unchecking the box at the top closes the whole cascade at once, without a click on the lower
    // boxes.
    QCOMPARE(states(o, margins), QString("0000"));
  }
  // The two-equation pages: each list must hold a name, and NTOBIT's second dependent variable.
  Use("ntobit");
  {
    BuilderHost h("CCommandNTOBIT", engine_->bridge());
    QWidget& m = h.page(0);
    Type(m, res::kComboDependent, "HOURS");
    // The second dependent variable is asked for before either list, which is why its message
    // comes ahead of the two about independent variables.
    QCOMPARE(h.Compose(), QString("refused"));  // eqn2 dependent variable
    Type(m, res::kComboDependent2, "WAGE");
    QCOMPARE(h.Compose(), QString("refused"));  // eqn1 list
    Copy(m, res::kButtonCopyEquation1, {"ONE", "EDUC"});
    Copy(m, res::kButtonCopyEquation1, {"EDUC"});  // not copied twice
    QCOMPARE(h.Compose(), QString("refused"));     // eqn2 list
    Copy(m, res::kButtonCopyEquation2, {"EDUC"});
    // EDUC was copied into this list twice but appears once, and ONE keeps its place in front. The
    // same name may still stand in the other equation's list.
    QCOMPARE(Items(List(m, res::kListEquation1)), (QStringList{"ONE", "EDUC"}));
    // The available names stay; a double click on a list's name deletes it.
    QVERIFY(Items(List(m, res::kListAvailable)).contains("EDUC"));
    // The deletion here goes through the Delete button, which acts on the selected name. ONE
    // leaves the first list and the text has Rh1=EDUC.
    Select(m, res::kListEquation1, {"ONE"});
    Click(m, res::kButtonDeleteEquation1);
    QCOMPARE(h.Compose(), QString("NTOBIT;Lhs=HOURS,WAGE;Rh1=EDUC;Rh2=EDUC$"));
  }
  Use("switching");
  {
    BuilderHost h("CCommandSWITCH", engine_->bridge());
    QCOMPARE(h.dialog->windowTitle(), QString("SWITCHING REGRESSIONS"));
    QWidget& m = h.page(0);
    Type(m, res::kComboDependent, "Y");
    Copy(m, res::kButtonCopyEquation1, {"ONE"});
    Copy(m, res::kButtonCopyEquation2, {"ONE"});
    h.Show(1);
    QWidget& o = h.page(1);
    QVERIFY(!IsControlEnabled(o, res::kComboSwitchIndicator));
    Click(o, res::kCheckSwitchSeparate);
    QVERIFY(IsControlEnabled(o, res::kComboSwitchIndicator));
    // A checked separation box without a variable is refused, whereas an unchecked one composes a
    // command without Sep, as a row of DialogTexts() shows.
    QCOMPARE(h.Compose(), QString("refused"));  // the indicator variable
  }
  // Seven refusals above, seven messages here: three from FRONTIER, three from NTOBIT and one from
  // SWITCH. An extra message from one of the accepted Compose() calls would fail the comparison
  // too.
  QCOMPARE(messages.shown, (QStringList{"Please specify a dependent variable.",
                                        "Please specify at least one independent variable.",
                                        "Please specify a period indicator variable.",
                                        "Please specify a eqn2 dependent variable.",
                                        "Please specify at least one eqn1 independent variable.",
                                        "Please specify at least one eqn2 independent variable.",
                                        "Please specify a indicator variable."}));
}

// The rule's form is read once, as the command is built: a held equation estimated later is
// seen by the next command only; the Model menu and the wizard build theirs afresh.
void FrontierSelectionDialogsTest::SelectionReadsTheHeldRuleOnce() {
  Use("psid");
  // Joins the label of the rule with the items of its list, so that one string shows both the form
  // of the question and the answers offered: "Z= 1 0" for one variable, "Z1, Z2= 1,1 1,0 0,1 0,0"
  // for two.
  auto rule_items = [](CCommand& command) {
    const QWidget& o = *command.GetPage(1);
    QStringList items;
    auto* rule = Control<QComboBox>(o, res::kListSelectionRule);
    for (int i = 0; i < rule->count(); ++i) items << rule->itemText(i);
    return Control<QLabel>(o, res::kTextSelectionRule)->text() + " " + items.join(' ');
  };
  const QString one = "Select observations with Z= 1 0";
  const QString two = "Select observations with Z1, Z2= 1,1 1,0 0,1 0,0";
  // Built while the probit is held and kept alive across the next estimation, so that it can be
  // compared with a dialog built afterwards.
  BuilderHost before("CCommandSELECTION", engine_->bridge());
  engine_->Run("BIVARIATEPROBIT;Lhs=PART,CITY;Rh1=ONE,AGE,EDUC,KIDS5;Rh2=ONE,EDUC;Hold$");
  // The command above is the one that prepares psid2, on the same file, so the engine now holds
  // that set. Recording it keeps the next Use() correct.
  held_ = "psid2";
  BuilderHost after("CCommandSELECTION", engine_->bridge());
  // The older command still offers the one-variable rule although the engine now holds two
  // equations.
  QCOMPARE(rule_items(*before.command), one);
  QCOMPARE(rule_items(*after.command), two);
  // The Model menu's dialog and the wizard's command see the two-variable rule.
  QString shown;
  // Has to be in place before the action is triggered, because trigger() does not return until the
  // modal dialog is closed. The handler turns down windows of other classes, reads the rule from
  // the dialog's own command and closes it with reject(), so nothing is run.
  AnswerModalDialog([&shown, &rule_items](QWidget* w) {
    auto* d = dynamic_cast<CModelDlg*>(w);
    if (d == nullptr) return false;
    shown = rule_items(d->command());
    d->reject();
    return true;
  });
  // Brings the enabled states up to date first, since triggering a disabled action does nothing.
  engine_->app.frame()->UpdateCommands();
  engine_->app.frame()->commands().Action(51032)->trigger();
  QCOMPARE(shown, two);
  CCommandBuilderDlg wizard(138, nullptr, WizardServices{&engine_->bridge(), {}});
  auto* selection = dynamic_cast<CCommandSELECTION*>(wizard.catalogue().FindCommand("SELECTION"));
  // The null test comes first, so a name missing from the catalogue fails the check instead of
  // crashing it.
  QVERIFY(selection != nullptr && selection->options.two_variables);
  // Back to a one-equation hold.
  engine_->Run("PROBIT;Lhs=PART;Rhs=ONE,AGE,EDUC,KIDS5,FAMINC;Hold$");
  // The probit is the one that psid holds, so the name fits the engine's state again.
  held_ = "psid";
  BuilderHost again("CCommandSELECTION", engine_->bridge());
  QCOMPARE(rule_items(*again.command), one);
  // Without an engine the rule is on one variable.
  QVERIFY(!CCommandSELECTION().options.two_variables);
}

void FrontierSelectionDialogsTest::ModelDialogRuns() {
  Messages messages;
  ModelDialogServices services;
  services.bridge = &engine_->bridge();
  EngineApp& e = *engine_;
  // Declared outside run() so that the dialog outlives the call and the loops can look at its
  // command afterwards. It refers to a command that the loop body owns, hence the reset() at the
  // end of each pass.
  std::unique_ptr<CModelDlg> dialog;
  // Runs the command whose pages set fills; the text it composed (the dialog wraps it at 75),
  // what the run returned, whether the dialog stayed open, and the output.
  auto run = [&](CCommand& command, const std::function<void(CModelDlg&)>& set) {
    dialog = std::make_unique<CModelDlg>(&command, services);
    dialog->show();
    set(*dialog);
    // Old boxes are cleared and the length of the output is noted just before OK is clicked, so
    // that what is returned belongs to this run alone.
    e.boxes.shown.clear();
    const std::size_t before = e.output.lines.size();
    Click(*dialog, res::kIdOk);
    // The line breaks from wrapping are taken out, so the text can be compared with the one-line
    // form in the tables.
    return std::tuple{QString(dialog->last_text()).remove("\r\n"), dialog->last_result(),
                      dialog->isVisible(), ResultLines(Trimmed(e.LinesFrom(before)))};
  };
  auto regression = [](const char* lhs, QStringList rhs, std::function<void(QWidget&)> options) {
    return [=](CCommand& c, CModelDlg& d) {
      Type(*c.GetPage(0), res::kComboDependent, lhs);
      ChooseVariables(*c.GetPage(0), rhs);
      // Without options the second page is never opened, which tests that the command runs from
      // its Main page alone.
      if (!options) return;
      // The page is selected through the tab control, as a user would do it, before its controls
      // are used. If the switch is refused, the options are not set.
      QVERIFY(d.tab_control().SelectPage(1));
      options(*c.GetPage(1));
    };
  };
  auto equations = [](QStringList lhs, QStringList rh1, QStringList rh2) {
    return [=](CCommand& c, CModelDlg&) {
      QWidget& m = *c.GetPage(0);
      Type(m, res::kComboDependent, lhs.value(0));
      if (lhs.size() > 1) Type(m, res::kComboDependent2, lhs.value(1));
      Copy(m, res::kButtonCopyEquation1, rh1);
      Copy(m, res::kButtonCopyEquation2, rh2);
    };
  };
  // The text does two jobs: it is what the dialog must compose, and it is the key to the section
  // of the expected output. It therefore has to match a command of the script exactly.
  struct Fit {
    const char* name;
    const char* data;
    const char* command;
    std::function<void(CCommand&, CModelDlg&)> set;
    QString text;
  };
  const QStringList rice = {"ONE", "LSIZE", "LLABOR", "LSEED", "LUREA"};
  const QStringList wage = {"ONE", "EDUC", "EXPER"};
  const Fit fits[] = {
      {"the half-normal frontier", "rice", "CCommandFRONTIER", regression("LQ", rice, {}),
       "FRONTIER;Lhs=LQ;Rhs=ONE,LSIZE,LLABOR,LSEED,LUREA$"},
      {"the panel frontier by its indicator", "panel", "CCommandFRONTIER",
       regression("LQ", rice,
                  [](QWidget& o) {
                    Click(o, res::kCheckPanelData);
                    Click(o, res::kRadioVaryingPeriods);
                    Type(o, res::kComboPeriodIndicator, "TI");
                  }),
       "FRONTIER;Lhs=LQ;Rhs=ONE,LSIZE,LLABOR,LSEED,LUREA;Pds=TI$"},
      {"DEA, nondecreasing returns", "dea", "CCommandFRONTIER",
       regression("GOUTPUT", {"SEED", "UREA"},
                  [](QWidget& o) { Choose(o, res::kListFrontierModel, 6); }),
       "FRONTIER;Lhs=GOUTPUT;Rhs=SEED,UREA;ALG=DEA;NDS$"},
      {"Heckman's two steps", "psid", "CCommandSELECTION", regression("LWAGE", wage, {}),
       "SELECTION;Lhs=LWAGE;Rhs=ONE,EDUC,EXPER$"},
      {"selection by maximum likelihood, tobit form", "psid", "CCommandSELECTION",
       regression("LWAGE", wage,
                  [](QWidget& o) {
                    Choose(o, res::kListSelectionEstimator, 1);
                    Click(o, res::kCheckSelectionTobit);
                    Click(o, res::kCheckSelectionTreatment);
                    SetOption(o, res::kButtonOptimization);
                  }),
       "SELECTION;Lhs=LWAGE;Rhs=ONE,EDUC,EXPER;MLE;Tobit;Maxit=50;All$"},
      {"Heckman on two variables, 1,0", "psid2", "CCommandSELECTION",
       regression("LWAGE", wage, [](QWidget& o) { Choose(o, res::kListSelectionRule, 1); }),
       "SELECTION;Lhs=LWAGE;Rhs=ONE,EDUC,EXPER;Selection=1,0$"},
      {"incidental truncation", "incidental", "CCommandINCIDENTAL",
       equations({"IY"}, {"ONE", "IX1"}, {"ONE", "IX1", "IX2"}),
       "INCIDENTAL;Lhs=IY;Rh1=ONE,IX1;Rh2=ONE,IX1,IX2$"},
  };
  for (const Fit& f : fits) {
    Use(f.data);
    // Created after Use(), because SELECTION reads the held equation's rule while it is being
    // built. Swapping the two lines would give it the rule of the previous data set.
    std::unique_ptr<CCommand> command = CreateCommand(f.command, &engine_->bridge());
    const auto [text, result, open, shown] =
        run(*command, [&](CModelDlg& d) { f.set(*command, d); });
    QVERIFY2(text == f.text, qPrintable(QString(f.name) + ": " + text));
    // A successful run returns 0 and closes the dialog.
    QVERIFY2(result == 0 && !open, f.name);
    const QStringList expected = ResultLines(ExpectedSection(kExpected, f.text));
    // Without this check a section that was not found could match a run that printed nothing.
    QVERIFY2(!expected.isEmpty(), f.name);
    QVERIFY2(shown == expected, qPrintable(QString(f.name) + ":\n" + shown.join('\n') + "\n---\n" +
                                           expected.join('\n')));
    // The dialog goes before the command it points to, which is destroyed at the end of this pass.
    dialog.reset();
  }
  // The engine refuses: the dialog stays open with the input (890 for a form it does not
  // offer, its own error otherwise).
  struct Refused {
    const char* data;
    const char* command;
    std::function<void(CCommand&, CModelDlg&)> set;
    QString text;
    // Looked for anywhere in the text of the first box that the run showed.
    const char* error;
  };
  // These texts compose without complaint, and it is the engine that turns them down. Fill without
  // List and the SWITCH, NTOBIT and BTOBIT forms give 890, DEA bootstraps with an empty count give
  // 754, and the rule 0,1 on two variables gives 128.
  const Refused refused[] = {
      {"rice", "CCommandFRONTIER",
       regression("LQ", rice, [](QWidget& o) { Click(o, res::kRadioFillAll); }),
       "FRONTIER;Lhs=LQ;Rhs=ONE,LSIZE,LLABOR,LSEED,LUREA;Fill$", "890"},
      {"dea", "CCommandFRONTIER",
       regression("GOUTPUT", {"SEED", "UREA"},
                  [](QWidget& o) {
                    Choose(o, res::kListFrontierModel, 4);
                    Click(o, res::kCheckFrontierBootstrap);
                  }),
       "FRONTIER;Lhs=GOUTPUT;Rhs=SEED,UREA;ALG=DEA;Nbt$", "754"},
      {"psid2", "CCommandSELECTION",
       regression("LWAGE", wage, [](QWidget& o) { Choose(o, res::kListSelectionRule, 2); }),
       "SELECTION;Lhs=LWAGE;Rhs=ONE,EDUC,EXPER;Selection=0,1$", "128"},
      {"switching", "CCommandSWITCH", equations({"Y"}, {"ONE", "X1"}, {"ONE", "X0"}),
       "SWITCH;Lhs=Y;Rh1=ONE,X1;Rh2=ONE,X0$", "890"},
      {"ntobit", "CCommandNTOBIT",
       equations({"HOURS", "WAGE"}, {"ONE", "AGE", "EDUC", "KIDS"}, {"ONE", "EDUC", "EXPER"}),
       "NTOBIT;Lhs=HOURS,WAGE;Rh1=ONE,AGE,EDUC,KIDS;Rh2=ONE,EDUC,EXPER$", "890"},
      {"ntobit", "CCommandBTOBIT", equations({"HOURS", "WAGE"}, {"ONE", "EDUC"}, {"ONE", "EDUC"}),
       "BTOBIT;Lhs=HOURS,WAGE;Rh1=ONE,EDUC;Rh2=ONE,EDUC$", "890"},
  };
  for (const Refused& r : refused) {
    Use(r.data);
    std::unique_ptr<CCommand> command = CreateCommand(r.command, &engine_->bridge());
    const auto [text, result, open, shown] =
        run(*command, [&](CModelDlg& d) { r.set(*command, d); });
    QCOMPARE(text, r.text);
    // A refusal is the reverse of a fit: the run returns 1 and the dialog stays on the screen.
    QCOMPARE(result, 1);
    QVERIFY(open);
    // Checked before front() is called, which is undefined on an empty list.
    QVERIFY(!e.boxes.shown.empty());
    const QString box = QString::fromStdString(e.boxes.shown.front().text);
    QVERIFY2(box.contains(r.error), qPrintable(box));
    if (QString(r.error) == "890") QVERIFY2(box.contains("not available"), qPrintable(box));
    // The dependent variable is still in its field, so the user can correct the input and try
    // again.
    QVERIFY(!ControlText(*command->GetPage(0), res::kComboDependent).isEmpty());
    dialog.reset();
  }
  // No page raised a validation message, so the refusals above came from the engine and not from
  // the dialog's own checks.
  QVERIFY(messages.shown.isEmpty());
}

// One table over the Model menu's entries (51000 to 51047 and Gen. Maximum Entropy) and the
// wizard's Model Commands names under the same numbers: every entry is enabled and opens the
// Model dialog of its class, and the wizard's name reaches a command of that title.
void FrontierSelectionDialogsTest::EveryModelEntryAndWizardNameReachesItsDialog() {
  Use("rice");
  engine_->Run("MATRIX;M=[1,2]$");  // Plot Matrix needs one
  CCommandBuilderDlg wizard(138, nullptr, WizardServices{&engine_->bridge(), {}});
  // Problems are gathered and reported together at the end, so one run names each entry that fails
  // instead of stopping at the first.
  QStringList missing;
  int reached = 0;
  for (int id = 51000; id <= 51048; ++id) {
    // Gen. Maximum Entropy has a menu number outside the range, so the extra pass 51048 stands for
    // 33022.
    const int entry = id == 51048 ? 33022 : id;
    // Repeated in each pass, so that the enabled state tested next is current after the previous
    // dialog.
    engine_->app.frame()->UpdateCommands();
    QAction* action = engine_->app.frame()->commands().Action(entry);
    if (action == nullptr || !action->isEnabled()) {
      missing << QString::number(entry) + " disabled";
      continue;
    }
    const QString title = OpenedModelDialogTitle(*action);
    if (title.isEmpty()) {
      missing << QString::number(entry) + " opened nothing";
      continue;
    }
    ++reached;
    // This entry has to open a dialog and is counted, but the comparison with a wizard name of the
    // same number is left out for it.
    if (entry == 33022) continue;
    QString name;
    for (const res::CatalogueString& c : res::kCatalogueStrings)
      if (c.id == id) name = QString::fromLatin1(c.text.data(), c.text.size()).section('\n', 0, 0);
    const CCommand* command = wizard.catalogue().FindCommand(name);
    // The menu and the wizard must agree on the title. On a mismatch the report gives the wizard's
    // name, the title found there or "none", and the title that the menu opened.
    if (command == nullptr || command->GetTitle() != title)
      missing << name + " -> " + (command ? command->GetTitle() : QString("none")) + " / " + title;
  }
  QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
  // 48 entries from 51000 to 51047 and the one at 33022. A new Model entry changes this count and
  // the loop's range, and a new command class the 48 below.
  QCOMPARE(reached, 49);
  QCOMPARE(static_cast<int>(CommandClasses().size()), 48);
  // The six of this family by their titles and help contexts.
  const struct {
    const char* name;
    int help;
  } six[] = {{"FRONTIER REGRESSION", 103},   {"SELECTION", 152}, {"INCIDENTAL TRUNCATION", 109},
             {"SWITCHING REGRESSIONS", 164}, {"NTOBIT", 132},    {"BTOBIT", 82}};
  // The wizard's catalogue is asked by title here, so a changed title fails this check as well as
  // a changed help number.
  for (const auto& s : six) QCOMPARE(wizard.catalogue().GetHelpContextId(s.name), s.help);
}

TBK_GUI_TEST(FrontierSelectionDialogsTest);

}  // namespace TBK_TEST_FILE
#include "frontier_selection_dialogs_test.moc"
