// The dialogs of the transformed, nonparametric and censored regressions: BOXCOX, LOGNORMAL,
// KERNEL, TOBIT, TRUNCATION and GROUPEDDATA. Their texts, composed by clicking the controls by
// id on the real pages and option dialogs, are one table whose texts are exactly the commands
// of the script test censored_dialog_texts (so each runs through the runner); the enabling
// rules and validation words; through the Model dialog with the engine, the fits that print
// what their script tests print, and the forms the engine does not offer keeping the dialog
// open; and the Model menu's entries and the wizard's names reaching the six dialogs.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <memory>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_censored.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_wizard.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/command_registry.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/tab_control.h"
#include "res/dialog_templates.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// The data sets the table and the Model dialog use, as the script reads them.
struct DataSet {
  // The name by which the rows and Use refer to the data set.
  const char* key;
  const char* file;  // under tests/oracle
  // A command to run after the file is read, or null. It adds what a row needs beyond the file: D,
  // the binary variable of the selection model, and T, the period indicator, which is 7 in every
  // observation.
  const char* create;
};
constexpr DataSet kDataSets[] = {
    {"mtcars", "datafiles/mtcars.csv", nullptr},
    {"cps", "limited/cps1985_wage.csv", nullptr},
    {"affairs", "limited/affairs_cells_plain.csv", "CREATE;D=RATING>3$"},
    {"psid", "limited/psid7682_weeks.csv", "CREATE;T=7$"},
};

// READ, RESET and CREATE lines are matched by the pattern so that they stay out of the comparison:
// they are the set-up that Use performs here, and no dialog composes them. The helper's name is
// written in full because this function hides it.
QStringList ScriptCommands() {
  return tbk::testing::ScriptCommands("censored_dialog_texts",
                                      QRegularExpression("^(READ;|RESET|CREATE;)"));
}

// The slots work on four data sets in one engine. They ask for the one they need through Use, and
// held_ remembers which is loaded, so a slot must not read data on its own.
class CensoredDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  CensoredDialogsTest() : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11) {}

 private Q_SLOTS:
  void DialogTexts();
  void EnablingAndValidation();
  void ModelDialogRuns();
  void MenuAndWizardReachTheDialogs();

 private:
  // The engine holds data set key (read afresh when another is held).
  void Use(const char* key);

  // Has to agree with the file that the constructor passes on, since Use returns at once when the
  // key matches and would leave the wrong data in place.
  QString held_ = "mtcars";
};

// Changing the data set clears the engine, reads the file and then creates the extra variables.
// Coming back to an earlier set reads it again, so variables made in between are gone. A key that
// is not in the table changes nothing.
void CensoredDialogsTest::Use(const char* key) {
  if (held_ == key) return;
  for (const DataSet& d : kDataSets) {
    if (QString(d.key) != key) continue;
    // The reset comes before the reading, so the new data set does not meet variables of the old
    // one.
    engine_->Run("RESET$");
    engine_->Run("READ;FILE=\"" + OracleFile(d.file).toStdString() + "\"$");
    if (d.create != nullptr) engine_->Run(d.create);
    held_ = key;
  }
}

// A table of dialogs with the command each must compose, checked by CheckComposedTexts against
// both the rows' texts and the script's commands.
void CensoredDialogsTest::DialogTexts() {
  Messages messages;
  // Chooses an entry of a list and then types numbers into the fields given by id. The choice
  // comes first because it decides which fields are enabled. With entry 2 of the censoring list
  // and the points 0 and 10 the text gets ;Limits=0,10.
  auto side = [](int list, int index, std::vector<std::pair<int, QString>> points) {
    return [=](QWidget& o) {
      Choose(o, list, index);
      for (const auto& [id, text] : points) Type(o, id, text);
    };
  };
  const QStringList cars = {"ONE", "WT", "HP"};
  const QStringList affairs = {"ONE", "AGE", "YRSMARR", "RELIGION", "OCCUP", "RATING"};
  // The stems end without a $, so that the rows can append their options before it.
  const QString tobit = "TOBIT;Lhs=AFFAIRS;Rhs=ONE,AGE,YRSMARR,RELIGION,OCCUP,RATING";
  const QString grouped = "GROUPEDDATA;Lhs=CELL;Rhs=ONE,AGE,YRSMARR,RELIGION,OCCUP,RATING";
  const QStringList psid = {"ONE", "EXPER", "EDUC", "UNION"};
  // Panel settings for TOBIT's Main page: the periods come from the variable T or are the number
  // 7, and the effects are random unless fixed is set. panel(true, false) gives
  // ;Pds=T;RandomEffects and panel(false, true) gives ;Pds=7;FixedEffects.
  auto panel = [](bool indicator, bool fixed) {
    return [=](QWidget& m) {
      Click(m, res::kCheckTobitPanel);
      if (indicator) {
        Click(m, res::kRadioTobitIndicator);
        Type(m, res::kComboTobitIndicator, "T");
      } else {
        // The radio button for a fixed number needs no click, because it is the choice in force
        // when the panel box is ticked.
        Type(m, res::kEditTobitPeriods, "7");
      }
      if (fixed) Click(m, res::kCheckTobitFixedEffects);
    };
  };
  // A row holds its name, data set, command class, the function that fills the pages, and the
  // text. Rows on the same data stand together, so the files are read again only where the set
  // changes: mtcars, cps, affairs, psid.
  const ComposedRow rows[] = {
      {"BOXCOX defaults", "mtcars", "CCommandBOXCOX", MainAndOptions("MPG", cars),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=0$"},
      {"BOXCOX's option dialogs in their order", "mtcars", "CCommandBOXCOX",
       MainAndOptions("MPG", cars,
                      [](QWidget& o) {
                        // The dialogs are visited in the opposite order to the text, which must
                        // still read ;PrintVC;List;Maxit=50.
                        for (int b : {res::kButtonOptimization, res::kButtonFittedValues,
                                      res::kButtonModelEstimates})
                          SetOption(o, b);
                      }),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=0;PrintVC;List;Maxit=50$"},
      {"the grid's limits, never the Main page's Lambda", "mtcars", "CCommandBOXCOX",
       MainAndOptions("MPG", cars,
                      side(res::kListBoxcoxMethod, 1,
                           {{res::kEditBoxcoxLower, "-2"},
                            {res::kEditBoxcoxUpper, "2"},
                            {res::kEditBoxcoxPoints, "41"}}),
                      [](QWidget& m) { Type(m, res::kEditBoxcoxLambda, "0.5"); }),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=-2,2;Pts=41$"},
      {"Theta before the fourth transform", "mtcars", "CCommandBOXCOX",
       MainAndOptions("MPG", cars,
                      side(res::kListBoxcoxTransform, 3, {{res::kEditBoxcoxTheta, "0.5"}})),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=0;Theta=0.5;Model=4$"},
      {"untransformed variables, MLE and the other options", "mtcars", "CCommandBOXCOX",
       MainAndOptions(
           "MPG", {"ONE", "WT"},
           [](QWidget& o) {
             // HP is picked from the available names and put in the untransformed list, which the
             // text writes as ;Rh2=HP.
             Select(o, res::kListAvailable, {"HP"});
             Click(o, res::kButtonBoxcoxUntransform);
             // The text counts the transforms from 1 and the list from 0: entry 1 gives ;Model=2,
             // and entry 3 in the row above gives ;Model=4.
             Choose(o, res::kListBoxcoxTransform, 1);
             // Entry 2 of the methods adds ;MLE and keeps the Main page's Lambda, here 1. The
             // grid, entry 1, replaces that Lambda by its two limits.
             Choose(o, res::kListBoxcoxMethod, 2);
             for (int id : {res::kCheckBoxcoxMarginal, res::kCheckBoxcoxTest, res::kCheckBoxcoxHet,
                            res::kCheckBoxcoxFixed})
               Click(o, id);
             // The heteroscedastic variable is written as a weight, ;Wts=DISP.
             Type(o, res::kComboBoxcoxHet, "DISP");
             Type(o, res::kEditBoxcoxTest, "WT=0");
           },
           [](QWidget& m) { Type(m, res::kEditBoxcoxLambda, "1"); }),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT;Lambda=1;Rh2=HP;Model=2;MLE;Fixed;Wts=DISP;Test:WT=0;Marginal$"},
      {"KERNEL without options", "mtcars", "CCommandNPREG", MainAndOptions("MPG", {"WT"}),
       "KERNEL;Lhs=MPG;Rhs=WT$"},
      {"an empty figure title", "mtcars", "CCommandNPREG",
       MainAndOptions("MPG", {"WT"}, [](QWidget& o) { Click(o, res::kCheckKernelTitle); }),
       "KERNEL;Lhs=MPG;Rhs=WT;Title$"},
      {"the index's range, lower first", "mtcars", "CCommandNPREG",
       MainAndOptions("MPG", {"WT"},
                      [](QWidget& o) {
                        Click(o, res::kCheckKernelRange);
                        // Lower and upper limit share one option, ;Limits=-3,3, with the lower one
                        // first.
                        Type(o, res::kEditKernelLower, "-3");
                        Type(o, res::kEditKernelUpper, "3");
                      }),
       "KERNEL;Lhs=MPG;Rhs=WT;Limits=-3,3$"},
      {"the kernel by its name", "mtcars", "CCommandNPREG",
       MainAndOptions("MPG", {"WT"},
                      [](QWidget& o) {
                        Click(o, res::kCheckKernelFunction);
                        // The kernel is chosen by its name because the list is sorted, so a
                        // position would change if a kernel were added.
                        ChooseText(o, res::kListKernelFunction, "Triangle");
                      }),
       "KERNEL;Lhs=MPG;Rhs=WT;Kernel=Triangle$"},
      {"every KERNEL option in its order", "mtcars", "CCommandNPREG",
       MainAndOptions("MPG", {"WT"},
                      [](QWidget& o) {
                        // The boxes are ticked in exactly the reverse of the order in the text,
                        // from ;Start= to ;Kernel=, so the row also shows that the order of the
                        // clicks has no influence.
                        for (int id : {res::kCheckKernelFunction, res::kCheckKernelTitle,
                                       res::kCheckKernelList, res::kCheckKernelPoints,
                                       res::kCheckKernelRange, res::kCheckKernelSmooth,
                                       res::kCheckKernelMse, res::kCheckKernelStart})
                          Click(o, id);
                        ChooseText(o, res::kListKernelFunction, "Parzen");
                        Type(o, res::kEditKernelTitle, "Mileage by weight");
                        Type(o, res::kEditKernelPoints, "20");
                        Type(o, res::kEditKernelLower, "1.5");
                        Type(o, res::kEditKernelUpper, "5.5");
                        // Typed as .5 and written as ;Smooth=0.5, while 1.5 and 5.5 pass through
                        // unchanged.
                        Type(o, res::kEditKernelSmooth, ".5");
                        Type(o, res::kEditKernelStart, "1");
                      }),
       "KERNEL;Lhs=MPG;Rhs=WT;Start=1;MSE;Smooth=0.5;Limits=1.5,5.5;Pts=20;List;"
       "Title=Mileage by weight;Kernel=Parzen$"},
      {"TRUNCATION defaults: no limit", "mtcars", "CCommandTRUNCATION",
       MainAndOptions("MPG", {"ONE", "WT"}), "TRUNCATION;Lhs=MPG;Rhs=ONE,WT$"},
      {"above at 0: ;Upper alone", "mtcars", "CCommandTRUNCATION",
       MainAndOptions("MPG", {"ONE", "WT"}, side(res::kListTruncationSide, 1, {})),
       "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Upper$"},
      {"below at 12", "mtcars", "CCommandTRUNCATION",
       MainAndOptions("MPG", {"ONE", "WT"},
                      side(res::kListTruncationSide, 0, {{res::kEditTobitLimit, "12"}})),
       "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Limit=12$"},
      {"both tails, weights, strata with labels and the four dialogs", "mtcars",
       "CCommandTRUNCATION",
       MainAndOptions(
           "MPG", {"ONE", "WT"},
           [side](QWidget& o) {
             // side returns a function, which is called on the page at once. It is used this way
             // because the row needs more clicks on the same page after the limits.
             side(res::kListTruncationSide, 2,
                  {{res::kEditTobitLower, "10"}, {res::kEditTobitUpper, "35"}})(o);
             // Each box enables the next one, so the marginal effects must come before the
             // stratification and that before the labels.
             for (int id :
                  {res::kCheckTobitMargin, res::kCheckStratify, res::kCheckTobitLabelStrata})
               Click(o, id);
             Type(o, res::kComboStratify, "CYL");
             Type(o, res::kEditTobitStrataLabels, "four,six,eight");
             // Again the reverse of the written order ;PrintVC;List;Maxit=50;Test:WT=0. The
             // restriction is handed to all four dialogs but shows up only in ;Test:.
             for (int b : {res::kButtonHypothesisTests, res::kButtonOptimization,
                           res::kButtonFittedValues, res::kButtonModelEstimates})
               SetOption(o, b, "WT=0");
           },
           [](QWidget& m) {
             Click(m, res::kCheckWeight);
             Type(m, res::kComboWeight, "HP");
             // Without scaling the weight is written as HP,N. It stands ahead of the limits, right
             // after the regressors.
             Click(m, res::kCheckNoScaling);
           }),
       "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Wts=HP,N;Limits=10,35;Margin=CYL(four,six,eight);PrintVC;"
       "List;Maxit=50;Test:WT=0$"},
      {"LOGNORMAL truncated above at 100", "cps", "CCommandLOGNORMAL",
       MainAndOptions("WAGE", {"ONE", "EDUC", "EXPER"},
                      [](QWidget& o) {
                        // The limit is written only with this box ticked, and as ;Limits=100
                        // although it is a single number.
                        Click(o, res::kCheckLognormalTruncate);
                        Type(o, res::kEditLognormalLimit, "100");
                      }),
       "LOGNORMAL;Lhs=WAGE;Rhs=ONE,EDUC,EXPER;Limits=100$"},
      {"LOGNORMAL's weight and its four dialogs in their order", "cps", "CCommandLOGNORMAL",
       MainAndOptions(
           "WAGE", {"ONE", "EDUC"},
           [](QWidget& o) {
             // The four dialogs are opened from the last written to the first, to show that the
             // text keeps its own order.
             for (int b : {res::kButtonHypothesisTests, res::kButtonOptimization,
                           res::kButtonFittedValues, res::kButtonModelEstimates})
               SetOption(o, b, "EDUC=0");
           },
           [](QWidget& m) {
             Click(m, res::kCheckWeight);
             // The scaling stays on here, so the weight is the bare name EXPER without the ,N of
             // the TRUNCATION row.
             Type(m, res::kComboWeight, "EXPER");
           }),
       "LOGNORMAL;Lhs=WAGE;Rhs=ONE,EDUC;Wts=EXPER;PrintVC;List;Maxit=50;Test:EDUC=0$"},
      {"TOBIT defaults: no limit", "affairs", "CCommandTOBIT", MainAndOptions("AFFAIRS", affairs),
       tobit + "$"},
      {"above at 0: ;Upper alone", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs, side(res::kListTobitCensoring, 1, {})),
       tobit + ";Upper$"},
      {"above at 5", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs,
                      side(res::kListTobitCensoring, 1, {{res::kEditTobitLimit, "5"}})),
       tobit + ";Limit=5;Upper$"},
      {"both tails at 0 and 10", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs,
                      side(res::kListTobitCensoring, 2,
                           {{res::kEditTobitLower, "0"}, {res::kEditTobitUpper, "10"}})),
       tobit + ";Limits=0,10$"},
      {"below at -0 counts as zero", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs,
                      side(res::kListTobitCensoring, 0, {{res::kEditTobitLimit, "-0"}})),
       tobit + "$"},
      {"the second equation's dependent variable and regressors", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", {"ONE", "AGE"},
                      [](QWidget& o) {
                        // A second equation adds its dependent variable to ;Lhs=, as
                        // AFFAIRS,RATING, and its regressors as ;Rh2=.
                        Click(o, res::kCheckTobitSimultaneous);
                        Type(o, res::kComboTobitDependent2, "RATING");
                        ChooseOnOptions(o, {"ONE", "YRSMARR"});
                      }),
       "TOBIT;Lhs=AFFAIRS,RATING;Rhs=ONE,AGE;Rh2=ONE,YRSMARR$"},
      {"the heteroscedastic model", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs,
                      [](QWidget& o) {
                        Click(o, res::kCheckTobitHet);
                        // The same second list that holds the other equation's regressors now
                        // holds the variance variables. The ;Het in front of ;Rh2= tells the two
                        // uses apart.
                        ChooseOnOptions(o, {"AGE", "YRSMARR"});
                      }),
       tobit + ";Het;Rh2=AGE,YRSMARR$"},
      {"the second equation after the heteroscedastic box drops ;Het", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", {"ONE", "AGE"},
                      [](QWidget& o) {
                        Click(o, res::kCheckTobitHet);
                        ChooseOnOptions(o, {"ONE", "YRSMARR"});
                        // The list was filled for the variance equation and keeps its names when
                        // the second equation is switched on. They are then written as its
                        // regressors, and ;Het disappears although its box is still ticked.
                        Click(o, res::kCheckTobitSimultaneous);
                        Type(o, res::kComboTobitDependent2, "RATING");
                      }),
       "TOBIT;Lhs=AFFAIRS,RATING;Rhs=ONE,AGE;Rh2=ONE,YRSMARR$"},
      {"marginal effects by strata with labels", "affairs", "CCommandTOBIT",
       MainAndOptions("AFFAIRS", affairs,
                      [](QWidget& o) {
                        // The order follows the cascade that EnablingAndValidation checks:
                        // marginal effects, stratification, labels.
                        for (int id : {res::kCheckTobitMargin, res::kCheckStratify,
                                       res::kCheckTobitLabelStrata})
                          Click(o, id);
                        Type(o, res::kComboStratify, "RELIGION");
                        Type(o, res::kEditTobitStrataLabels, "a,b,c,d,e");
                      }),
       tobit + ";Margin=RELIGION(a,b,c,d,e)$"},
      {"interior limits as typed", "affairs", "CCommandGROUPEDDATA",
       MainAndOptions("CELL", affairs, {},
                      [](QWidget& m) { Type(m, res::kEditGroupedLimits, "0,10,20"); }),
       grouped + ";Limits=0,10,20$"},
      {"a kept prediction without a name", "affairs", "CCommandGROUPEDDATA",
       MainAndOptions(
           "CELL", affairs, [](QWidget& o) { Click(o, res::kCheckKeepPredictions); },
           [](QWidget& m) { Type(m, res::kEditGroupedLimits, ".5,2,5"); }),
       grouped + ";Limits=.5,2,5;Keep$"},
      {"all observations without a kept prediction", "affairs", "CCommandGROUPEDDATA",
       MainAndOptions(
           "CELL", affairs, [](QWidget& o) { Click(o, res::kRadioFillAll); },
           [](QWidget& m) { Type(m, res::kEditGroupedLimits, ".5,2,5"); }),
       grouped + ";Limits=.5,2,5;Fill$"},
      {"the selection model's binary variable, and ;Rh2= after the weight", "affairs",
       "CCommandGROUPEDDATA",
       MainAndOptions(
           "CELL", {"ONE", "AGE", "YRSMARR"},
           [](QWidget& o) {
             Click(o, res::kCheckGroupedSelection);
             // D is not in the file; the data set's CREATE command makes it. It joins ;Lhs= as
             // CELL,D.
             Type(o, res::kComboGroupedBinary, "D");
             ChooseOnOptions(o, {"ONE", "AGE"});
           },
           [](QWidget& m) {
             Type(m, res::kEditGroupedLimits, ".5,2,5");
             // With a weight set as well, the selection equation's list has to come after it:
             // ;Wts=RELIGION;Rh2=ONE,AGE.
             Click(m, res::kCheckWeight);
             Type(m, res::kComboWeight, "RELIGION");
           }),
       "GROUPEDDATA;Lhs=CELL,D;Rhs=ONE,AGE,YRSMARR;Limits=.5,2,5;Wts=RELIGION;Rh2=ONE,AGE$"},
      {"a named prediction and the three dialogs in their order", "affairs", "CCommandGROUPEDDATA",
       MainAndOptions(
           "CELL", {"ONE", "AGE", "YRSMARR"},
           [](QWidget& o) {
             Click(o, res::kCheckListPredictions);
             Click(o, res::kCheckKeepPredictions);
             // With a name the prediction is written as ;Keep=gfit; without one, as in the row
             // further up, it is a bare ;Keep.
             Type(o, res::kEditPredictionName, "gfit");
             // Three dialogs and not four: the listing of predictions is a box on the page here,
             // so the fitted values dialog is not used.
             for (int b : {res::kButtonHypothesisTests, res::kButtonOptimization,
                           res::kButtonModelEstimates})
               SetOption(o, b, "AGE=0");
           },
           [](QWidget& m) { Type(m, res::kEditGroupedLimits, ".5,2,5"); }),
       "GROUPEDDATA;Lhs=CELL;Rhs=ONE,AGE,YRSMARR;Limits=.5,2,5;List;Keep=gfit;PrintVC;Maxit=50;"
       "Test:AGE=0$"},
      {"a panel by its indicator: random effects", "psid", "CCommandTOBIT",
       MainAndOptions("WEEKS", psid,
                      side(res::kListTobitCensoring, 1, {{res::kEditTobitLimit, "50"}}),
                      panel(true, false)),
       "TOBIT;Lhs=WEEKS;Rhs=ONE,EXPER,EDUC,UNION;Pds=T;RandomEffects;Limit=50;Upper$"},
      {"a fixed number of periods: fixed effects", "psid", "CCommandTOBIT",
       MainAndOptions("WEEKS", psid,
                      side(res::kListTobitCensoring, 1, {{res::kEditTobitLimit, "50"}}),
                      panel(false, true)),
       "TOBIT;Lhs=WEEKS;Rhs=ONE,EXPER,EDUC,UNION;Pds=7;FixedEffects;Limit=50;Upper$"},
  };
  // Use is handed over as a callback, so that the data set named in a row can be loaded before its
  // dialog is composed.
  CheckComposedTexts(
      rows, engine_->bridge(), [this](const char* data) { Use(data); }, messages, ScriptCommands());
}

// Thirteen compositions are refused in this slot, and the list at the end holds their messages in
// the same order. Adding, removing or moving a refusal means changing that list too.
void CensoredDialogsTest::EnablingAndValidation() {
  Messages messages;
  // The TOBIT and GROUPEDDATA blocks need AFFAIRS, RATING, CELL and the created D.
  Use("affairs");
  auto enabled = [](const QWidget& page, int id) { return IsControlEnabled(page, id); };
  // Writes one digit for each id, in the order given, with 1 for enabled. The expected strings
  // below are read against the lists of ids.
  auto states = [&](const QWidget& page, std::initializer_list<int> ids) {
    QString s;
    for (int id : ids) s += enabled(page, id) ? '1' : '0';
    return s;
  };
  // TOBIT Main: the panel's radio buttons and their controls.
  {
    BuilderHost h("CCommandTOBIT", engine_->bridge());
    QWidget& m = h.page(0);
    const auto panel = {res::kRadioTobitFixedPeriods, res::kEditTobitPeriods,
                        res::kRadioTobitIndicator, res::kComboTobitIndicator,
                        res::kCheckTobitFixedEffects};
    // The fixed effects box is enabled even without the panel; the other four controls wait for
    // the panel box.
    QCOMPARE(states(m, panel), QString("00001"));
    Click(m, res::kCheckTobitPanel);
    QCOMPARE(states(m, panel), QString("11101"));
    Click(m, res::kRadioTobitIndicator);
    // The number of periods is disabled and the indicator enabled, the third digit of the radio
    // button itself staying 1.
    QCOMPARE(states(m, panel), QString("10111"));
    // The indicator must be a variable; the periods a number.
    Type(m, res::kComboDependent, "AFFAIRS");
    // With a dependent variable and a regressor in place, the panel is the only thing left to
    // complain about.
    ChooseVariables(m, {"ONE"});
    QCOMPARE(h.Compose(), QString("refused"));
    Click(m, res::kRadioTobitFixedPeriods);
    // Words are not accepted as a number of periods, and the message asks for an integer.
    Type(m, res::kEditTobitPeriods, "seven");
    QCOMPARE(h.Compose(), QString("refused"));
    Type(m, res::kEditTobitPeriods, "4");
    // Switches the panel off again, so the final text of this block has no ;Pds=.
    Click(m, res::kCheckTobitPanel);
    QCOMPARE(states(m, panel), QString("00001"));
    h.Show(1);
    QWidget& o = h.page(1);
    // Options: the heteroscedastic box until the second equation is chosen; the list's
    // caption follows the last rule run.
    auto* caption = Control<QGroupBox>(o, res::kGroupTobitSecondList);
    const auto second = {res::kListAvailable, res::kListTobitSecond, res::kComboTobitDependent2,
                         res::kCheckTobitHet};
    // Only the heteroscedastic box is enabled at first; both lists and the second dependent
    // variable wait for a choice.
    QCOMPARE(states(o, second), QString("0001"));
    QCOMPARE(caption->title(), QString("Heteroscedastic variables:"));
    QVERIFY(Control<QTreeWidget>(o, res::kListAvailable)->selectedItems().isEmpty());
    Click(o, res::kCheckTobitHet);
    QCOMPARE(states(o, second), QString("1101"));
    // An empty variance equation is refused while its list is enabled.
    QCOMPARE(h.Compose(), QString("refused"));
    Click(o, res::kCheckTobitSimultaneous);
    // The second equation opens its dependent variable and locks the heteroscedastic box. The
    // lists stay open, as they now hold regressors.
    QCOMPARE(states(o, second), QString("1110"));
    QCOMPARE(caption->title(), QString("Independent variables:"));
    // The box is locked but not cleared, which is why the variance equation comes back below once
    // the second equation is taken off.
    QVERIFY(IsChecked(o, res::kCheckTobitHet));
    QCOMPARE(h.Compose(), QString("refused"));  // the second dependent variable
    Click(o, res::kCheckTobitSimultaneous);
    QCOMPARE(states(o, second), QString("1101"));
    QCOMPARE(caption->title(), QString("Heteroscedastic variables:"));
    // Takes the variance equation off, since its empty list would otherwise have the later
    // compositions refused.
    Click(o, res::kCheckTobitHet);
    // The censoring side and the marginal effects' cascade.
    const auto points = {res::kEditTobitLimit, res::kEditTobitLower, res::kEditTobitUpper};
    // One side needs the single limit; both tails need the lower and the upper one instead.
    QCOMPARE(states(o, points), QString("100"));
    Choose(o, res::kListTobitCensoring, 2);
    QCOMPARE(states(o, points), QString("011"));
    // Entry 1 stays chosen to the end of the block and is what puts ;Upper into the final text.
    Choose(o, res::kListTobitCensoring, 1);
    QCOMPARE(states(o, points), QString("100"));
    const auto margins = {res::kCheckStratify, res::kComboStratify, res::kCheckTobitLabelStrata,
                          res::kEditTobitStrataLabels};
    QCOMPARE(states(o, margins), QString("0000"));
    Click(o, res::kCheckTobitMargin);
    QCOMPARE(states(o, margins), QString("1000"));
    Click(o, res::kCheckStratify);
    QCOMPARE(states(o, margins), QString("1110"));
    Click(o, res::kCheckTobitLabelStrata);
    // The chain is now open to its end, and the stratification has no variable yet, so the next
    // composition is refused.
    QCOMPARE(states(o, margins), QString("1111"));
    QCOMPARE(h.Compose(), QString("refused"));  // no stratification variable
    // Unticking the first box locks the whole chain. The missing variable is then no longer asked
    // for, and the composition succeeds without ;Margin.
    Click(o, res::kCheckTobitMargin);
    QCOMPARE(states(o, margins), QString("0000"));
    QCOMPARE(h.Compose(), QString("TOBIT;Lhs=AFFAIRS;Rhs=ONE;Upper$"));
  }
  // TRUNCATION checks the weight before the dependent variable.
  {
    BuilderHost h("CCommandTRUNCATION", engine_->bridge());
    // Both the weight and the dependent variable are missing here, and the one message that
    // results is about the weight.
    Click(h.page(0), res::kCheckWeight);
    QCOMPARE(h.Compose(), QString("refused"));
  }
  // GROUPEDDATA: the selection equation's controls follow their box; the kept name's length.
  {
    BuilderHost h("CCommandGROUPEDDATA", engine_->bridge());
    Type(h.page(0), res::kComboDependent, "CELL");
    ChooseVariables(h.page(0), {"ONE"});
    h.Show(1);
    QWidget& o = h.page(1);
    const auto selection = {res::kComboGroupedBinary,   res::kListGroupedSelection,
                            res::kListAvailable,        res::kButtonGroupedChoose,
                            res::kButtonGroupedRelease, res::kCheckListPredictions,
                            res::kRadioFillAll};
    // The last two controls, the listing and the choice of observations, do not depend on the
    // selection box.
    QCOMPARE(states(o, selection), QString("0000011"));
    Click(o, res::kCheckGroupedSelection);
    QCOMPARE(states(o, selection), QString("1111111"));
    QCOMPARE(h.Compose(), QString("refused"));  // the binary variable
    // One gap is filled at a time, so each composition reports the next one: first the binary
    // variable, then the selection equation.
    Type(o, res::kComboGroupedBinary, "D");
    QCOMPARE(h.Compose(), QString("refused"));  // the selection equation
    ChooseOnOptions(o, {"ONE"});
    QVERIFY(!enabled(o, res::kEditPredictionName));
    Click(o, res::kCheckKeepPredictions);
    // The field itself limits the name to 8 characters, so a longer one cannot be typed.
    QCOMPARE(Control<QLineEdit>(o, res::kEditPredictionName)->maxLength(), 8);
    // The interior limits were not typed on the Main page. That is not refused: the text carries
    // an empty ;Limits=.
    QCOMPARE(h.Compose(), QString("GROUPEDDATA;Lhs=CELL,D;Rhs=ONE;Limits=;Rh2=ONE;Keep$"));
  }
  // BOXCOX: Theta for the fourth transform only, the grid's three numbers for the grid only.
  Use("mtcars");
  {
    BuilderHost h("CCommandBOXCOX", engine_->bridge());
    QCOMPARE(h.dialog->windowTitle(), QString("BOXCOX REGRESSION"));
    QCOMPARE(h.Compose(), QString("refused"));  // the dependent variable
    Type(h.page(0), res::kComboDependent, "mpg");
    QCOMPARE(h.Compose(), QString("refused"));  // the regressors
    ChooseVariables(h.page(0), {"ONE"});
    // A letter shows that Lambda must be a number. It is set back to 0 below, so that the later
    // refusal is about something else.
    Type(h.page(0), res::kEditBoxcoxLambda, "x");
    QCOMPARE(h.Compose(), QString("refused"));
    Type(h.page(0), res::kEditBoxcoxLambda, "0");
    h.Show(1);
    QWidget& o = h.page(1);
    const auto edits = {res::kEditBoxcoxTheta, res::kEditBoxcoxLower, res::kEditBoxcoxUpper,
                        res::kEditBoxcoxPoints};
    // Collects the states of Theta, lower limit, upper limit and points after each choice, to be
    // compared as one string of seven groups.
    QString seen;
    for (int transform = 0; transform < 4; ++transform) {
      Choose(o, res::kListBoxcoxTransform, transform);
      seen += states(o, edits) + " ";
    }
    for (int method = 0; method < 3; ++method) {
      Choose(o, res::kListBoxcoxMethod, method);
      seen += states(o, edits) + " ";
    }
    // The first four groups are the transforms: only the last one opens Theta. That transform
    // stays chosen, so Theta is open in the three method groups too, and the grid, the second
    // method, opens the other three fields: 1111.
    QCOMPARE(seen, QString("0000 0000 0000 1000 1000 1111 1000 "));
    QVERIFY(!enabled(o, res::kComboBoxcoxHet) && !enabled(o, res::kEditBoxcoxTest));
    Click(o, res::kCheckBoxcoxHet);
    Click(o, res::kCheckBoxcoxTest);
    QVERIFY(enabled(o, res::kComboBoxcoxHet) && enabled(o, res::kEditBoxcoxTest));
    // Both boxes are ticked and both fields empty; the heteroscedastic variable is the one
    // reported.
    QCOMPARE(h.Compose(), QString("refused"));  // the heteroscedastic variable
  }
  // KERNEL: no dependent variable is checked; no kernel is chosen at first, the list sorted.
  {
    BuilderHost h("CCommandNPREG", engine_->bridge());
    // The dependent variable is left empty on purpose. The refusal at the end of this block is
    // about the number of points, not about that.
    ChooseVariables(h.page(0), {"WT"});
    h.Show(1);
    QWidget& o = h.page(1);
    auto* kernels = Control<QComboBox>(o, res::kListKernelFunction);
    // An index of -1 is how a combo box says that nothing is selected.
    QCOMPARE(kernels->currentIndex(), -1);
    QStringList items;
    for (int i = 0; i < kernels->count(); ++i) items << kernels->itemText(i);
    // The list is compared with a sorted copy of itself, so the test need not spell out the
    // kernels' names.
    QStringList sorted = items;
    sorted.sort();
    QCOMPARE(items, sorted);
    QCOMPARE(items.size(), 8);
    const auto follow = {res::kEditKernelStart, res::kEditKernelSmooth, res::kEditKernelLower,
                         res::kEditKernelUpper, res::kEditKernelPoints, res::kListKernelFunction,
                         res::kEditKernelTitle};
    QCOMPARE(states(o, follow), QString("0000000"));
    // Six boxes open seven fields, because the range has a lower and an upper limit.
    for (int id : {res::kCheckKernelStart, res::kCheckKernelSmooth, res::kCheckKernelRange,
                   res::kCheckKernelPoints, res::kCheckKernelFunction, res::kCheckKernelTitle})
      Click(o, id);
    QCOMPARE(states(o, follow), QString("1111111"));
    QCOMPARE(Control<QLineEdit>(o, res::kEditKernelTitle)->maxLength(), 48);
    // A number with decimals is not accepted: the points have to be a whole number.
    Type(o, res::kEditKernelPoints, "2.5");
    QCOMPARE(h.Compose(), QString("refused"));
  }
  QCOMPARE(
      messages.shown,
      (QStringList{"Please specify a period indicator variable.", "Please enter an integer.",
                   "Please specify at least one independent variable.",
                   "Please specify a dependent variable.", "Please specify a stratify variable.",
                   "Please specify a weight variable.", "Please specify a binary variable.",
                   "Please specify at least one selection equation variable.",
                   "Please specify a dependent variable.",
                   "Please specify at least one independent variable.", "Please enter a number.",
                   "Please specify a heteroscedastic variable.", "Please enter an integer."}));
}

// Runs dialogs through the Model dialog's OK button. Forms the engine has must close the dialog
// and print what the scripts print; forms it lacks must leave it open with its input.
void CensoredDialogsTest::ModelDialogRuns() {
  Messages messages;
  ModelDialogServices services;
  services.bridge = &engine_->bridge();
  EngineApp& e = *engine_;
  // Runs the command whose pages set fills; the text it composed, what the run returned,
  // whether the dialog stayed open, and the output. The dialog lives as long as the caller's.
  std::unique_ptr<CModelDlg> dialog;
  // The dialog is kept in the variable outside so that its pages can still be read after the run.
  // It works on the caller's command, which must therefore outlive it.
  auto run = [&](CCommand& command, const std::function<void(CModelDlg&)>& set) {
    dialog = std::make_unique<CModelDlg>(&command, services);
    // Shown first, so that isVisible afterwards tells whether the run closed the dialog.
    dialog->show();
    set(*dialog);
    // Boxes and output of earlier runs are set aside: the boxes are emptied, and the lines are
    // counted from here.
    e.boxes.shown.clear();
    const std::size_t before = e.output.lines.size();
    Click(*dialog, res::kIdOk);
    // The dialog runs the text wrapped at 75 characters.
    return std::tuple{QString(dialog->last_text()).remove("\r\n"), dialog->last_result(),
                      dialog->isVisible(), ResultLines(Trimmed(e.LinesFrom(before)))};
  };
  // A dialog to run and the output it must give. The section is looked up by expected_command,
  // which may be spelled differently from text as long as both print the same.
  struct Fit {
    const char* name;
    const char* data;
    const char* command;
    std::function<void(CCommand&, CModelDlg&)> set;
    QString text;
    const char* expected_file;
    QString expected_command;
  };
  // Returns the function that fills a command's pages: dependent variable, regressors, further
  // clicks on the Main page, then the options. Everything is captured by value, because it runs
  // later, inside run.
  auto regression = [](const char* lhs, QStringList rhs, std::function<void(QWidget&)> options,
                       std::function<void(QWidget&)> main = {}) {
    return [=](CCommand& c, CModelDlg& d) {
      Type(*c.GetPage(0), res::kComboDependent, lhs);
      ChooseVariables(*c.GetPage(0), rhs);
      if (main) main(*c.GetPage(0));
      // An empty function means the row has no options, and page 1 is then not opened at all.
      if (!options) return;
      // The check leaves this inner function and not the slot, so after a failure the options are
      // simply not filled in.
      QVERIFY(d.tab_control().SelectPage(1));
      options(*c.GetPage(1));
    };
  };
  const QStringList affairs = {"ONE", "AGE", "YRSMARR", "RELIGION", "OCCUP", "RATING"};
  const Fit fits[] = {
      {"BOXCOX on a grid", "mtcars", "CCommandBOXCOX",
       regression("MPG", {"ONE", "WT", "HP"},
                  [](QWidget& o) {
                    Choose(o, res::kListBoxcoxMethod, 1);
                    Type(o, res::kEditBoxcoxLower, "-2");
                    Type(o, res::kEditBoxcoxUpper, "2");
                    Type(o, res::kEditBoxcoxPoints, "41");
                  }),
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=-2,2;Pts=41$", "censored_dialog_texts.expected",
       "BOXCOX;Lhs=MPG;Rhs=ONE,WT,HP;Lambda=-2,2;Pts=41$"},
      {"TRUNCATION below at 12", "mtcars", "CCommandTRUNCATION",
       regression("MPG", {"ONE", "WT"}, [](QWidget& o) { Type(o, res::kEditTobitLimit, "12"); }),
       "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Limit=12$", "censored_dialog_texts.expected",
       "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Limit=12$"},
      {"LOGNORMAL", "cps", "CCommandLOGNORMAL", regression("WAGE", {"ONE", "EDUC", "EXPER"}, {}),
       "LOGNORMAL;Lhs=WAGE;Rhs=ONE,EDUC,EXPER$", "lognormal_cps.expected",
       "LOGNORMAL;Lhs=wage;Rhs=one,educ,exper$"},
      {"TOBIT", "affairs", "CCommandTOBIT", regression("AFFAIRS", affairs, {}),
       "TOBIT;Lhs=AFFAIRS;Rhs=ONE,AGE,YRSMARR,RELIGION,OCCUP,RATING$", "tobit_affairs.expected",
       "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating$"},
      {"GROUPEDDATA", "affairs", "CCommandGROUPEDDATA",
       regression("CELL", affairs, {},
                  [](QWidget& m) { Type(m, res::kEditGroupedLimits, ".5,2,5"); }),
       "GROUPEDDATA;Lhs=CELL;Rhs=ONE,AGE,YRSMARR,RELIGION,OCCUP,RATING;Limits=.5,2,5$",
       "grouped_affairs.expected",
       "GROUPED;Lhs=cell;Rhs=one,age,yrsmarr,religion,occup,rating;Limits=.5,2,5$"},
      {"TOBIT above at 5", "affairs", "CCommandTOBIT",
       regression("AFFAIRS", affairs,
                  [](QWidget& o) {
                    // The text reads ;Limit=5;Upper while the script's command reads
                    // ;Upper;Limits=5. Both have to print the same result.
                    Choose(o, res::kListTobitCensoring, 1);
                    Type(o, res::kEditTobitLimit, "5");
                  }),
       "TOBIT;Lhs=AFFAIRS;Rhs=ONE,AGE,YRSMARR,RELIGION,OCCUP,RATING;Limit=5;Upper$",
       "tobit_affairs.expected",
       "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating;Upper;Limits=5$"},
  };
  // The data set is loaded before the command is created, so that the dialog offers the right
  // variables.
  for (const Fit& f : fits) {
    Use(f.data);
    std::unique_ptr<CCommand> command = CreateCommand(f.command);
    const auto [text, result, open, shown] =
        run(*command, [&](CModelDlg& d) { f.set(*command, d); });
    QVERIFY2(text == f.text, qPrintable(QString(f.name) + ": " + text));
    // Success means both: a result of 0 and a dialog that has closed.
    QVERIFY2(result == 0 && !open, f.name);
    const QStringList expected = ResultLines(ExpectedSection(f.expected_file, f.expected_command));
    // Guards the comparison below, since a section that was not found would give nothing to
    // compare with.
    QVERIFY2(!expected.isEmpty(), f.name);
    QVERIFY2(shown == expected, qPrintable(QString(f.name) + ":\n" + shown.join('\n') + "\n---\n" +
                                           expected.join('\n')));
    // The dialog must go before the command it points to, which is destroyed at the end of this
    // pass of the loop.
    dialog.reset();
  }
  // The truncated regression's estimates and log likelihood are R's (a direct maximisation of
  // the truncated normal likelihood, tests/oracle/gui/make_censored_dialog_oracle.R).
  {
    QFile file(OracleFile("gui/censored_dialog_reference.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> reference;
    for (const QString& line :
         QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      // A line of the file is a key followed by its numbers, separated by single blanks. takeFirst
      // removes the key before the rest is stored under it.
      QStringList words = line.split(' ');
      reference[words.takeFirst()] = words;
    }
    // The section comes from the expected file and not from a new run: the loop above has just
    // shown that the dialog prints the same.
    const QStringList section = ExpectedSection("censored_dialog_texts.expected",
                                                "TRUNCATION;Lhs=MPG;Rhs=ONE,WT;Limit=12$");
    // Finds the first line with the given start and splits it into words. simplified reduces runs
    // of blanks to one, so the columns become words 0, 1, 2 and so on. Without a match the list is
    // empty.
    auto line = [&section](const QString& start) {
      for (const QString& l : section)
        if (l.startsWith(start)) return l.simplified().split(' ');
      return QStringList();
    };
    // The reference is rounded to five decimals before it is compared with the printed number:
    // -12.3456789 becomes -1234568 / 1e5 = -12.34568.
    QCOMPARE(line("Log likelihood function").last().toDouble(),
             std::round(reference["truncation.logl"][0].toDouble() * 1e5) / 1e5);
    // The order has to follow the numbers in the reference, as k selects the row here and the
    // value there. The bar at the end makes the whole name match and not just its beginning.
    const char* rows[] = {"Constant|", "WT|", "Sigma|"};
    for (int k = 0; k < 3; ++k) {
      const QStringList words = line(rows[k]);
      // Has to come before words[1] and words[2] are read, as a row that was not found has no
      // words.
      QVERIFY2(words.size() >= 3, rows[k]);
      const double b = reference["truncation.b"][k].toDouble();
      const double se = reference["truncation.se"][k].toDouble();
      QVERIFY2(std::abs(QString(words[1]).remove('*').toDouble() - b) < 1e-4 * std::abs(b),
               rows[k]);
      QVERIFY2(std::abs(words[2].toDouble() - se) < 1e-4 * se, rows[k]);
    }
  }
  // A form the engine does not offer: its error, and the dialog stays with its input.
  struct Refused {
    const char* data;
    const char* command;
    const char* lhs;
    std::function<void(CCommand&, CModelDlg&)> set;
    QString text;
  };
  // The form is refused for what it asks: keeping all observations with GROUPEDDATA, and random
  // effects for a TOBIT panel.
  const Refused refused[] = {
      {"affairs", "CCommandGROUPEDDATA", "CELL",
       regression(
           "CELL", {"ONE", "AGE"}, [](QWidget& o) { Click(o, res::kRadioFillAll); },
           [](QWidget& m) { Type(m, res::kEditGroupedLimits, ".5,2,5"); }),
       "GROUPEDDATA;Lhs=CELL;Rhs=ONE,AGE;Limits=.5,2,5;Fill$"},
      {"psid", "CCommandTOBIT", "WEEKS",
       regression(
           "WEEKS", {"ONE", "EXPER", "EDUC", "UNION"},
           [](QWidget& o) {
             Choose(o, res::kListTobitCensoring, 1);
             Type(o, res::kEditTobitLimit, "50");
           },
           [](QWidget& m) {
             Click(m, res::kCheckTobitPanel);
             Type(m, res::kEditTobitPeriods, "7");
           }),
       "TOBIT;Lhs=WEEKS;Rhs=ONE,EXPER,EDUC,UNION;Pds=7;RandomEffects;Limit=50;Upper$"},
  };
  for (const Refused& r : refused) {
    Use(r.data);
    std::unique_ptr<CCommand> command = CreateCommand(r.command);
    const auto [text, result, open, shown] =
        run(*command, [&](CModelDlg& d) { r.set(*command, d); });
    QCOMPARE(text, r.text);
    // A result of 1 goes with an open dialog, the opposite of the fits above.
    QCOMPARE(result, 1);
    QVERIFY(open);
    // There must be a box before front() may be called. run has emptied the list, so the first box
    // belongs to this form.
    QVERIFY(!e.boxes.shown.empty());
    const QString box = QString::fromStdString(e.boxes.shown.front().text);
    QVERIFY2(box.contains("890") && box.contains("not available"), qPrintable(box));
    QCOMPARE(ControlText(*command->GetPage(0), res::kComboDependent), QString(r.lhs));
    // Destroyed before its command, for the same reason as in the loop over the fits.
    dialog.reset();
  }
  // The dialogs accepted every form themselves; the refusals came from the engine, whose boxes are
  // collected separately.
  QVERIFY(messages.shown.isEmpty());
}

void CensoredDialogsTest::MenuAndWizardReachTheDialogs() {
  // The slot before this one ends on the psid data, so mtcars is loaded again.
  Use("mtcars");
  // The titles are those of the dialogs' windows; BOXCOX REGRESSION is also the one that
  // EnablingAndValidation finds on the dialog it builds directly.
  const ModelMenuEntry entries[] = {
      {51002, "BOXCOX REGRESSION", 81},
      {51015, "LOGNORMAL REGRESSION", 115},
      {51023, "KERNEL", 131},
      {51027, "TOBIT", 167},
      {51028, "TRUNCATED REGRESSION", 168},
      {51009, "GROUPED DATA REGRESSION", 105},
  };
  CheckMenuEntriesReachTheirDialogs(*engine_, entries);
}

TBK_GUI_TEST(CensoredDialogsTest);

}  // namespace TBK_TEST_FILE
#include "censored_dialogs_test.moc"
