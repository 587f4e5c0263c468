// The command builder's binary choice dialogs: PROBIT, LOGIT (Binomial), BIVARIATE PROBIT,
// MPROBIT and MSCORE/Klein&Spady. Their texts, composed by clicking the controls by id on the
// real pages and sub-dialogs, are one table; the rows the engine has are exactly the commands
// of the script test binary_choice_dialog_texts. Then the enabling rules and validation words,
// MPROBIT's replications following DEFAULTS, and, through the Model dialog with the engine on
// mtcars, PROBIT and LOGIT printing what their script tests print (R's estimates) and a form
// the engine does not have keeping the dialog open.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "gui/shell/commands/command_binary.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/tab_control.h"
#include "res/binary_choice_dialogs.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// A Main page of PROBIT, LOGIT or MSCORE: AM on ONE and WT.
void FillBinary(Host& h) {
  // The names typed here come back in the composed text as ;Lhs=AM;Rhs=ONE,WT, the stem that the
  // PROBIT, LOGIT and MSCORE rows of DialogTexts build on.
  Type(h.page(0), res::kComboDependent, "AM");
  ChooseVariables(h.page(0), {"ONE", "WT"});
}

// Two equations on one Main page, composed as ;Lhs=AM,VS;Rh1=ONE,WT;Rh2=ONE,HP. The names are
// copied, not moved, because ONE has to stay available for the second list after it has gone into
// the first.
void FillBivariate(Host& h) {
  QWidget& m = h.page(0);
  Type(m, res::kComboDependent, "AM");
  Type(m, res::kComboDependent2, "VS");
  Copy(m, res::kButtonCopyRegressors1, {"ONE", "WT"});
  Copy(m, res::kButtonCopyRegressors2, {"ONE", "HP"});
}

// The dependent variables come first, then the equations in the order they are to be numbered:
// ONE,WT becomes ;Eq1= and ONE,HP becomes ;Eq2=.
void FillMprobit(Host& h) {
  ChooseVariables(h.page(0), {"AM", "VS"});
  AddEquation(h.page(0), {"ONE", "WT"});
  AddEquation(h.page(0), {"ONE", "HP"});
}

// The three sub-dialogs of a page, each with one option.
void SubDialogs(const QWidget& page) {
  // The answer is set up before the click on the button that opens its dialog. Ticking the
  // algorithm box and changing nothing else gives ;Alg=BFGS in the texts below.
  Answer<COptimizationDlg>([](COptimizationDlg& d) { Click(d, res::kCheckAlgorithm); });
  Click(page, res::kButtonOptimization);
  Answer<CHypothesisTestsDlg>([](CHypothesisTestsDlg& d) {
    // The restriction goes into the command as it is typed, so this dialog adds ;Test:b(2)=0.
    Click(d, res::kCheckTestRestrictions);
    Type(d, res::kEditTestRestrictions, "b(2)=0");
  });
  Click(page, res::kButtonHypothesisTests);
}

// Kept apart from SubDialogs because the button can sit on another page: PROBIT has it on its
// Output page, while the other two buttons are on page 1. The option comes out as ;PrintVC.
void ModelEstimates(const QWidget& page) {
  Answer<CModelEstimatesDlg>([](CModelEstimatesDlg& d) { Click(d, res::kCheckPrintCovariance); });
  Click(page, res::kButtonModelEstimates);
}

// The slots run in the order they are declared. Those that change a setting of the engine put it
// back before they end: EnablingAndValidation deletes its namelist and ReplicationsFollowDefaults
// sets P to 100 again.
class BinaryChoiceDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  BinaryChoiceDialogsTest() : EngineAppTest(OracleFile("datafiles/mtcars.csv"), 11) {}

 private Q_SLOTS:
  void DialogTexts();
  void EnablingAndValidation();
  void ReplicationsFollowDefaults();
  void ModelDialogOnMtcars();
  void PagesDraw();
};

// For every row a dialog is filled by the row's function and its composed text compared with the
// expected one. The texts marked in_script are collected on the way and must equal the script's
// commands as a list.
void BinaryChoiceDialogsTest::DialogTexts() {
  Messages messages;
  using Set = std::function<void(Host&)>;
  // One dialog to compose: the name appears in a failure, command is the class the Host creates,
  // set fills the pages, and text is the whole expected command with its closing $.
  struct Row {
    const char* name;
    const char* command;
    Set set;
    QString text;
    bool in_script = true;  // the engine has the form: the script runs it
  };
  // Fills the Main page, turns to page 1 and runs the given clicks there. The LOGIT rows use it
  // too, as their pages are filled the same way. The clicks are captured by value because the
  // returned function runs later, in the loop over the rows.
  auto probit = [](std::function<void(QWidget&)> options) {
    return [options](Host& h) {
      FillBinary(h);
      h.Show(1);
      options(h.page(1));
    };
  };
  // The same for page 2, where PROBIT and LOGIT keep their output options.
  auto output = [](std::function<void(QWidget&)> set) {
    return [set](Host& h) {
      FillBinary(h);
      h.Show(2);
      set(h.page(2));
    };
  };
  // Sets up a panel of 4 periods. A negative model or index leaves that list as the dialog opened
  // it, so PROBIT rows pass only a model and LOGIT rows only an index: panel(4, -1) gives
  // ;Model=Gompertz;Pds=4 and panel(-1, 2) gives ;Pds=4;RandomEffects.
  auto panel = [](int model, int index) {
    return [model, index](Host& h) {
      FillBinary(h);
      h.Show(1);
      QWidget& o = h.page(1);
      if (model >= 0) Choose(o, res::kListBinaryModel, model);
      // The box has to be ticked before the periods are typed and the panel model chosen, since
      // those controls are disabled without it.
      Click(o, res::kCheckPanelData);
      Type(o, res::kEditPanelPeriods, "4");
      if (index >= 0) Choose(o, res::kListLogitPanelModel, index);
    };
  };
  // BIVARIATE PROBIT has its model forms and its output options together on page 1, so one helper
  // serves both kinds of row.
  auto bivariate = [](std::function<void(QWidget&)> options) {
    return [options](Host& h) {
      FillBivariate(h);
      h.Show(1);
      options(h.page(1));
    };
  };
  // The extra clicks get the Host and not a page, because the options of this command lie on both
  // page 0 and page 1.
  auto mscore = [](bool klein_spady, std::function<void(Host&)> more) {
    return [klein_spady, more](Host& h) {
      FillBinary(h);
      if (klein_spady) {
        // The choice adds to the list that FillBinary filled, so the right-hand side becomes
        // ONE,WT,HP. The Klein/Spady box then changes the command word from MSCORE to
        // SEMIPARAMETRIC.
        ChooseVariables(h.page(0), {"HP"});
        Click(h.page(0), res::kCheckKleinSpady);
      }
      more(h);
    };
  };
  // The stems bp and mp have no closing $, so that each row can append its options and then the $
  // itself.
  const QString bp = "BIVARIATEPROBIT;Lhs=AM,VS;Rh1=ONE,WT;Rh2=ONE,HP";
  const QString mp = "MPROBIT;Lhs=AM,VS;Eq1=ONE,WT;Eq2=ONE,HP";
  // The rows marked in_script have to stand in the order of the script's commands, because the two
  // lists are compared position by position. A new row without the false at its end therefore
  // needs its command at the same place in the script.
  const Row rows[] = {
      {"PROBIT", "CCommandPROBIT", FillBinary, "PROBIT;Lhs=AM;Rhs=ONE,WT$"},
      {"choice based sampling", "CCommandPROBIT",
       [](Host& h) {
         FillBinary(h);
         Click(h.page(0), res::kCheckChoiceBased);
       },
       "PROBIT;Lhs=AM;Rhs=ONE,WT;ChoiceBased$"},
      {"a bivariate form without covariates", "CCommandPROBIT",
       probit([](QWidget& o) { Choose(o, res::kListBinaryModel, 1); }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Rh2=$"},
      {"Abowd's form: the covariates, then ;Sel", "CCommandPROBIT", probit([](QWidget& o) {
         // The form is chosen before the covariates are moved because their list is hidden while
         // the default form is selected. The moved names give ;Rh2=ONE,HP, and this form adds ;Sel
         // after them.
         Choose(o, res::kListBinaryModel, 2);
         Move(o, res::kListCovariatesAvailable, res::kButtonCovariate, {"ONE", "HP"});
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Rh2=ONE,HP;Sel$"},
      {"heteroscedastic probit", "CCommandPROBIT",
       [](Host& h) {
         // This row fills the Main page itself, since it needs VS on ONE and MPG instead of the
         // variables of FillBinary.
         Type(h.page(0), res::kComboDependent, "VS");
         ChooseVariables(h.page(0), {"ONE", "MPG"});
         h.Show(1);
         Click(h.page(1), res::kCheckHeteroscedastic);
         Move(h.page(1), res::kListAvailable, res::kButtonHeteroscedastic, {"WT"});
       },
       "PROBIT;Lhs=VS;Rhs=ONE,MPG;Het;Rh2=WT$"},
      {"the heteroscedasticity is not written for another form", "CCommandPROBIT",
       probit([](QWidget& o) {
         // The heteroscedasticity is filled in while the default form still shows its controls.
         // Choosing another form afterwards must drop both ;Het and ;Rh2=DRAT from the text, which
         // leaves ;Model=CompLogLog alone.
         Click(o, res::kCheckHeteroscedastic);
         Move(o, res::kListAvailable, res::kButtonHeteroscedastic, {"DRAT"});
         Choose(o, res::kListBinaryModel, 3);
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Model=CompLogLog$", false},
      {"panel with both alternatives: fixed effects", "CCommandPROBIT", probit([](QWidget& o) {
         Click(o, res::kCheckPanelData);
         Type(o, res::kEditPanelPeriods, "4");
         // Both alternatives are ticked, the latent classes first, and the text still has to name
         // the fixed effects alone: ;Pds=4;FixedEffects without ;LCModel.
         Click(o, res::kCheckLatentClasses);
         Click(o, res::kCheckFixedEffects);
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Pds=4;FixedEffects$"},
      {";Pds= for every form", "CCommandPROBIT", panel(4, -1),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Model=Gompertz;Pds=4$", false},
      {"periods by an indicator, latent classes", "CCommandPROBIT", probit([](QWidget& o) {
         Click(o, res::kCheckPanelData);
         // The radio button swaps the number of periods for a variable, so ;Pds= carries the name
         // CYL instead of a number.
         Click(o, res::kRadioVaryingPeriods);
         Type(o, res::kComboPeriodIndicator, "CYL");
         Click(o, res::kCheckLatentClasses);
         Type(o, res::kEditProbitClasses, "3");
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Pds=CYL;LCModel;Pts=3$", false},
      {"an empty IMR name between its brackets", "CCommandPROBIT", output([](QWidget& u) {
         Click(u, res::kCheckHold);
         // Keeping the ratio without typing a name leaves the brackets in place with nothing after
         // the equals sign: ;Hold(IMR=).
         Click(u, res::kCheckKeepImr);
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Hold(IMR=)$", false},
      {"the output options", "CCommandPROBIT", output([](QWidget& u) {
         // The order of the clicks matters: the marginal effects box enables the stratification
         // box, and that one enables the labels box. The IMR box likewise comes after Hold.
         for (int id : {res::kCheckHold, res::kCheckKeepImr, res::kCheckKeepProbabilities,
                        res::kCheckMarginalEffects, res::kCheckStratify, res::kCheckLabelStrata,
                        res::kCheckKeepPredictions, res::kCheckKeepResiduals})
           Click(u, id);
         // Names are typed in another order than they are written. The text has its own fixed
         // order: Hold, Prob, Margin, Keep, Res.
         Type(u, res::kEditImrName, "mills");
         Type(u, res::kEditProbabilityName, "pa");
         Type(u, res::kComboStratify, "CYL");
         Type(u, res::kEditStrataLabels, "four,six,eight");
         Type(u, res::kEditPredictionName, "ph");
         Type(u, res::kEditResidualName, "rr");
       }),
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Hold(IMR=mills);Prob=pa;Margin=CYL(four,six,eight);Keep=ph;"
       "Res=rr$"},
      {"bare names, then the three dialogs", "CCommandPROBIT",
       [](Host& h) {
         FillBinary(h);
         h.Show(1);
         SubDialogs(h.page(1));
         h.Show(2);
         // No names are typed for the boxes ticked here. The probabilities keep their equals sign
         // (;Prob=), whereas predictions and residuals are written as bare ;Keep and ;Res.
         for (int id : {res::kCheckKeepProbabilities, res::kCheckListPredictions,
                        res::kCheckKeepPredictions, res::kCheckKeepResiduals, res::kRadioFillAll})
           Click(h.page(2), id);
         // This dialog is answered last and its ;PrintVC also comes last, after the ;Alg= and
         // ;Test: of the page 1 dialogs.
         ModelEstimates(h.page(2));
       },
       "PROBIT;Lhs=AM;Rhs=ONE,WT;Prob=;List;Keep;Res;Fill;Alg=BFGS;Test:b(2)=0;PrintVC$", false},
      {"LOGIT with weights", "CCommandBLOGIT",
       [](Host& h) {
         FillBinary(h);
         Click(h.page(0), res::kCheckWeight);
         Type(h.page(0), res::kComboWeight, "HP");
         // Switching the scaling off appends ,N to the weight's name, giving ;Wts=HP,N.
         Click(h.page(0), res::kCheckNoScaling);
       },
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Wts=HP,N$"},
      {"heteroscedastic logit without Burr", "CCommandBLOGIT", probit([](QWidget& o) {
         Click(o, res::kCheckHeteroscedastic);
         Move(o, res::kListAvailable, res::kButtonHeteroscedastic, {"HP"});
       }),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Het;Rh2=HP$", false},
      {"Burr alone", "CCommandBLOGIT", probit([](QWidget& o) { Click(o, res::kCheckBurr); }),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Model=Burr$", false},
      {"Burr between ;Het and ;Rh2=", "CCommandBLOGIT", probit([](QWidget& o) {
         Click(o, res::kCheckHeteroscedastic);
         Click(o, res::kCheckBurr);
         // The variables are moved after both boxes are ticked. The text puts the Burr model
         // between the two parts of the heteroscedasticity: ;Het;Model=Burr;Rh2=HP,QSEC.
         Move(o, res::kListAvailable, res::kButtonHeteroscedastic, {"HP", "QSEC"});
       }),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Het;Model=Burr;Rh2=HP,QSEC$", false},
      {"panel index 0: the periods alone", "CCommandBLOGIT", panel(-1, 0),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Pds=4$"},
      {"random effects", "CCommandBLOGIT", panel(-1, 2),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Pds=4;RandomEffects$"},
      {"latent classes", "CCommandBLOGIT", panel(-1, 3),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Pds=4;LCModel;Pts=5$", false},
      {";Hold alone", "CCommandBLOGIT", output([](QWidget& u) {
         Click(u, res::kCheckHold);
         Click(u, res::kCheckKeepProbabilities);
       }),
       "LOGIT;Lhs=AM;Rhs=ONE,WT;Hold;Prob=$"},
      {"BIVARIATE PROBIT", "CCommandBIVARIATEPROBIT", FillBivariate, bp + "$"},
      {"each heteroscedasticity list on its own", "CCommandBIVARIATEPROBIT",
       [](Host& h) {
         FillBivariate(h);
         // Only the second equation gets a variance list, so ;Hf2=WT appears and no empty ;Hf1= is
         // written.
         Copy(h.page(0), res::kButtonCopyHetero2, {"WT"});
       },
       bp + ";Hf2=WT$"},
      {"choice based sampling, blanks as written, and selection", "CCommandBIVARIATEPROBIT",
       [](Host& h) {
         FillBivariate(h);
         Click(h.page(0), res::kCheckChoiceBased);
         h.Show(1);
         Choose(h.page(1), res::kListBinaryModel, 1);
       },
       bp + ";Choice based sampling;Selection$"},
      {"labels without the stratification: none", "CCommandBIVARIATEPROBIT",
       bivariate([](QWidget& o) {
         Choose(o, res::kListBinaryModel, 2);
         // The three boxes are ticked in this order because each enables the next one.
         for (int id : {res::kCheckMarginalEffects, res::kCheckStratify, res::kCheckLabelStrata})
           Click(o, id);
         Type(o, res::kComboStratify, "CYL");
         Type(o, res::kEditStrataLabels, "four,six,eight");
         // This second click takes the stratification off again after its variable and labels were
         // filled in. What is left is a bare ;Margin, without CYL and without the labels.
         Click(o, res::kCheckStratify);
       }),
       bp + ";Model=Partial observability;Margin$"},
      {"empty fitted names keep their =, then the dialogs", "CCommandBIVARIATEPROBIT",
       bivariate([](QWidget& o) {
         // Both fitted names stay empty, and here they keep their equals signs as ;Keep=;Res=,
         // unlike PROBIT's bare ;Keep;Res.
         for (int id : {res::kCheckMarginalEffects, res::kCheckStratify, res::kCheckLabelStrata,
                        res::kCheckListPredictions, res::kCheckKeepFitted1, res::kCheckKeepFitted2,
                        res::kRadioFillAll, res::kCheckHold})
           Click(o, id);
         Type(o, res::kComboStratify, "CYL");
         Type(o, res::kEditStrataLabels, "four,six,eight");
         ModelEstimates(o);
         Answer<COptimizationDlg>([](COptimizationDlg& d) { Click(d, res::kCheckAlgorithm); });
         Click(o, res::kButtonOptimization);
       }),
       bp + ";Margin=CYL(four,six,eight);List;Keep=;Res=;Fill;Hold;PrintVC;Alg=BFGS$"},
      {"MPROBIT: equations renumbered", "CCommandMPROBIT",
       [](Host& h) {
         ChooseVariables(h.page(0), {"AM", "VS"});
         AddEquation(h.page(0), {"ONE", "MPG"});
         AddEquation(h.page(0), {"ONE", "WT"});
         AddEquation(h.page(0), {"ONE", "HP"});
         // The list shows an equation as its names joined by commas. Removing the first of three
         // moves the others up, so ONE,WT changes from Eq2 to Eq1 and ONE,HP from Eq3 to Eq2,
         // which is exactly the stem mp.
         Select(h.page(0), res::kListEquations, {"ONE,MPG"});
         Click(h.page(0), res::kButtonRemoveEquation);
       },
       mp + "$"},
      {";Pts= with its box", "CCommandMPROBIT",
       [](Host& h) {
         FillMprobit(h);
         // The replications are written only with their box ticked: the row above leaves it alone
         // and has no ;Pts=.
         Click(h.page(0), res::kCheckReplications);
         Type(h.page(0), res::kEditReplications, "20");
       },
       mp + ";Pts=20$"},
      {"no namelists: no ;Utility=, ;Prob= empty", "CCommandMPROBIT",
       [](Host& h) {
         FillMprobit(h);
         h.Show(1);
         // MPROBIT has the covariance matrix as a box on page 1 itself, so ;PrintVC comes first
         // here and not after the sub-dialogs' options.
         for (int id : {res::kCheckPrintCovariance, res::kCheckMarginalEffects,
                        res::kCheckKeepProbabilities})
           Click(h.page(1), id);
         SubDialogs(h.page(1));
       },
       mp + ";PrintVC;Margin;Prob=;Alg=BFGS;Test:b(2)=0$", false},
      {"MSCORE: the Klein/Spady options change nothing", "CCommandMSCORE",
       mscore(false,
              [](Host& h) {
                // These options belong to the Klein/Spady estimator. Ticked while that estimator
                // is off, they must leave the plain MSCORE text unchanged.
                for (int id : {res::kCheckSmoothing, res::kCheckKleinSpadyMargins})
                  Click(h.page(0), id);
                h.Show(1);
                Click(h.page(1), res::kCheckMscoreProbabilities);
              }),
       "MSCORE;Lhs=AM;Rhs=ONE,WT$"},
      {"the normal kernel also after MSCORE", "CCommandMSCORE",
       mscore(false, [](Host& h) { Click(h.page(0), res::kCheckNormalKernel); }),
       "MSCORE;Kernel=Normal;Lhs=AM;Rhs=ONE,WT$", false},
      {"the maximum-score options", "CCommandMSCORE",
       mscore(false,
              [](Host& h) {
                h.Show(1);
                for (int id : {res::kCheckQuantile, res::kCheckBootstraps, res::kCheckTies,
                               res::kCheckEndgame})
                  Click(h.page(1), id);
                // The number is normalised on its way into the text: .5 is written as ;Qnt=0.5.
                Type(h.page(1), res::kEditQuantile, ".5");
                Type(h.page(1), res::kEditBootstraps, "5");
                Type(h.page(1), res::kEditEndgame, "10");
              }),
       "MSCORE;Lhs=AM;Rhs=ONE,WT;Qnt=0.5;Nbt=5;Ties;End=10$"},
      {"SEMIPARAMETRIC", "CCommandMSCORE",
       mscore(true, [](Host& h) { Click(h.page(0), res::kCheckKleinSpadyMargins); }),
       "SEMIPARAMETRIC;Lhs=AM;Rhs=ONE,WT,HP;MarginalEffects$"},
      {"maximum-score options for SEMIPARAMETRIC; bare names", "CCommandMSCORE",
       mscore(true,
              [](Host& h) {
                // The kernel is written directly after the command word, ahead of ;Lhs=, while the
                // smoothing value ends the text as ;Smooth=0.5.
                for (int id : {res::kCheckNormalKernel, res::kCheckSmoothing}) Click(h.page(0), id);
                Type(h.page(0), res::kEditSmoothing, ".5");
                h.Show(1);
                for (int id : {res::kCheckBootstraps, res::kCheckKeepPredictions,
                               res::kCheckKeepResiduals, res::kCheckMscoreProbabilities})
                  Click(h.page(1), id);
                // The bootstraps are a maximum-score option, yet they are written for
                // SEMIPARAMETRIC as well, as ;Nbt=5.
                Type(h.page(1), res::kEditBootstraps, "5");
              }),
       "SEMIPARAMETRIC;Kernel=Normal;Lhs=AM;Rhs=ONE,WT,HP;Nbt=5;Keep;Res;Prob;Smooth=0.5$", false},
  };
  QStringList in_script;
  for (const Row& row : rows) {
    // A new Host for each row keeps the ticks and names of one row out of the next.
    Host h(row.command, engine_->bridge());
    row.set(h);
    const QString text = h.Compose();
    // The message carries the row's name and the text that was composed, so a failure in the table
    // can be traced without a debugger. The check ends the slot at the first row that differs.
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    if (row.in_script) in_script << text;
  }
  // A refused composition would have left a message here, so an empty list shows that validation
  // accepted all the rows.
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  // Comparing whole lists fails on a script command without a row as well as on a marked row
  // without a script command.
  QCOMPARE(ScriptCommands("binary_choice_dialog_texts"), in_script);
}

// Each refused composition adds one message, and the slot ends by comparing all ten in order. A
// new refusal in the middle therefore needs its words at the matching place in that list.
void BinaryChoiceDialogsTest::EnablingAndValidation() {
  Messages messages;
  auto enabled = [](const QWidget& page, int id) { return IsControlEnabled(page, id); };
  // isVisibleTo asks whether the control would be visible if the page were, so the answer does not
  // depend on the page being on screen.
  auto shown = [](const QWidget& page, int id) {
    return Control<QWidget>(page, id)->isVisibleTo(&page);
  };
  // PROBIT's model form shows its lists; the panel box opens its controls.
  {
    Host h("CCommandPROBIT", engine_->bridge());
    QCOMPARE(h.Compose(), QString("refused"));  // no dependent variable
    // The dependent variable alone gets past the first check, so that the next refusal is about
    // the regressors.
    Type(h.page(0), res::kComboDependent, "am");
    QCOMPARE(h.Compose(), QString("refused"));  // no independent variable
    FillBinary(h);
    h.Show(1);
    QWidget& o = h.page(1);
    // The two source lists differ in their first name: the constant ONE is not offered as a
    // heteroscedasticity variable but may be a covariate.
    QCOMPARE(Items(List(o, res::kListAvailable)).first(), QString("MPG"));  // no ONE
    QCOMPARE(Items(List(o, res::kListCovariatesAvailable)).first(), QString("ONE"));
    QVERIFY(shown(o, res::kListHeteroscedastic) && !shown(o, res::kListCovariates));
    QVERIFY(!enabled(o, res::kListHeteroscedastic));
    Click(o, res::kCheckHeteroscedastic);
    QVERIFY(enabled(o, res::kListHeteroscedastic) && enabled(o, res::kButtonHeteroscedastic));
    QCOMPARE(h.Compose(), QString("refused"));  // an empty heteroscedasticity list
    // The box is still ticked and its list still empty, but for this form the pair is hidden and
    // no longer checked: the composition that was refused a moment ago now succeeds.
    Choose(o, res::kListBinaryModel, 1);
    QVERIFY(!shown(o, res::kCheckHeteroscedastic) && shown(o, res::kListCovariates));
    QCOMPARE(h.Compose(), QString("PROBIT;Lhs=AM;Rhs=ONE,WT;Rh2=$"));
    const int panel[] = {res::kRadioFixedPeriods,   res::kRadioVaryingPeriods,
                         res::kCheckFixedEffects,   res::kCheckLatentClasses,
                         res::kEditProbitClasses,   res::kEditPanelPeriods,
                         res::kComboPeriodIndicator};
    // Until the panel box is ticked, the radio buttons, the boxes and the fields are all disabled.
    for (int id : panel) QVERIFY2(!enabled(o, id), qPrintable(QString::number(id)));
    Click(o, res::kCheckPanelData);
    QVERIFY(enabled(o, res::kEditPanelPeriods) && !enabled(o, res::kComboPeriodIndicator));
    Click(o, res::kRadioVaryingPeriods);
    QVERIFY(!enabled(o, res::kEditPanelPeriods) && enabled(o, res::kComboPeriodIndicator));
    QCOMPARE(h.Compose(), QString("refused"));  // no period indicator
  }
  // The Output page's cascade of marginal effects, stratification and labels, and the IMR.
  {
    Host h("CCommandPROBIT", engine_->bridge());
    FillBinary(h);
    h.Show(2);
    QWidget& u = h.page(2);
    // One digit for each control, in the order of the list: stratification box and variable,
    // labels box and text, IMR box and name. A 1 means enabled.
    auto state = [&] {
      QString s;
      for (int id : {res::kCheckStratify, res::kComboStratify, res::kCheckLabelStrata,
                     res::kEditStrataLabels, res::kCheckKeepImr, res::kEditImrName})
        s += enabled(u, id) ? '1' : '0';
      return s;
    };
    QCOMPARE(state(), QString("000000"));
    Click(u, res::kCheckMarginalEffects);
    QCOMPARE(state(), QString("100000"));
    // Two steps of the cascade at once: the first click opens the variable and the labels box, the
    // second opens the labels' text.
    Click(u, res::kCheckStratify);
    Click(u, res::kCheckLabelStrata);
    QCOMPARE(state(), QString("111100"));
    Click(u, res::kCheckHold);
    Click(u, res::kCheckKeepImr);
    QCOMPARE(state(), QString("111111"));
    // Taking the marginal effects away disables the whole chain below them, although its boxes
    // were ticked. The IMR pair hangs on Hold and stays enabled, hence 000011.
    Click(u, res::kCheckMarginalEffects);
    QCOMPARE(state(), QString("000011"));
    // The stratification box kept its tick while it was disabled, so it counts again and its empty
    // variable is refused.
    Click(u, res::kCheckMarginalEffects);
    QCOMPARE(h.Compose(), QString("refused"));  // no stratifying variable
  }
  // LOGIT: the panel controls follow their box, the number of classes for every model.
  {
    Host h("CCommandBLOGIT", engine_->bridge());
    QCOMPARE(h.dialog->windowTitle(), QString("LOGIT (Binomial)"));
    FillBinary(h);
    h.Show(1);
    QWidget& o = h.page(1);
    QVERIFY(!enabled(o, res::kListLogitPanelModel) && !enabled(o, res::kEditLogitClasses));
    Click(o, res::kCheckPanelData);
    QVERIFY(enabled(o, res::kListLogitPanelModel) && enabled(o, res::kEditLogitClasses));
    // LOGIT has its own words for an empty variance list, heteroscedastic variable where PROBIT
    // says heteroscedasticity variable. The message list at the end holds both.
    Click(o, res::kCheckHeteroscedastic);
    QCOMPARE(h.Compose(), QString("refused"));
  }
  // MPROBIT without namelists: the utilities stay closed; with one, they open.
  {
    Host h("CCommandMPROBIT", engine_->bridge());
    FillMprobit(h);
    h.Show(1);
    QVERIFY(!enabled(h.page(1), res::kCheckKeepUtilities));
    // The variables must exist before the namelist can name them. A second dialog is opened
    // afterwards, since the first was built while there was no namelist.
    engine_->Run("CREATE;u1=0;u2=0$");
    engine_->Run("NAMELIST;u=u1,u2$");
    Host n("CCommandMPROBIT", engine_->bridge());
    FillMprobit(n);
    n.Show(1);
    QVERIFY(enabled(n.page(1), res::kCheckKeepUtilities));
    QVERIFY(!enabled(n.page(1), res::kComboUtilities));
    Click(n.page(1), res::kCheckKeepUtilities);
    Type(n.page(1), res::kComboUtilities, "U");
    QCOMPARE(n.Compose(), QString("MPROBIT;Lhs=AM,VS;Eq1=ONE,WT;Eq2=ONE,HP;Utility=U$"));
    // W is no namelist, so the name itself is checked and not merely whether something was typed.
    Type(n.page(1), res::kComboUtilities, "W");
    QCOMPARE(n.Compose(), QString("refused"));
    // Removes the namelist again, so that an MPROBIT dialog opened later finds none, as the first
    // one here did.
    engine_->Run("NAMELIST;DELETE u$");
  }
  // BIVARIATE PROBIT's words.
  {
    Host h("CCommandBIVARIATEPROBIT", engine_->bridge());
    // The page is filled one piece at a time. Each composition stops at the first thing still
    // missing: the second dependent variable, then the regressors of equation 1, then those of
    // equation 2.
    Type(h.page(0), res::kComboDependent, "AM");
    QCOMPARE(h.Compose(), QString("refused"));
    Type(h.page(0), res::kComboDependent2, "VS");
    QCOMPARE(h.Compose(), QString("refused"));
    Copy(h.page(0), res::kButtonCopyRegressors1, {"ONE"});
    QCOMPARE(h.Compose(), QString("refused"));
    // Deleting from a list leaves the available names.
    Copy(h.page(0), res::kButtonCopyHetero1, {"ONE", "WT"});
    // WT is copied a second time and must not be listed twice: once ONE is deleted, the list holds
    // a single WT.
    Copy(h.page(0), res::kButtonCopyHetero1, {"WT"});
    Select(h.page(0), res::kListHetero1, {"ONE"});
    Click(h.page(0), res::kButtonDeleteHetero1);
    QCOMPARE(Items(List(h.page(0), res::kListHetero1)), QStringList{"WT"});
    QCOMPARE(Items(List(h.page(0), res::kListAvailable)).first(), QString("ONE"));
  }
  QCOMPARE(messages.shown,
           (QStringList{"Please specify a dependent variable.",
                        "Please specify at least one independent variable.",
                        "Please specify at least one heteroscedasticity variable.",
                        "Please specify a period indicator variable.",
                        "Please specify a stratify variable.",
                        "Please specify at least one heteroscedastic variable.",
                        "Please specify a namelist.", "Please specify a eqn2 dependent variable.",
                        "Please specify at least one eqn1 independent variable.",
                        "Please specify at least one eqn2 independent variable."}));
}

// A new MPROBIT dialog shows the engine's number of replications, as DEFAULTS last set it.
void BinaryChoiceDialogsTest::ReplicationsFollowDefaults() {
  Messages messages;
  // Builds a new dialog on each call, because the number is read from the engine when a dialog is
  // made.
  auto shown = [this] {
    Host h("CCommandMPROBIT", engine_->bridge());
    return ControlText(h.page(0), res::kEditReplications);
  };
  QCOMPARE(shown(), QString("100"));
  engine_->Run("DEFAULTS;P=50$");
  QCOMPARE(shown(), QString("50"));
  // Sets the number back to the 100 found at the start, and checks that a new dialog follows in
  // this direction too.
  engine_->Run("DEFAULTS;P=100$");
  QCOMPARE(shown(), QString("100"));
}

void BinaryChoiceDialogsTest::ModelDialogOnMtcars() {
  Messages messages;
  EngineApp& e = *engine_;
  // PROBIT and LOGIT run, close, and print what their script tests print: R's estimates.
  struct Run {
    const char* command;
    QString text;
    const char* expected;
    QString script_command;
    const char* reference;
  };
  const Run runs[] = {
      {"CCommandPROBIT", "PROBIT;Lhs=AM;Rhs=ONE,WT$", "probit_estimation.expected",
       "PROBIT;Lhs=am;Rhs=one,wt$", "choice/probit_reference.txt"},
      {"CCommandBLOGIT", "LOGIT;Lhs=AM;Rhs=ONE,WT$", "logit_estimation.expected",
       "LOGIT;Lhs=am;Rhs=one,wt$", "choice/logit_reference.txt"},
  };
  for (const Run& run : runs) {
    Host h(run.command, e.bridge());
    FillBinary(h);
    // Marks where the output of this run will begin, so that lines printed by earlier runs are not
    // compared.
    const std::size_t before = e.output.lines.size();
    Click(*h.dialog, res::kIdOk);
    QCOMPARE(h.dialog->last_text(), run.text);
    // A result of 0 goes with a dialog that has closed; the Burr case below returns 1 and stays
    // open.
    QCOMPARE(h.dialog->last_result(), 0);
    QVERIFY(!h.dialog->isVisible());
    const QStringList expected = ExpectedSection(run.expected, run.script_command);
    // An empty section means there is nothing to compare with, so this is reported on its own with
    // the file's name.
    QVERIFY2(!expected.isEmpty(), run.expected);
    const QStringList shown = Trimmed(e.LinesFrom(before));
    // The first line is left out on both sides and the dates are neutralised, which leaves the
    // printed results to be equal line by line.
    QCOMPARE(Undated(shown.mid(1)), Undated(expected.mid(1)));
    // Checks the coefficients against R separately, so the expected file is not the only witness
    // for the numbers.
    QVERIFY2(SameCoefficients(Coefficients(shown), Reference(run.reference, "mtcars.b")),
             run.reference);
  }
  // The Burr form is not in this version: the engine says so and the dialog stays.
  Host h("CCommandBLOGIT", e.bridge());
  FillBinary(h);
  h.Show(1);
  Click(h.page(1), res::kCheckBurr);
  // Emptied so that the first box looked at below is the one this run puts up.
  e.boxes.shown.clear();
  Click(*h.dialog, res::kIdOk);
  QCOMPARE(h.dialog->last_result(), 1);
  QVERIFY(h.dialog->isVisible());
  // This has to come before front(), which needs a box to be there; a failed check leaves the
  // slot.
  QVERIFY(!e.boxes.shown.empty());
  const QString box = QString::fromStdString(e.boxes.shown.front().text);
  QVERIFY2(box.contains("890") && box.contains("not available"), qPrintable(box));
  // The tick and the dependent variable are still in place after the error, so the user can
  // correct the form and run it again.
  QVERIFY(IsChecked(h.page(1), res::kCheckBurr));
  QCOMPARE(ControlText(h.page(0), res::kComboDependent), QString("AM"));
  // The refusal came from the engine's own box and not from the dialog's validation, so no message
  // was collected.
  QVERIFY(messages.shown.isEmpty());
}

// Every page draws; with TBK_SCREENSHOTS set they are written there as pictures.
void BinaryChoiceDialogsTest::PagesDraw() {
  Messages messages;
  // Without the variable the name is empty and nothing is saved; the pages are still drawn and
  // checked.
  const QString folder = qEnvironmentVariable("TBK_SCREENSHOTS");
  struct Shot {
    const char* command;
    const char* file;
    std::function<void(Host&)> fill;
  };
  const Shot shots[] = {
      {"CCommandPROBIT", "probit", FillBinary},
      {"CCommandBLOGIT", "blogit", FillBinary},
      {"CCommandBIVARIATEPROBIT", "bivariate", FillBivariate},
      {"CCommandMPROBIT", "mprobit", FillMprobit},
      {"CCommandMSCORE", "mscore", FillBinary},
  };
  for (const Shot& shot : shots) {
    Host h(shot.command, engine_->bridge());
    shot.fill(h);
    // The number of pages comes from the command, so a page added to a dialog is drawn without a
    // change here. The page number goes into the file name, as in probit_0.png.
    for (int i = 0; i < h.command->GetPageCount(); ++i) {
      h.Show(i);
      // grab renders the dialog into a picture in memory; a null picture would mean that there was
      // nothing to draw.
      const QPixmap picture = h.dialog->grab();
      QVERIFY(!picture.isNull());
      if (!folder.isEmpty())
        QVERIFY(picture.save(QDir(folder).filePath(QString("%1_%2.png").arg(shot.file).arg(i))));
    }
  }
  QVERIFY(messages.shown.isEmpty());
}

TBK_GUI_TEST(BinaryChoiceDialogsTest);

}  // namespace TBK_TEST_FILE
#include "binary_choice_dialogs_test.moc"
