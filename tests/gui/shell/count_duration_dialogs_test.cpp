// The dialogs of the count and duration models: POISSON and NEGBIN with their Panel Data
// dialogs, and the three forms of SURVIVAL. Their texts, composed by clicking the controls by id
// on the real pages and dialogs, are one table whose texts are exactly the commands of the
// script test count_duration_dialog_texts; the underreporting model's covariates are required
// while their list is enabled; the survival Main pages check their variables in the order they
// show them; and, through the Model dialog with the engine, the fits print
// what their script tests print while a form the engine does not offer keeps the dialog open.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_count_duration.h"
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

// Relative names that OracleFile() completes. They also serve as keys: each table row names its
// data by one of them, and Use() compares them with held_ to decide whether the engine must read
// again.
constexpr const char* kBiochem = "count/biochem_plain.csv";
constexpr const char* kLung = "duration/lung_plain.csv";

// The pattern picks out the script's set-up commands, which no dialog composes, so that what
// remains can be matched with the table in DialogTexts(). The call inside is qualified because
// this function hides the library's one of the same name.
QStringList ScriptCommands() {
  return tbk::testing::ScriptCommands("count_duration_dialog_texts",
                                      QRegularExpression("^(READ;|RESET|CREATE;)"));
}

// The tests share one engine and its data, so a test that needs particular variables calls Use()
// first instead of relying on what an earlier one left behind.
class CountDurationDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  // The base class starts with the biochem data, which is why held_ starts as kBiochem. The two
  // must change together, or the first Use() would skip a read that is needed.
  CountDurationDialogsTest() : EngineAppTest(OracleFile(kBiochem), 6) {}

 private Q_SLOTS:
  void DialogTexts();
  void UnderreportingNeedsCovariates();
  void SurvivalMainPagesCheckTheirVariablesInOrder();
  void ModelDialogRuns();
  void MenuAndWizardReachTheDialogs();

 private:
  void Use(const char* file);
  // The data set the engine holds now. Only Use() changes it, so a test that ran RESET or READ
  // directly would leave it stale.
  QString held_ = kBiochem;
};

// Makes file the engine's current data and does nothing if it already is. The comparison is by
// text, since held_ is a QString.
void CountDurationDialogsTest::Use(const char* file) {
  if (held_ == file) return;
  engine_->Run("RESET$");
  engine_->Run("READ;FILE=\"" + OracleFile(file).toStdString() + "\"$");
  // LOGT is not in the lung file but is the dependent variable of the parametric survival rows, so
  // it has to be computed again after every read of that file.
  if (QString(file) == kLung) engine_->Run("CREATE;LOGT=LOG(TIME)$");
  held_ = file;
}

void CountDurationDialogsTest::DialogTexts() {
  // Collects the messages the dialogs show, so that a refusal can be checked by its text.
  Messages messages;
  using Page = std::function<void(QWidget&)>;
  // The Main page's dependent variable and regressors (chosen with the page's own "<<"), then
  // each later page's settings in tab order.
  auto model = [](const char* lhs, QStringList rhs, std::vector<Page> pages = {},
                  int choose = 1181) {
    // The step is stored in the table and runs after this call has returned, so it captures
    // copies; references to the parameters would dangle by then.
    return [=](BuilderHost& h) {
      Type(h.page(0), res::kComboDependent, lhs);
      // Names are moved one at a time, so the chosen list gets them in the order of rhs and ;Rhs=
      // can be predicted: {"ONE", "FEM"} gives ;Rhs=ONE,FEM.
      for (const QString& name : rhs) {
        Select(h.page(0), res::kListAvailable, {name});
        Click(h.page(0), choose);
      }
      // The index in pages is the page number. Page 0 was already used above and needs no Show();
      // an empty entry means that the page is left as it is, though a later page is still shown.
      // Pages beyond the vector are never visited.
      for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) h.Show(static_cast<int>(i));
        if (pages[i]) pages[i](h.page(static_cast<int>(i)));
      }
    };
  };
  // Picks a model type on the Options page and then makes its further settings. The radio button
  // comes first because it can enable the controls that more uses, as the underreporting test
  // shows for the covariate list.
  auto type = [](int radio, Page more = {}) {
    return [=](QWidget& o) {
      Click(o, radio);
      if (more) more(o);
    };
  };
  // Like model() for SURVIVAL's parametric form, with LOGT and the censor variable DIED filled in.
  // The caller's pages start at page 1, because the censoring step is put in front:
  // {distribution(8), f} becomes censoring on page 0, distribution(8) on page 1 and f on page 2.
  auto survival = [&](std::vector<Page> pages, QStringList rhs = {"ONE", "AGE"}) {
    return model(
        "LOGT", rhs,
        [&] {
          pages.insert(pages.begin(), [](QWidget& m) {
            Click(m, res::kCheckSurvivalCensor);
            Type(m, res::kComboSurvivalCensor, "DIED");
          });
          return pages;
        }(),
        res::kButtonSurvivalChoose);
  };
  // Selects an entry of the distribution list by its position, then makes the settings that depend
  // on it. The rows below show 0 as Weibull, 3 as Gamma, 4 as F and 8 as ProportionalHazard.
  auto distribution = [](int index, Page more = {}) {
    return [=](QWidget& d) {
      Choose(d, res::kListSurvivalModel, index);
      if (more) more(d);
    };
  };
  const QString poisson = "POISSON;Lhs=ART;Rhs=ONE,FEM";
  const QString negbin = "NEGBIN;Lhs=ART;Rhs=ONE,FEM";
  const QStringList rhs = {"ONE", "FEM"};
  // Each row gives a name, the data, the command class, the steps and the expected text. The texts
  // are compared with the script test's commands, so a row added or changed here needs the same
  // change there. All biochem rows precede the lung rows, which keeps the data from being read
  // back and forth.
  const ComposedRow rows[] = {
      {"POISSON with nothing else touched", kBiochem, "CCommandPOISSON", model("ART", rhs),
       poisson + "$"},
      {"truncation at 0 on the left", kBiochem, "CCommandPOISSON",
       model("ART", rhs, {{}, type(res::kRadioCountTruncation)}),
       poisson + ";Limit=0;Truncation$"},
      {"truncation at 0 on the right", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {{}, type(res::kRadioCountTruncation, [](QWidget& o) {
                // Entry 1 adds ;Upper. The row above leaves the list alone, and the left side is
                // written without a keyword. In both rows no limit is typed, which gives ;Limit=0.
                Choose(o, res::kListCountTruncationSide, 1);
              })}),
       poisson + ";Limit=0;Truncation;Upper$"},
      {"incidental truncation without ML: ;Sel only", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {{}, type(res::kRadioCountSelection,
                       [](QWidget& o) { Click(o, res::kCheckCountIncidental); })}),
       poisson + ";Sel$"},
      {"a panel whose dialog was never opened", kBiochem, "CCommandPOISSON",
       model("ART", rhs, {{}, type(res::kRadioCountPanel)}), poisson + ";Pds=0$"},
      {"the model form and the model type combine", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {[](QWidget& m) { Click(m, res::kRadioCountNegBin); },
              type(res::kRadioCountSelection)}),
       poisson + ";Model=NegBin;Sel$"},
      {"cloglog splitting without the hurdle adds nothing", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {{}, type(res::kRadioCountZip,
                       [](QWidget& o) {
                         // Entry 2 is cloglog, which leaves a plain ;ZIP here, while entry 1 in
                         // the NEGBIN row further down gives ;ZIP=N.
                         Choose(o, res::kListCountSplitting, 2);
                         Click(o, res::kCheckCountCovariates);
                         ChooseOnOptions(o, {"ONE", "FEM"});
                       })}),
       poisson + ";ZIP;Rh2=ONE,FEM$"},
      {"the semiparametric random-effects panel", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {{}, type(res::kRadioCountPanel, [](QWidget& o) {
                // The answer must be set up before the click on the Panel Data button, since that
                // click opens the dialog which this function fills in and closes with OK.
                AnswerOk<CCB_POISSON_PanelData_Page>([](QWidget& d) {
                  // Effects entry 2 and heterogeneity entry 1 give ;Random;Normal, and the
                  // intermittency box gives ;ZIP. The group name is written as typed, in lower
                  // case.
                  Choose(d, res::kListPanelEffects, 2);
                  Choose(d, res::kListPanelHeterogeneity, 1);
                  Type(d, res::kEditPanelPeriods, "7");
                  Click(d, res::kCheckPanelSemiparametric);
                  Type(d, res::kEditPanelSupportPoints, "3");
                  ChooseOnOptions(d, {"ONE"});
                  Click(d, res::kCheckPanelIntermittency);
                  Click(d, res::kCheckPanelKeepGroup);
                  Type(d, res::kEditPanelGroup, "grp");
                });
                Click(o, res::kButtonCountPanel);
              })}),
       poisson + ";Pds=7;Random;Normal;Pts=3;Rh2=ONE;ZIP;Group=grp$"},
      {"the Output page after the Options page's dialogs", kBiochem, "CCommandPOISSON",
       model("ART", rhs,
             {{},
              [](QWidget& o) { SetOption(o, res::kButtonOptimization); },
              [](QWidget& u) {
                // The boxes are checked before their fields are filled in. The order of the text
                // does not follow the clicks: the probabilities box is the last of the four, yet
                // ;Prob=pp comes before ;Margin=MAR(a,b), which joins the stratifying variable and
                // its labels.
                for (int id : {res::kCheckCountMargin, res::kCheckStratify,
                               res::kCheckCountLabelStrata, res::kCheckCountProbabilities})
                  Click(u, id);
                Type(u, res::kComboStratify, "MAR");
                Type(u, res::kEditCountStrataLabels, "a,b");
                Type(u, res::kEditCountProbabilities, "pp");
                SetOption(u, res::kButtonFittedValues);
                SetOption(u, res::kButtonModelEstimates);
              }}),
       poisson + ";Maxit=50;Prob=pp;Margin=MAR(a,b);PrintVC;List$"},
      {"Negbin 2 with NegBin P: two ;Model=", kBiochem, "CCommandNEGBIN",
       model("ART", rhs,
             {[](QWidget& m) { Choose(m, res::kListNegbinForm, 1); },
              [](QWidget& o) { Click(o, res::kCheckNegbinP); }}),
       negbin + ";Model=NB2;Model=NBP$"},
      {"Normal Heterogeneity with NegBin 1 adds nothing", kBiochem, "CCommandNEGBIN",
       model("ART", rhs,
             {{},
              [](QWidget& o) {
                // Both boxes end up checked, but only NegBin 1 reaches the text. The heterogeneity
                // box must neither add a keyword nor cause a refusal.
                Click(o, res::kCheckCountNormalHet);
                Click(o, res::kCheckNegbin1);
              }}),
       negbin + ";Model=NB1$"},
      {"heterogeneous dispersion without its box: no ;Hfn=", kBiochem, "CCommandNEGBIN",
       model("ART", rhs,
             {[](QWidget& m) { Choose(m, res::kListNegbinForm, 1); },
              type(res::kRadioNegbinDispersion)}),
       negbin + ";Model=NB2$"},
      {"heterogeneous dispersion with its covariates", kBiochem, "CCommandNEGBIN",
       model("ART", rhs,
             {[](QWidget& m) { Choose(m, res::kListNegbinForm, 1); },
              type(res::kRadioNegbinDispersion,
                   [](QWidget& o) {
                     // This box is what makes ;Hfn= appear: the row above selects the same model
                     // type without it and gets ;Model=NB2 alone.
                     Click(o, res::kCheckCountCovariates);
                     ChooseOnOptions(o, {"MAR"});
                   })}),
       negbin + ";Model=NB2;Hfn=MAR$"},
      {"a panel whose dialog was never opened", kBiochem, "CCommandNEGBIN",
       model("ART", rhs, {{}, type(res::kRadioCountPanel)}), negbin + ";Model=NB1;Pds=0;Fixed$"},
      {"ZIP with the normal split", kBiochem, "CCommandNEGBIN",
       model("ART", rhs,
             {[](QWidget& m) { Choose(m, res::kListNegbinForm, 1); },
              type(res::kRadioCountZip,
                   [](QWidget& o) {
                     Choose(o, res::kListCountSplitting, 1);
                     Click(o, res::kCheckCountCovariates);
                     ChooseOnOptions(o, {"ONE", "FEM"});
                   })}),
       negbin + ";Model=NB2;ZIP=N;Rh2=ONE,FEM$"},
      {"the generalized gamma leaves out what it does not permit", kLung, "CCommandSURVIVAL_P",
       survival({distribution(0,
                              [](QWidget& d) {
                                // These settings are made while Weibull, entry 0, is selected, and
                                // only then is the distribution changed to entry 3. The row thus
                                // checks that settings from an earlier choice do not leak into the
                                // Gamma command.
                                Click(d, res::kCheckSurvivalTruncate);
                                Click(d, res::kCheckSurvivalTimeVarying);
                                Type(d, res::kEditPanelPeriods, "4");
                                Choose(d, res::kListSurvivalModel, 3);
                              }),
                 [](QWidget& o) {
                   // One selection serves both buttons, so SEX enters both lists. The Gamma text
                   // uses neither list, while the proportional hazards row does the same clicks
                   // and keeps ;Hfn=SEX.
                   Select(o, res::kListAvailable, {"SEX"});
                   Click(o, res::kButtonSurvivalSplitChoose);
                   Click(o, res::kButtonSurvivalScaleChoose);
                 }}),
       "SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE;Model=Gamma$"},
      {"proportional hazards: ;Hfn= but no ;Rh2=", kLung, "CCommandSURVIVAL_P",
       survival({distribution(8),
                 [](QWidget& o) {
                   Select(o, res::kListAvailable, {"SEX"});
                   Click(o, res::kButtonSurvivalSplitChoose);
                   Click(o, res::kButtonSurvivalScaleChoose);
                 }}),
       "SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE;Model=ProportionalHazard;Hfn=SEX$"},
      {"the generalized F with M2 alone", kLung, "CCommandSURVIVAL_P",
       survival({distribution(4,
                              [](QWidget& d) {
                                // Only the second parameter is fixed; the first stays a name in
                                // the text, hence F(M1,1.5).
                                Click(d, res::kCheckSurvivalM2);
                                Type(d, res::kEditSurvivalM2, "1.5");
                              })}),
       "SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE;Model=F(M1,1.5)$"},
      {"truncation above at 0", kLung, "CCommandSURVIVAL_P",
       survival({distribution(0,
                              [](QWidget& d) {
                                Click(d, res::kCheckSurvivalTruncate);
                                Choose(d, res::kListSurvivalLimitSide, 1);
                              })}),
       "SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE;Model=Weibull;Limit=0;Truncation;Upper$"},
      {"Weibull by Newton's method", kLung, "CCommandSURVIVAL_P",
       survival({distribution(0),
                 [](QWidget& o) {
                   // As with the panel dialog, the answer precedes the click that opens it.
                   // Algorithm entry 3 is written as ;Alg=Newton.
                   AnswerOk<COptimizationDlg>([](QWidget& d) {
                     Click(d, res::kCheckAlgorithm);
                     Choose(d, res::kListAlgorithm, 3);
                   });
                   Click(o, res::kButtonOptimization);
                 }},
                {"ONE", "AGE", "SEX"}),
       "SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE,SEX;Model=Weibull;Alg=Newton$"},
      {"nonparametric with nothing checked", kLung, "CCommandSURVIVAL_N", model("TIME", {}),
       "SURVIVAL;Lhs=TIME$"},
      {"Kaplan-Meier by strata", kLung, "CCommandSURVIVAL_N",
       model("TIME", {},
             {[](QWidget& m) {
               Click(m, res::kCheckSurvivalCensor);
               Type(m, res::kComboSurvivalCensor, "DIED");
               Click(m, res::kCheckStratify);
               Type(m, res::kComboStratify, "SEX");
             }}),
       "SURVIVAL;Lhs=TIME,DIED;Str=SEX$"},
      {"semiparametric: ;TVC= also when empty", kLung, "CCommandSURVIVAL_S",
       model("TIME", {"AGE", "SEX"},
             {[](QWidget& m) {
               Click(m, res::kCheckSurvivalCensor);
               Type(m, res::kComboSurvivalCensor, "DIED");
               // The box is checked but no variable is chosen for it, so the text ends in a bare
               // ;TVC= and is not refused. The next row differs only in leaving the box alone.
               Click(m, res::kCheckSurvivalTvc);
             }},
             res::kButtonSurvivalChoose),
       "SURVIVAL;Lhs=TIME,DIED;Rhs=AGE,SEX;TVC=$"},
      {"the Cox model", kLung, "CCommandSURVIVAL_S",
       model("TIME", {"AGE", "SEX"},
             {[](QWidget& m) {
               Click(m, res::kCheckSurvivalCensor);
               Type(m, res::kComboSurvivalCensor, "DIED");
             }},
             res::kButtonSurvivalChoose),
       "SURVIVAL;Lhs=TIME,DIED;Rhs=AGE,SEX$"},
  };
  // Use() is handed over as a callback, so the data can be switched to what a row names before its
  // pages look for their variables.
  CheckComposedTexts(
      rows, engine_->bridge(), [this](const char* data) { Use(data); }, messages, ScriptCommands());
}

void CountDurationDialogsTest::UnderreportingNeedsCovariates() {
  Messages messages;
  Use(kBiochem);
  BuilderHost h("CCommandPOISSON", engine_->bridge());
  Type(h.page(0), res::kComboDependent, "ART");
  ChooseVariables(h.page(0), {"ONE"});
  h.Show(1);
  QWidget& o = h.page(1);
  // While the list is disabled its emptiness does not matter: the same empty list passes at the
  // first Compose() and is refused after the radio button enables it.
  QVERIFY(!IsControlEnabled(o, res::kListCountCovariates));
  QCOMPARE(h.Compose(), QString("POISSON;Lhs=ART;Rhs=ONE$"));
  Click(o, res::kRadioCountUnderreporting);
  QVERIFY(IsControlEnabled(o, res::kListCountCovariates));
  QCOMPARE(h.Compose(), QString("refused"));
  // The list holds exactly one message, which also proves that the first Compose() showed none.
  QCOMPARE(messages.shown, QStringList{"Please specify at least one covariate variable."});
  ChooseOnOptions(o, {"MAR"});
  // Entry 1 writes ;Het;NoCorr, whereas entry 2, used in ModelDialogRuns(), writes ;Het alone.
  // Link entry 1 adds ;Logit; left alone, the link adds nothing.
  Choose(o, res::kListCountUnderreportingHet, 1);
  Choose(o, res::kListCountUnderreportingLink, 1);
  QCOMPARE(h.Compose(), QString("POISSON;Lhs=ART;Rhs=ONE;Rh2=MAR;Het;NoCorr;Logit$"));
}

// Every variable combo of a survival Main page names no variable: each refusal names the
// first field in the page's order, and putting that one right brings up the next, the chosen
// list last.
void CountDurationDialogsTest::SurvivalMainPagesCheckTheirVariablesInOrder() {
  Messages messages;
  Use(kLung);
  // One variable combo: its control id, a variable that exists in the lung data, and the words
  // that the refusal uses for it.
  struct Field {
    int combo;
    const char* name;
    const char* what;
  };
  // The boxes are those that bring optional variables into the check. The order of fields is the
  // order the refusals must come in, so it is part of what is tested.
  struct Row {
    const char* command;
    std::vector<int> boxes;
    std::vector<Field> fields;
  };
  const Row rows[] = {
      {"CCommandSURVIVAL_P",
       {res::kCheckSurvivalCensor, res::kCheckWeight},
       {{res::kComboDependent, "LOGT", "dependent variable"},
        {res::kComboSurvivalCensor, "DIED", "censor variable"},
        {res::kComboWeight, "AGE", "weight variable"}}},
      {"CCommandSURVIVAL_S",
       {res::kCheckStratify, res::kCheckSurvivalCensor},
       {{res::kComboDependent, "TIME", "dependent variable"},
        {res::kComboStratify, "SEX", "stratify variable"},
        {res::kComboSurvivalCensor, "DIED", "censor variable"}}},
  };
  for (const Row& row : rows) {
    BuilderHost h(row.command, engine_->bridge());
    QWidget& m = h.page(0);
    for (int box : row.boxes) Click(m, box);
    // All fields are wrong from the start. With only one wrong at a time, the refusals would be
    // the same whatever order the page checks in.
    for (const Field& field : row.fields) Type(m, field.combo, "NOSUCH");
    QStringList expected;
    // Each round refuses, records the message due and then repairs that one field, so the next
    // refusal must name the following one. For the parametric page this gives the dependent,
    // censor and weight variables, and after the loop the independent ones: four messages in all.
    for (const Field& field : row.fields) {
      QCOMPARE(h.Compose(), QString("refused"));
      expected << QString("Please specify a %1.").arg(field.what);
      Type(m, field.combo, field.name);
    }
    QCOMPARE(h.Compose(), QString("refused"));
    expected << "Please specify at least one independent variable.";
    QCOMPARE(messages.shown, expected);
    // The collector outlives the row, so it is emptied to let the next row's expected list start
    // from nothing.
    messages.shown.clear();
  }
}

void CountDurationDialogsTest::ModelDialogRuns() {
  Messages messages;
  ModelDialogServices services;
  services.bridge = &engine_->bridge();
  EngineApp& e = *engine_;
  // Kept outside run() so that the set functions can reach the open dialog's tabs and the caller
  // decides when it is destroyed.
  std::unique_ptr<CModelDlg> dialog;
  // Opens the Model dialog for command, lets set fill in the pages and clicks OK. Returns the
  // composed text, the engine's result, whether the dialog is still open, and the result lines of
  // the output.
  auto run = [&](CCommand& command, const std::function<void(CCommand&)>& set) {
    dialog = std::make_unique<CModelDlg>(&command, services);
    dialog->show();
    set(command);
    e.boxes.shown.clear();
    // The output grows from fit to fit; remembering its length here keeps earlier results out of
    // the comparison.
    const std::size_t before = e.output.lines.size();
    Click(*dialog, res::kIdOk);
    // Line breaks in the dialog's text are removed, so that the expected texts can be written on
    // one line.
    return std::tuple{QString(dialog->last_text()).remove("\r\n"), dialog->last_result(),
                      dialog->isVisible(), ResultLines(Trimmed(e.LinesFrom(before)))};
  };
  // Fills in a Main page inside the Model dialog, as model() does for a BuilderHost. A null censor
  // leaves the censoring box unchecked, and with an empty rhs the choose id is never used, which
  // is why Kaplan-Meier can pass 0.
  auto main = [](const char* lhs, QStringList rhs, const char* censor, int choose,
                 std::function<void(QWidget&)> more = {}) {
    return [=](CCommand& c) {
      QWidget& m = *c.GetPage(0);
      Type(m, res::kComboDependent, lhs);
      for (const QString& name : rhs) {
        Select(m, res::kListAvailable, {name});
        Click(m, choose);
      }
      if (censor != nullptr) {
        Click(m, res::kCheckSurvivalCensor);
        Type(m, res::kComboSurvivalCensor, censor);
      }
      if (more) more(m);
    };
  };
  const QStringList biochem = {"ONE", "FEM", "MAR", "KID5", "PHD", "MENT"};
  // The text is what the dialog must compose; expected_command is the heading to look up in the
  // script test's expected file. They differ in case, and for NEGBIN also in ;Model=NB2, which the
  // script leaves out: both commands must print the same results.
  const struct {
    const char* name;
    const char* data;
    const char* command;
    std::function<void(CCommand&)> set;
    QString text;
    const char* expected_file;
    QString expected_command;
  } fits[] = {
      {"POISSON", kBiochem, "CCommandPOISSON", main("ART", biochem, nullptr, 1181),
       "POISSON;Lhs=ART;Rhs=ONE,FEM,MAR,KID5,PHD,MENT$", "count_models.expected",
       "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment$"},
      {"NEGBIN 2", kBiochem, "CCommandNEGBIN",
       main("ART", biochem, nullptr, 1181, [](QWidget& m) { Choose(m, res::kListNegbinForm, 1); }),
       "NEGBIN;Lhs=ART;Rhs=ONE,FEM,MAR,KID5,PHD,MENT;Model=NB2$", "count_models.expected",
       "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment$"},
      {"Cox", kLung, "CCommandSURVIVAL_S",
       main("TIME", {"AGE", "SEX"}, "DIED", res::kButtonSurvivalChoose),
       "SURVIVAL;Lhs=TIME,DIED;Rhs=AGE,SEX$", "survival_cox.expected",
       "SURVIVAL;Lhs=time,died;Rhs=age,sex$"},
      {"Kaplan-Meier", kLung, "CCommandSURVIVAL_N",
       main("TIME", {}, "DIED", 0,
            [](QWidget& m) {
              Click(m, res::kCheckStratify);
              Type(m, res::kComboStratify, "SEX");
            }),
       "SURVIVAL;Lhs=TIME,DIED;Str=SEX$", "survival_nonparametric.expected",
       "SURVIVAL;Lhs=time,died;Str=sex$"},
  };
  for (const auto& f : fits) {
    Use(f.data);
    std::unique_ptr<CCommand> command = CreateCommand(f.command);
    const auto [text, result, open, shown] = run(*command, f.set);
    QVERIFY2(text == f.text, qPrintable(QString(f.name) + ": " + text));
    QVERIFY2(result == 0 && !open, f.name);
    const QStringList expected = ResultLines(ExpectedSection(f.expected_file, f.expected_command));
    // Without this check, a heading not found in the expected file could match a run that printed
    // no results.
    QVERIFY2(!expected.isEmpty(), f.name);
    QVERIFY2(shown == expected, qPrintable(QString(f.name) + ":\n" + shown.join('\n') + "\n---\n" +
                                           expected.join('\n')));
    // The dialog holds a pointer to the command, which is destroyed at the end of this round, so
    // the dialog has to go first.
    dialog.reset();
  }
  // The Weibull model needs the Optimization dialog's Newton.
  {
    Use(kLung);
    CCommandSURVIVAL_P command;
    const auto [text, result, open, shown] = run(command, [&](CCommand& c) {
      main("LOGT", {"ONE", "AGE", "SEX"}, "DIED", res::kButtonSurvivalChoose)(c);
      // The dialog already exists here, because run() creates it before calling set. Page 2 is
      // Options for the parametric form and page 1 for POISSON below. A failing QVERIFY leaves
      // only this lambda; the test is marked as failed but runs on.
      QVERIFY(dialog->tab_control().SelectPage(2));
      AnswerOk<COptimizationDlg>([](QWidget& d) {
        Click(d, res::kCheckAlgorithm);
        Choose(d, res::kListAlgorithm, 3);
      });
      Click(command.options, res::kButtonOptimization);
    });
    QCOMPARE(text, QString("SURVIVAL;Lhs=LOGT,DIED;Rhs=ONE,AGE,SEX;Model=Weibull;Alg=Newton$"));
    QVERIFY(result == 0 && !open);
    QCOMPARE(shown, ResultLines(ExpectedSection(
                        "survival_parametric.expected",
                        "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton$")));
    dialog.reset();
  }
  // Underreporting with heterogeneity: the reporting equation from the Options page.
  {
    Use(kBiochem);
    CCommandPOISSON command;
    const auto [text, result, open, shown] = run(command, [&](CCommand& c) {
      main("ART", {"ONE", "FEM"}, nullptr, 1181)(c);
      QVERIFY(dialog->tab_control().SelectPage(1));
      Click(command.options, res::kRadioCountUnderreporting);
      ChooseOnOptions(command.options, {"MAR"});
      Choose(command.options, res::kListCountUnderreportingHet, 2);
    });
    QCOMPARE(text, QString("POISSON;Lhs=ART;Rhs=ONE,FEM;Rh2=MAR;Het$"));
    QVERIFY(result == 0 && !open);
    dialog.reset();
  }
  // Covers all fits above: none of them may have shown a message on the way.
  QVERIFY(messages.shown.isEmpty());
}

void CountDurationDialogsTest::MenuAndWizardReachTheDialogs() {
  Use(kBiochem);
  // The three forms of SURVIVAL compose the same command word but have menu ids and titles of
  // their own, so each one needs its own entry.
  const ModelMenuEntry entries[] = {
      {51030, "POISSON", 139},
      {51020, "NEGBIN", 123},
      {51044, "SURVIVAL MODEL (Parametric)", 163},
      {51046, "SURVIVAL MODEL (Semiparametric)", 163},
      {51045, "SURVIVAL MODEL (Nonparametric)", 163},
  };
  CheckMenuEntriesReachTheirDialogs(*engine_, entries);
}

TBK_GUI_TEST(CountDurationDialogsTest);

}  // namespace TBK_TEST_FILE
#include "count_duration_dialogs_test.moc"
