// The command builder's linear-model and time-series dialogs: 2SLS, 3SLS, SURE, HREG, TSCS,
// IDENTIFY/SPECTRAL and ARMAX. Their texts, composed by clicking the controls by id on the
// real pages and sub-dialogs, are one table; the rows the engine has are exactly the commands
// of the script test linear_model_dialog_texts (so each runs through the runner). Then the
// lists that copy names, the equations, the enabling rules and the validation words; and,
// through the Model dialog with the engine on Grunfeld's panel, 2SLS and SURE printing what
// the runner prints and a form the engine does not have keeping the dialog open.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "gui/shell/commands/command_builder.h"
#include "gui/shell/commands/command_classes.h"
#include "gui/shell/commands/command_linear_models.h"
#include "gui/shell/commands/model_dialog.h"
#include "gui/shell/commands/option_dialogs.h"
#include "gui/shell/frame/tab_control.h"
#include "res/linear_model_dialogs.h"
#include "tests/gui/builder_test_support.h"

using namespace tbk;
using namespace tbk::testing;

namespace TBK_TEST_FILE {

// Ties the table to the script: DialogTexts compares the commands found under this name with its
// own rows. ModelDialogOnGrunfeld spells the same stem again in its .expected file name, so a
// rename has to reach both places.
constexpr char kScript[] = "linear_model_dialog_texts";

// 2SLS of INV on ONE and VALUE with the instruments ONE and CAPITAL.
void Fill2sls(Host& h) {
  // ONE goes into both lists, which works because copying leaves the name among the available
  // ones; a transfer that moved names would leave nothing to copy for the instruments.
  Type(h.page(0), res::kComboDependent, "INV");
  Copy(h.page(0), res::kButtonCopyChosen, {"ONE", "VALUE"});
  Copy(h.page(0), res::kButtonCopyInstruments, {"ONE", "CAPITAL"});
}

// The system of INV and CAPITAL, each on ONE and VALUE.
void FillSure(Host& h) {
  // The chosen names become ;Lhs= and the equations are numbered as they are added, here Eq1 for
  // INV and Eq2 for CAPITAL. The prefix in DialogTexts and the SURE text in ModelDialogOnGrunfeld
  // both depend on this order.
  ChooseVariables(h.page(0), {"INV", "CAPITAL"});
  AddEquation(h.page(0), {"INV", "ONE", "VALUE"});
  AddEquation(h.page(0), {"CAPITAL", "ONE", "VALUE"});
}

// Leaves HREG with the least it accepts: without a variance function variable the page is refused,
// as CopiedListsAndEquations shows.
void FillHreg(Host& h) {
  Type(h.page(0), res::kComboDependent, "INV");
  Copy(h.page(0), res::kButtonChoose, {"ONE", "VALUE"});
  Copy(h.page(0), res::kButtonCopyVarianceFunction, {"FIRM"});
}

// A null periods leaves the edit as the page opened it, which composes as ;Pds=0; "20" gives
// ;Pds=20.
void FillTscs(Host& h, const char* periods = nullptr) {
  Type(h.page(0), res::kComboDependent, "INV");
  ChooseVariables(h.page(0), {"ONE", "VALUE", "CAPITAL"});
  if (periods != nullptr) Type(h.page(0), res::kEditTscsPeriods, periods);
}

// The orders are strings because the page is tested with what a user types: "1", "0", "1" become
// ;Model=1,0,1, and "1.5" has to come through unrounded.
void FillArmax(Host& h, const char* p, const char* d, const char* q) {
  Type(h.page(0), res::kComboDependent, "INV");
  ChooseVariables(h.page(0), {"ONE"});
  Type(h.page(0), res::kEditArmaxP, p);
  Type(h.page(0), res::kEditArmaxD, d);
  Type(h.page(0), res::kEditArmaxQ, q);
}

class LinearModelDialogsTest : public EngineAppTest {
  Q_OBJECT

 public:
  // The setup command makes the 2 by 2 matrix that the ;Sigma=W rows name. Both systems using it
  // have two equations, so a third equation there would need a larger matrix.
  LinearModelDialogsTest()
      : EngineAppTest(OracleFile("panel/grunfeld.csv"), 5, {"MATRIX;w=[1,0/0,1]$"}) {}

 private Q_SLOTS:
  void DialogTexts();
  void CopiedListsAndEquations();
  void EnablingRules();
  void ModelDialogOnGrunfeld();
  void PagesAndDialogsDraw();
};

// Each row gets a dialog of its own, is filled by its set function and must compose exactly its
// text. Rows marked in_script must also stand in the script in the same order, so adding or moving
// one here means doing the same there.
void LinearModelDialogsTest::DialogTexts() {
  // Records what the dialogs show during the whole loop. The list is checked at the end, so a row
  // that composes the right text but also raises a message still fails the test.
  Messages messages;
  using Set = std::function<void(Host&)>;
  struct Row {
    const char* name;
    const char* command;
    Set set;
    QString text;
    // These two flags come last and have defaults, so most rows omit them. A row that needs
    // validate false has to write in_script as well, as in "true, false".
    bool in_script = true;  // the engine has the form: the script runs it
    bool validate = true;   // composed after the page shown was validated
  };
  // Returns a row's set function: fill the first page, move to Options, then act there. The inner
  // lambda captures options by value because it is called long after this helper has returned.
  auto options_2sls = [](std::function<void(QWidget&)> options) {
    return [options](Host& h) {
      Fill2sls(h);
      h.Show(1);
      options(h.page(1));
    };
  };
  auto autocorrelation = [](std::function<void(CCB_2SLS_Autocorr_Page&)> set) {
    return [set](Host& h) {
      Fill2sls(h);
      h.Show(1);
      // The reply is prepared before the click, since the click opens the dialog and does not come
      // back until it is closed.
      Answer<CCB_2SLS_Autocorr_Page>(set);
      Click(h.page(1), res::kButtonAutocorrelation);
    };
  };
  auto sure_options = [](std::function<void(QWidget&)> options) {
    return [options](Host& h) {
      FillSure(h);
      h.Show(1);
      options(h.page(1));
    };
  };
  auto tscs_options = [](std::function<void(QWidget&)> options) {
    return [options](Host& h) {
      // Grunfeld's data has 20 years for each firm, so the rows built on this helper carry
      // ;Pds=20.
      FillTscs(h, "20");
      h.Show(1);
      options(h.page(1));
    };
  };
  // Has no closing $, so a row can append its options and then the terminator.
  const QString sure = "SURE;Lhs=INV,CAPITAL;Eq1=INV,ONE,VALUE;Eq2=CAPITAL,ONE,VALUE";
  const Row rows[] = {
      {"2SLS", "CCommand2SLS", Fill2sls, "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL$"},
      {"both degrees-of-freedom boxes write ;DFC twice", "CCommand2SLS",
       [](Host& h) {
         Fill2sls(h);
         // The two boxes are separate controls on separate pages. If they shared one state, the
         // second click would clear the first and no ;DFC would be left.
         Click(h.page(0), res::kCheck2slsMainDfc);
         h.Show(1);
         Click(h.page(1), res::kCheck2slsOptionsDfc);
       },
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;DFC;DFC$"},
      {"weights, robust covariance and restrictions", "CCommand2SLS",
       [](Host& h) {
         Fill2sls(h);
         Click(h.page(0), res::kCheckWeight);
         Type(h.page(0), res::kComboWeight, "CAPITAL");
         // This box adds the ",N" after the weight's name. The restrictions below come out as
         // ;Cls: here and for 3SLS, but as ;Test: for SURE, HREG, TSCS and ARMAX.
         Click(h.page(0), res::kCheckNoScaling);
         h.Show(1);
         Click(h.page(1), res::kCheck2slsRobust);
         Click(h.page(1), res::kCheckRestrictions);
         Type(h.page(1), res::kEditRestrictions, "b(2)=0.1");
       },
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;Wts=CAPITAL,N;Het;Cls:b(2)=0.1$"},
      {"robust for autocorrelation: the periods", "CCommand2SLS", options_2sls([](QWidget& o) {
         Click(o, res::kCheck2slsRobust);
         // Index 1 is the autocorrelation kind: the same robust box now writes ;Pds=20 where the
         // previous row, with the kind left alone, got ;Het.
         Choose(o, res::kListRobustKind, 1);
         Type(o, res::kEditRobustPeriods, "20");
       }),
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;Pds=20$"},
      {";Hatanaka and ;Dfr= without the correction", "CCommand2SLS",
       autocorrelation([](CCB_2SLS_Autocorr_Page& a) {
         // The correction box stays clear, so the text has no ;Ar1, yet the differences and
         // ;Hatanaka are still written. The row is kept out of the script.
         Click(a, res::kCheckDifferences);
         Type(a, res::kEditDifferences, "1");
         Click(a, res::kCheck2slsHatanaka);
       }),
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;Dfr=1;Hatanaka$", false},
      {"MLE is ;Ar1;MLE, then the iterations", "CCommand2SLS",
       autocorrelation([](CCB_2SLS_Autocorr_Page& a) {
         Click(a, res::kCheckCorrection);
         // The method is picked by its place in the list: 3 is MLE, and the next row uses 2 for
         // the grid search. Reordering the list would break both rows.
         Choose(a, res::kListCorrectionMethod, 3);
         Click(a, res::kCheckIterationsLimit);
         Type(a, res::kEditIterationsLimit, "20");
       }),
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;Ar1;MLE;Maxit=20$"},
      {"grid search writes no ;Maxit=", "CCommand2SLS",
       autocorrelation([](CCB_2SLS_Autocorr_Page& a) {
         Click(a, res::kCheckCorrection);
         // The limit is ticked before the method changes to grid search, so the row shows that a
         // tick left over from another method does not reach the text.
         Click(a, res::kCheckIterationsLimit);
         Choose(a, res::kListCorrectionMethod, 2);
         // The bounds are read as numbers and written again, not copied: -.9 comes out as -0.9 and
         // .1 as 0.1.
         Type(a, res::kEditGridLower, "-.9");
         Type(a, res::kEditGridUpper, ".9");
         Type(a, res::kEditGridStep, ".1");
       }),
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;Ar1;Alg=Grid(-0.9,0.9,0.1)$"},
      {"the Output page of REGRESS", "CCommand2SLS",
       [](Host& h) {
         Fill2sls(h);
         h.Show(2);
         // The text keeps its own order whatever the order of the clicks: ;Fill follows ;Keep=yhat
         // and comes before ;Res, though its button is clicked last. The residuals get no name, so
         // ;Res has no equals sign.
         for (int id : {res::kCheckPrintCovariance, res::kCheckKeepPredictions,
                        res::kCheckKeepResiduals, res::kRadioFillAll})
           Click(h.page(2), id);
         Type(h.page(2), res::kEditPredictionName, "yhat");
       },
       "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL;PrintVC;Keep=yhat;Fill;Res$"},
      {"3SLS: equations numbered by their places", "CCommand3SLS",
       [](Host& h) {
         QWidget& m = h.page(0);
         Copy(m, res::kButtonCopyChosen, {"INV", "CAPITAL"});
         Copy(m, res::kButtonCopyInstruments, {"ONE", "FIRM", "VALUE"});
         // This equation is there to be removed. It starts as the first of three; once it is gone
         // INV moves up to Eq1 and CAPITAL to Eq2, with no gap in the numbers.
         AddEquation(m, {"VALUE", "ONE"});
         AddEquation(m, {"INV", "ONE", "VALUE"});
         AddEquation(m, {"CAPITAL", "ONE", "INV"});
         Select(m, res::kListEquations, {"VALUE,ONE"});
         Click(m, res::kButtonRemoveEquation);
       },
       "3SLS;Lhs=INV,CAPITAL;Eq1=INV,ONE,VALUE;Eq2=CAPITAL,ONE,INV;Inst=ONE,FIRM,VALUE$"},
      {"3SLS with every option", "CCommand3SLS",
       [](Host& h) {
         QWidget& m = h.page(0);
         Copy(m, res::kButtonCopyChosen, {"INV", "CAPITAL"});
         Copy(m, res::kButtonCopyInstruments, {"ONE", "FIRM", "VALUE"});
         AddEquation(m, {"INV", "ONE", "VALUE"});
         AddEquation(m, {"CAPITAL", "ONE", "INV"});
         h.Show(1);
         QWidget& o = h.page(1);
         // The boxes are ticked before anything is typed because an edit may be closed until its
         // box is on.
         for (int id :
              {res::kCheckIterationsLimit, res::kCheckWeightMatrix, res::kCheckRestrictions,
               res::kCheckDisplaySigma, res::kCheckPrintCovariance, res::kCheckKeepTable})
           Click(o, id);
         // Unlike SURE, 3SLS keeps the typed limit beside a weighting matrix: ;Maxit=5 and
         // ;Sigma=W appear together.
         Type(o, res::kEditIterationsLimit, "5");
         Type(o, res::kComboWeightMatrix, "W");
         Type(o, res::kEditRestrictions, "b(2)-b(4)=0");
         Type(o, res::kEditTableName, "sys3");
       },
       "3SLS;Lhs=INV,CAPITAL;Eq1=INV,ONE,VALUE;Eq2=CAPITAL,ONE,INV;Inst=ONE,FIRM,VALUE;Maxit=5;"
       "Sigma=W;Cls:b(2)-b(4)=0;List;Printvc;Table=sys3$"},
      {"SURE by GLS", "CCommandSURE", FillSure, sure + "$"},
      {"a weighting matrix fixes one iteration", "CCommandSURE", sure_options([](QWidget& o) {
         // The limit of 10 is entered first and the matrix ticked afterwards; the text then has
         // ;Maxit=1, so the matrix overrules a limit already typed.
         Click(o, res::kCheckIterationsLimit);
         Type(o, res::kEditIterationsLimit, "10");
         Click(o, res::kCheckWeightMatrix);
         Type(o, res::kComboWeightMatrix, "W");
       }),
       sure + ";Sigma=W;Maxit=1$"},
      {"autocorrelation, restrictions and SIGMA", "CCommandSURE", sure_options([](QWidget& o) {
         for (int id : {res::kCheckIterationsLimit, res::kCheckSureAutocorrelation,
                        res::kCheckRestrictions, res::kCheckDisplaySigma})
           Click(o, id);
         Type(o, res::kEditIterationsLimit, "10");
         // The entry at index 1 is written as ;Model=2, one more than its index.
         Choose(o, res::kListSureAutocorrelation, 1);
         Type(o, res::kEditRestrictions, "b(2)-b(4)=0");
       }),
       sure + ";Maxit=10;Model=2;Test:b(2)-b(4)=0;List$"},
      {"before the Options page was exchanged", "CCommandSURE",
       [](Host& h) {
         FillSure(h);
         // The page is reached without Show, and the text is read without validation. The
         // covariance and table boxes already show in the text, while ;List and the
         // autocorrelation model do not, because those wait for the page's exchange. The table has
         // no name yet, hence ;Table= with nothing after it.
         QWidget& o = h.page(1);
         for (int id : {res::kCheckPrintCovariance, res::kCheckKeepTable, res::kCheckDisplaySigma,
                        res::kCheckSureAutocorrelation})
           SetChecked(o, id, true);
       },
       sure + ";Printvc;Table=$", true, false},
      {"MLE writes empty ;Labels= and ;Pattern=", "CCommandSURE", sure_options([](QWidget& o) {
         // Ticked while GLS is still selected. Choosing MLE next has to drop it, so no ;List
         // appears in the text.
         Click(o, res::kCheckDisplaySigma);
         Choose(o, res::kListSureEstimator, 1);
         ChooseVariables(o, {"ONE", "VALUE"});
       }),
       sure + ";Rhs=ONE,VALUE;Labels=;Pattern=$", false},
      {"HREG always writes ;Rh2=", "CCommandHREG", FillHreg,
       "HREG;Lhs=INV;Rhs=ONE,VALUE;Rh2=FIRM$"},
      {"HREG's options, then its two dialogs", "CCommandHREG",
       [](Host& h) {
         FillHreg(h);
         h.Show(1);
         QWidget& o = h.page(1);
         Click(o, res::kCheckIterationsLimit);
         Type(o, res::kEditIterationsLimit, "50");
         Click(o, res::kCheckRestrictions);
         Type(o, res::kEditRestrictions, "b(2)=0.1");
         // Both dialogs are answered in the order their buttons are clicked, yet ;PrintVC from the
         // second is written before ;Res=e from the first. ;Test: also precedes ;Maxit= here, the
         // reverse of ARMAX.
         Answer<CFittedValuesDlg>([](CFittedValuesDlg& d) {
           Click(d, res::kCheckKeepResiduals);
           Type(d, res::kEditResidualName, "e");
         });
         Click(o, res::kButtonFittedValues);
         Answer<CModelEstimatesDlg>(
             [](CModelEstimatesDlg& d) { Click(d, res::kCheckPrintCovariance); });
         Click(o, res::kButtonModelEstimates);
       },
       "HREG;Lhs=INV;Rhs=ONE,VALUE;Rh2=FIRM;Test:b(2)=0.1;Maxit=50;PrintVC;Res=e$"},
      {"TSCS with the unit size left at 0", "CCommandTSCS", [](Host& h) { FillTscs(h); },
       "TSCS;Lhs=INV;Rhs=ONE,VALUE,CAPITAL;Pds=0$"},
      {"a specific model without autocorrelation is R0", "CCommandTSCS",
       tscs_options([](QWidget& o) {
         Click(o, res::kRadioTscsSpecificModel);
         // The box is ticked, index 2 chosen, and the box cleared again. The list still holds 2,
         // but the text must say R0; S1 is the covariance list's index as it stands.
         Click(o, res::kCheckTscsAr1);
         Choose(o, res::kListTscsAutocorrelation, 2);
         Click(o, res::kCheckTscsAr1);
         Choose(o, res::kListTscsCovariance, 1);
       }),
       "TSCS;Lhs=INV;Rhs=ONE,VALUE,CAPITAL;Pds=20;Model=S1,R0$"},
      {"with autocorrelation the R index is the list's", "CCommandTSCS",
       tscs_options([](QWidget& o) {
         for (int id : {res::kRadioTscsSpecificModel, res::kCheckTscsAr1, res::kCheckTscsMle,
                        res::kCheckTscsLabels, res::kCheckPrintCovariance})
           Click(o, id);
         Choose(o, res::kListTscsCovariance, 2);
         Choose(o, res::kListTscsAutocorrelation, 1);
         Type(o, res::kEditTscsLabels, "a,b,c,d,e,f,g,h,i,j");
       }),
       "TSCS;Lhs=INV;Rhs=ONE,VALUE,CAPITAL;Pds=20;AR1;MLE;Model=S2,R1;Labels=a,b,c,d,e,f,g,h,i,j;"
       "PrintVC$"},
      {"All models writes no ;Model=", "CCommandTSCS", tscs_options([](QWidget& o) {
         Click(o, res::kRadioTscsSpecificModel);
         // A covariance structure is chosen and then All models is clicked, so the leftover choice
         // must not bring back a ;Model=.
         Choose(o, res::kListTscsCovariance, 2);
         Click(o, res::kRadioTscsAllModels);
         Click(o, res::kCheckTscsRobust);
         Click(o, res::kCheckRestrictions);
         Type(o, res::kEditRestrictions, "b(2)=0.1");
       }),
       "TSCS;Lhs=INV;Rhs=ONE,VALUE,CAPITAL;Pds=20;Robust;Test:b(2)=0.1$"},
      {"IDENTIFY left as it opens", "CCommandIDENTIFY",
       [](Host& h) { Type(h.page(0), res::kComboIdentifyVariable, "INV"); },
       "IDENTIFY;Rhs=INV;Pds=0$"},
      {"IDENTIFY with lags and Burg", "CCommandIDENTIFY",
       [](Host& h) {
         Type(h.page(0), res::kComboIdentifyVariable, "INV");
         // IDENTIFY writes the lags as ;Pds=, the keyword that carries the unit size in TSCS.
         Type(h.page(0), res::kEditIdentifyLags, "5");
         Click(h.page(0), res::kCheckIdentifyBurg);
       },
       "IDENTIFY;Rhs=INV;Pds=5;Alg=Burg$"},
      {"SPECTRAL ignores the lags and Burg", "CCommandIDENTIFY",
       [](Host& h) {
         Type(h.page(0), res::kComboIdentifyVariable, "INV");
         Type(h.page(0), res::kEditIdentifyLags, "5");
         // The spectral box comes last on purpose: the lags and Burg are set while IDENTIFY is in
         // force and must vanish when the command changes.
         for (int id : {res::kCheckIdentifyBurg, res::kCheckSpectralParzen, res::kCheckSpectral})
           Click(h.page(0), id);
       },
       "SPECTRAL;Rhs=INV;Window=Parzen$"},
      {"both windows give none", "CCommandIDENTIFY",
       [](Host& h) {
         Type(h.page(0), res::kComboIdentifyVariable, "INV");
         // With Tukey and Parzen both ticked no ;Window= is written at all, but the truncation box
         // still has its effect.
         for (int id : {res::kCheckSpectralTukey, res::kCheckSpectralParzen,
                        res::kCheckSpectralTruncate, res::kCheckSpectral})
           Click(h.page(0), id);
       },
       "SPECTRAL;Rhs=INV;Truncate$"},
      {"ARMAX 1, 0, 1 with the model estimates last", "CCommandARMAX",
       [](Host& h) {
         FillArmax(h, "1", "0", "1");
         h.Show(1);
         QWidget& o = h.page(1);
         for (int id : {res::kCheckArmaxIterations, res::kCheckArmaxRestrictions,
                        res::kCheckListPredictions, res::kCheckKeepResiduals})
           Click(o, id);
         Type(o, res::kEditArmaxIterations, "50");
         Type(o, res::kEditArmaxRestrictions, "b(1)=0.5");
         Type(o, res::kEditResidualName, "u");
         // The table name from this dialog ends the command, after ;Res=u; in HREG the same
         // dialog's output comes before the residuals.
         Answer<CModelEstimatesDlg>([](CModelEstimatesDlg& d) {
           Click(d, res::kCheckKeepTable);
           Type(d, res::kEditTableName, "arma");
         });
         Click(o, res::kButtonModelEstimates);
       },
       "ARMAX;Lhs=INV;Rhs=ONE;Model=1,0,1;Maxit=50;Test:b(1)=0.5;List;Res=u;Table=arma$"},
      {"fractional orders as typed, forecasts and plot", "CCommandARMAX",
       [](Host& h) {
         // The order 1.5 has to appear unrounded in ;Model=1.5,0,2. The predictions box is ticked
         // without a name, which gives a bare ;Keep.
         FillArmax(h, "1.5", "0", "2");
         h.Show(1);
         for (int id : {res::kCheckArmaxForecast, res::kCheckArmaxPlot, res::kCheckKeepPredictions})
           Click(h.page(1), id);
         Type(h.page(1), res::kEditArmaxForecast, "4");
       },
       "ARMAX;Lhs=INV;Rhs=ONE;Model=1.5,0,2;Pds=4;Plot;Keep$", false},
  };
  QStringList in_script;
  for (const Row& row : rows) {
    // A fresh dialog per row keeps ticks and names of one row from leaking into the next.
    Host h(row.command, engine_->bridge());
    row.set(h);
    // Compose validates the page shown and answers "refused" if that fails; the other branch reads
    // the text straight from the command, for the row whose page has not been exchanged.
    const QString text = row.validate ? h.Compose() : h.command->GetCommandText();
    QVERIFY2(text == row.text, qPrintable(QString(row.name) + ": " + text));
    if (row.in_script) in_script << text;
  }
  QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.join('\n')));
  // Compares whole lists, so a command missing from the script, an extra one, or two in a
  // different order all fail.
  QCOMPARE(ScriptCommands(kScript), in_script);
}

// The refusals gather in one list of messages that is compared at the end, in order. Inserting or
// moving a step that is refused therefore changes the last check too.
void LinearModelDialogsTest::CopiedListsAndEquations() {
  Messages messages;
  // 2SLS: both lists copy from the available names, which keep every name.
  Host h("CCommand2SLS", engine_->bridge());
  QWidget& m = h.page(0);
  // Taken before any copying, so a later comparison can show that the available names were not
  // reduced.
  const QStringList available = Items(List(m, res::kListAvailable));
  QCOMPARE(available.first(), QString("ONE"));
  Copy(m, res::kButtonCopyChosen, {"ONE", "VALUE"});
  // VALUE is already in the list and is not added twice; CAPITAL, which is new, goes to the end.
  Copy(m, res::kButtonCopyChosen, {"VALUE", "CAPITAL"});
  QCOMPARE(Items(List(m, res::kListChosen)), (QStringList{"ONE", "VALUE", "CAPITAL"}));
  Select(m, res::kListChosen, {"CAPITAL"});
  Click(m, res::kButtonDeleteChosen);
  QCOMPARE(Items(List(m, res::kListChosen)), (QStringList{"ONE", "VALUE"}));
  Copy(m, res::kButtonCopyInstruments, {"ONE", "CAPITAL", "YEAR"});
  // A double click in the instruments deletes; one in the available names does nothing.
  QTreeWidget& instruments = List(m, res::kListInstruments);
  QCOMPARE(Items(instruments), (QStringList{"ONE", "YEAR", "CAPITAL"}));  // the list's order
  Select(m, res::kListInstruments, {"YEAR"});
  // The signal is emitted directly instead of simulating the mouse. Row 1 is YEAR, which is also
  // the selected row, so the item passed and the selection agree on what is deleted.
  Q_EMIT instruments.itemDoubleClicked(instruments.topLevelItem(1), 0);
  QCOMPARE(Items(instruments), (QStringList{"ONE", "CAPITAL"}));
  QTreeWidget& names = List(m, res::kListAvailable);
  Q_EMIT names.itemDoubleClicked(names.topLevelItem(1), 0);
  QCOMPARE(Items(names), available);
  QCOMPARE(Items(List(m, res::kListChosen)), (QStringList{"ONE", "VALUE"}));
  // An empty instrument list is refused.
  Type(m, res::kComboDependent, "INV");
  // The dependent variable and the right-hand side are filled, which leaves the emptied
  // instruments as the one ground for refusal.
  instruments.selectAll();
  Click(m, res::kButtonDeleteInstruments);
  QCOMPARE(h.Compose(), QString("refused"));

  // 3SLS: Add refuses an empty equation and Cancel adds nothing; Edit takes the first of the
  // selected equations; Remove without a selection removes nothing.
  Host s("CCommand3SLS", engine_->bridge());
  QWidget& e = s.page(0);
  // The reply presses OK on an empty equation and expects the dialog to stay open; the false
  // argument means Answer does not accept it afterwards. A QVERIFY that fails in here records the
  // failure but returns from the lambda alone, so the outer test goes on.
  Answer<CEquationDlg>(
      [](CEquationDlg& d) {
        Click(d, res::kIdOk);
        QVERIFY(d.isVisible());
      },
      false);
  Click(e, res::kButtonAddEquation);
  QCOMPARE(List(e, res::kListEquations).topLevelItemCount(), 0);
  AddEquation(e, {"INV", "ONE"});
  AddEquation(e, {"CAPITAL", "ONE"});
  AddEquation(e, {"VALUE", "ONE"});
  // A new equation is not left selected. The two clicks that follow rely on this: with a
  // selection, Remove would delete a row and Edit would open a dialog nobody answers.
  QVERIFY(List(e, res::kListEquations).selectedItems().isEmpty());
  Click(e, res::kButtonRemoveEquation);
  Click(e, res::kButtonEditEquation);  // nothing selected: no dialog
  // Equations are found by their full text, names joined by commas. Two are selected to show that
  // Edit changes the upper one and leaves VALUE,ONE as it was.
  Select(e, res::kListEquations, {"CAPITAL,ONE", "VALUE,ONE"});
  Answer<CEquationDlg>([](CEquationDlg& d) {
    // The dialog opens with the equation's own names already chosen. YEAR is added after them and
    // the result goes back to the same place, so the numbering of the equations is unchanged.
    QCOMPARE(Items(List(d, res::kListChosen)), (QStringList{"CAPITAL", "ONE"}));
    Select(d, res::kListAvailable, {"YEAR"});
    Click(d, res::kButtonChoose);
  });
  Click(e, res::kButtonEditEquation);
  QCOMPARE(Items(List(e, res::kListEquations)),
           (QStringList{"INV,ONE", "CAPITAL,ONE,YEAR", "VALUE,ONE"}));
  // The words of 3SLS's and HREG's lists.
  QCOMPARE(s.Compose(), QString("refused"));
  // The first refusal was for the missing dependent variables. With INV supplied, validation gets
  // one step further and stops at the instruments.
  Copy(e, res::kButtonCopyChosen, {"INV"});
  QCOMPARE(s.Compose(), QString("refused"));
  Host r("CCommandHREG", engine_->bridge());
  Type(r.page(0), res::kComboDependent, "INV");
  Copy(r.page(0), res::kButtonChoose, {"ONE"});
  QCOMPARE(r.Compose(), QString("refused"));
  // One message for each refusal, in order: 2SLS without instruments, the empty equation, 3SLS
  // without dependent variables and then without instruments, and HREG without a variance
  // function.
  QCOMPARE(messages.shown,
           (QStringList{"Please specify at least one instrumental variable.",
                        "Please specify at least one variable.",
                        "Please specify at least one dependent variable.",
                        "Please specify at least one instrumental variable.",
                        "Please specify at least one variance function variable."}));
}

void LinearModelDialogsTest::EnablingRules() {
  Messages messages;
  auto enabled = [](const QWidget& page, int id) { return IsControlEnabled(page, id); };
  // SURE: the estimator switches the GLS and the MLE controls; a weighting matrix closes the
  // iterations.
  {
    Host h("CCommandSURE", engine_->bridge());
    FillSure(h);
    h.Show(1);
    QWidget& o = h.page(1);
    QCOMPARE(SelectedIndex(o, res::kListSureEstimator), 0);
    // GLS is the opening choice, so its iterations box is open and the list that belongs to MLE is
    // closed.
    QVERIFY(enabled(o, res::kCheckIterationsLimit) && !enabled(o, res::kListChosen));
    Click(o, res::kCheckIterationsLimit);
    QVERIFY(enabled(o, res::kEditIterationsLimit));
    Click(o, res::kCheckWeightMatrix);
    // The iterations box is still ticked here; being closed does not clear it, and the last check
    // of this block relies on that.
    QVERIFY(!enabled(o, res::kCheckIterationsLimit) && !enabled(o, res::kEditIterationsLimit));
    QVERIFY(enabled(o, res::kComboWeightMatrix));
    Choose(o, res::kListSureEstimator, 1);
    for (int id : {res::kCheckWeightMatrix, res::kComboWeightMatrix, res::kCheckIterationsLimit,
                   res::kCheckDisplaySigma, res::kCheckSureAutocorrelation})
      QVERIFY2(!enabled(o, id), qPrintable(QString::number(id)));
    for (int id : {res::kListChosen, res::kListAvailable, res::kEditSureLabels,
                   res::kEditSurePattern, res::kCheckPrintCovariance})
      QVERIFY2(enabled(o, id), qPrintable(QString::number(id)));
    // Going back to GLS does not simply open everything: the matrix box kept its tick, so the
    // iterations stay closed until it is cleared.
    Choose(o, res::kListSureEstimator, 0);
    QVERIFY(!enabled(o, res::kCheckIterationsLimit) && enabled(o, res::kComboWeightMatrix));
    Click(o, res::kCheckWeightMatrix);
    QVERIFY(enabled(o, res::kCheckIterationsLimit) && enabled(o, res::kEditIterationsLimit));
  }
  // TSCS: the two structure lists follow "Specific model:" and the autocorrelation box.
  {
    Host h("CCommandTSCS", engine_->bridge());
    FillTscs(h);
    h.Show(1);
    QWidget& o = h.page(1);
    // Sums up both lists in two characters: "S-" means the covariance list is open and the
    // autocorrelation list closed.
    auto lists = [&] {
      return QString("%1%2")
          .arg(enabled(o, res::kListTscsCovariance) ? 'S' : '-')
          .arg(enabled(o, res::kListTscsAutocorrelation) ? 'R' : '-');
    };
    QCOMPARE(lists(), QString("--"));
    Click(o, res::kCheckTscsAr1);
    // The autocorrelation box alone opens nothing; its list also needs the specific model, as the
    // next step shows.
    QCOMPARE(lists(), QString("--"));
    Click(o, res::kRadioTscsSpecificModel);
    QCOMPARE(lists(), QString("SR"));
    Click(o, res::kCheckTscsAr1);
    QCOMPARE(lists(), QString("S-"));
  }
  // 2SLS: the periods only for the autocorrelation kind.
  {
    Host h("CCommand2SLS", engine_->bridge());
    Fill2sls(h);
    h.Show(1);
    QWidget& o = h.page(1);
    QVERIFY(!enabled(o, res::kListRobustKind) && !enabled(o, res::kEditRobustPeriods));
    Click(o, res::kCheck2slsRobust);
    // The kind opens on its first entry, which needs no periods, so ticking the robust box opens
    // the kind but not the edit.
    QVERIFY(enabled(o, res::kListRobustKind) && !enabled(o, res::kEditRobustPeriods));
    Choose(o, res::kListRobustKind, 1);
    QVERIFY(enabled(o, res::kEditRobustPeriods));
    // Clearing the robust box closes the periods although the kind is still the autocorrelation
    // one: the edit needs both conditions.
    Click(o, res::kCheck2slsRobust);
    QVERIFY(!enabled(o, res::kEditRobustPeriods));
  }
  // ARMAX: each edit follows its box.
  {
    Host h("CCommandARMAX", engine_->bridge());
    FillArmax(h, "1", "0", "0");
    h.Show(1);
    QWidget& o = h.page(1);
    const std::pair<int, int> pairs[] = {
        {res::kCheckArmaxForecast, res::kEditArmaxForecast},
        {res::kCheckArmaxIterations, res::kEditArmaxIterations},
        {res::kCheckArmaxRestrictions, res::kEditArmaxRestrictions},
        {res::kCheckKeepPredictions, res::kEditPredictionName},
        {res::kCheckKeepResiduals, res::kEditResidualName}};
    for (const auto& [check, edit] : pairs) {
      // Checked before the click as well, since an edit that was open all along would pass the
      // second check without following its box.
      QVERIFY(!enabled(o, edit));
      Click(o, check);
      QVERIFY(enabled(o, edit));
    }
  }
  QVERIFY(messages.shown.isEmpty());
}

void LinearModelDialogsTest::ModelDialogOnGrunfeld() {
  Messages messages;
  EngineApp& e = *engine_;
  // 2SLS and SURE run, close, and show what the runner shows.
  // Their coefficients are R's (to the 5 or 6 digits printed).
  struct Run {
    const char* command;
    std::function<void(Host&)> fill;
    QString text;
    const char* reference;
  };
  const Run runs[] = {
      {"CCommand2SLS", Fill2sls, "2SLS;Lhs=INV;Rhs=ONE,VALUE;Inst=ONE,CAPITAL$", "2sls_b"},
      {"CCommandSURE", FillSure, "SURE;Lhs=INV,CAPITAL;Eq1=INV,ONE,VALUE;Eq2=CAPITAL,ONE,VALUE$",
       "sure_b"},
  };
  for (const Run& run : runs) {
    Host h(run.command, e.bridge());
    run.fill(h);
    // The engine's output keeps growing from run to run, so the starting count is what separates
    // this command's lines from earlier ones.
    const std::size_t before = e.output.lines.size();
    Click(*h.dialog, res::kIdOk);
    QCOMPARE(h.dialog->last_text(), run.text);
    // The result is 0 when the engine ran the command, and the dialog closes; the refused SURE
    // below gives 1 and leaves it open.
    QCOMPARE(h.dialog->last_result(), 0);
    QVERIFY(!h.dialog->isVisible());
    // The section is looked up by the command's text, so these commands must stay in the script.
    // The check for an empty section keeps a failed lookup from showing up as a puzzling
    // difference in output.
    const QStringList expected = ExpectedSection("linear_model_dialog_texts.expected", run.text);
    QVERIFY2(!expected.isEmpty(), qPrintable(run.text));
    const QStringList shown = Trimmed(e.LinesFrom(before));
    // The first line of both sides is left out and both pass through Undated, so a date in the
    // output does not decide the comparison.
    QCOMPARE(Undated(shown.mid(1)), Undated(expected.mid(1)));
    const QList<double> r = Reference("linear/linear_dialog_reference.txt", run.reference);
    // A second, independent check: matching the runner shows that both paths agree, and this shows
    // that the coefficients they agree on are also R's.
    QVERIFY2(SameCoefficients(Coefficients(shown), r), run.reference);
  }
  // SURE by maximum likelihood with a pattern is not in this version: the engine says so and
  // the dialog stays with its input.
  Host h("CCommandSURE", e.bridge());
  FillSure(h);
  h.Show(1);
  Choose(h.page(1), res::kListSureEstimator, 1);
  ChooseVariables(h.page(1), {"ONE", "VALUE"});
  // Cleared so that the front box read below belongs to this command and not to one of the runs
  // before it.
  e.boxes.shown.clear();
  Click(*h.dialog, res::kIdOk);
  QCOMPARE(h.dialog->last_result(), 1);
  QVERIFY(h.dialog->isVisible());
  // Has to come before front(), which is undefined on an empty container. The engine's complaint
  // arrives in these boxes, while messages, holding the validation words, stays empty to the end.
  QVERIFY(!e.boxes.shown.empty());
  const QString box = QString::fromStdString(e.boxes.shown.front().text);
  QVERIFY2(box.contains("890") && box.contains("not available"), qPrintable(box));
  // Looks at both pages, so a dialog that stayed open but lost its variables or equations would be
  // caught.
  QCOMPARE(Items(List(h.page(1), res::kListChosen)), (QStringList{"ONE", "VALUE"}));
  QCOMPARE(List(h.page(0), res::kListEquations).topLevelItemCount(), 2);
  QVERIFY(messages.shown.isEmpty());
}

// Every page, filled in a little, and the 2SLS Autocorrelation dialog draw; with
// TBK_SCREENSHOTS set they are written there as pictures.
void LinearModelDialogsTest::PagesAndDialogsDraw() {
  Messages messages;
  const QString folder = qEnvironmentVariable("TBK_SCREENSHOTS");
  // A failed check returns from this lambda and not from the test, so the remaining pictures are
  // still tried. The folder must already exist, because saving a pixmap does not create it.
  auto save = [&folder](QWidget& w, const QString& name) {
    const QPixmap picture = w.grab();
    QVERIFY(!picture.isNull());
    if (!folder.isEmpty()) QVERIFY(picture.save(QDir(folder).filePath(name + ".png")));
  };
  struct Shot {
    const char* command;
    const char* file;
    std::function<void(Host&)> fill;
  };
  const Shot shots[] = {
      {"CCommand2SLS", "2sls", Fill2sls},
      {"CCommand3SLS", "3sls",
       [](Host& h) {
         Copy(h.page(0), res::kButtonCopyChosen, {"INV", "CAPITAL"});
         Copy(h.page(0), res::kButtonCopyInstruments, {"ONE", "FIRM", "VALUE"});
         AddEquation(h.page(0), {"INV", "ONE", "VALUE"});
         AddEquation(h.page(0), {"CAPITAL", "ONE", "INV"});
       }},
      {"CCommandSURE", "sure", FillSure},
      {"CCommandHREG", "hreg", FillHreg},
      {"CCommandTSCS", "tscs", [](Host& h) { FillTscs(h, "20"); }},
      {"CCommandIDENTIFY", "identify",
       [](Host& h) { Type(h.page(0), res::kComboIdentifyVariable, "INV"); }},
      {"CCommandARMAX", "armax", [](Host& h) { FillArmax(h, "1", "0", "1"); }},
  };
  for (const Shot& shot : shots) {
    Host h(shot.command, engine_->bridge());
    shot.fill(h);
    // The page count comes from the command itself, so a page added later is drawn too. Pages are
    // numbered from 0, which gives names such as 2sls_0.png.
    for (int i = 0; i < h.command->GetPageCount(); ++i) {
      h.Show(i);
      save(*h.dialog, QString("%1_%2").arg(shot.file).arg(i));
    }
  }
  // This dialog belongs to no page here, so it is built and prepared on its own instead of through
  // the 2SLS button.
  CCB_2SLS_Autocorr_Page autocorrelation;
  autocorrelation.Prepare(nullptr);
  save(autocorrelation, "2sls_autocorrelation");
  // The object lives on the stack, so it must not be left to a parent that would delete it as a
  // child; this makes it a parentless dialog before it goes out of scope.
  autocorrelation.setParent(nullptr, Qt::Dialog);
  QVERIFY(messages.shown.isEmpty());
}

// The class with Q_OBJECT is declared in a source file, so the moc include after the namespace is
// needed; without it the test would not link.
TBK_GUI_TEST(LinearModelDialogsTest);

}  // namespace TBK_TEST_FILE
#include "linear_model_dialogs_test.moc"
