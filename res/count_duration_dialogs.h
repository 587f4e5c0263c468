// The command builder's pages of the count and duration models: POISSON and NEGBIN (Main,
// Options and Output, each with its Panel Data dialog) and the three forms of SURVIVAL
// (parametric: Main, Model and Options; semiparametric and nonparametric: Main and Options).
// Their ids and templates; the table in res/dialog_templates.h lists them. Include
// res/dialog_templates.h, which includes this file after the template types. The controls with
// one role on every builder page keep their names from res/command_builder_dialogs.h.
#pragma once

#include "res/command_builder_dialogs.h"

namespace tbk::res {

// POISSON and NEGBIN.
inline constexpr int kDialogPoissonMain = 608;
inline constexpr int kDialogPoissonOptions = 651;
// This page and NEGBIN's 669 are built from the same array, kCountOutputControls, so a control
// added, moved or removed there changes the Output page of both models. Only the template numbers
// tell the two pages apart.
inline constexpr int kDialogPoissonOutput = 664;
inline constexpr int kDialogPoissonPanel = 666;
inline constexpr int kDialogNegbinMain = 603;
inline constexpr int kDialogNegbinOptions = 646;
inline constexpr int kDialogNegbinOutput = 669;
// Both Options pages carry the same button, kButtonCountPanel, so the button's id does not tell
// which dialog belongs to it: POISSON has 666 and NEGBIN has this one. The choice has to come from
// the model being built.
inline constexpr int kDialogNegbinPanel = 670;
// Main: POISSON's model form (radio buttons) and robust covariances; NEGBIN's form (a list).
inline constexpr int kGroupCountForms = 1596;
inline constexpr int kRadioCountLoglinear = 1594;
inline constexpr int kRadioCountBoxCox = 1595;
// This check box stands between the second and third form buttons in kPoissonMainControls, so the
// controls of the forms are not contiguous there. Code that walks the array from one form to the
// next has to skip it.
inline constexpr int kCheckCountRobust = 1194;
// The four forms use two separate pairs of numbers, 1594 and 1595 above and 1087 and 1088 here. A
// loop from the first form's id to the last form's id finds none of them, so each button has to be
// tested by name.
inline constexpr int kRadioCountNegBin = 1087;
inline constexpr int kRadioCountGamma = 1088;
inline constexpr int kTextNegbinForm = 1607;
inline constexpr int kListNegbinForm = 1191;
// Options: the model type and each type's controls.
inline constexpr int kRadioCountStandard = 1559;
// On POISSON's Options page the model types run from 1559 to 1565 without a hole, so id - 1559
// gives 0 for the standard model and 6 for underreporting. NEGBIN's page lacks 1562 and 1565 and
// has 1601 instead, so the same arithmetic there asks for buttons that do not exist and misses one
// that does.
inline constexpr int kRadioCountTruncation = 1560;
inline constexpr int kRadioCountCensoring = 1561;
inline constexpr int kRadioCountSelection = 1562;
inline constexpr int kRadioNegbinDispersion = 1601;
inline constexpr int kRadioCountPanel = 1563;
inline constexpr int kRadioCountZip = 1564;
inline constexpr int kRadioCountUnderreporting = 1565;
inline constexpr int kCheckCountNormalHet = 1448;
inline constexpr int kListCountTruncationSide = 1358;  // left, right
inline constexpr int kEditCountTruncation = 1312;
// The order of the rows is the reverse of the truncation list's: row 0 means left truncation in
// that list but right censoring in this one. Turning a row into a side needs a separate rule for
// each list.
inline constexpr int kListCountCensoringSide = 1353;  // right, left
inline constexpr int kEditCountCensoring = 1365;
inline constexpr int kCheckCountMle = 1424;
inline constexpr int kCheckCountIncidental = 1131;
inline constexpr int kButtonCountPanel = 1214;  // "Options..."
// The list has three rows on POISSON's page (logistic, normal, cloglog) and two on NEGBIN's. Rows
// 0 and 1 agree, so one reading serves both as long as row 2 is expected from POISSON only.
inline constexpr int kListCountSplitting = 1368;
inline constexpr int kCheckCountEndogenousZero = 1446;
inline constexpr int kCheckCountHurdle = 1190;
inline constexpr int kCheckCountCovariates = 1440;
inline constexpr int kCheckCountZipHet = 1449;
inline constexpr int kListCountCovariates = 1277;
inline constexpr int kButtonCountChoose = 1280;
// The numbers 1277, 1280 and 1281 for a list with its choose and release buttons come back in
// POISSON's panel dialog and on the parametric SURVIVAL Options page. They stay unambiguous
// because no template holds two of these sets, so a handler must know which dialog sent the click.
inline constexpr int kButtonCountRelease = 1281;
inline constexpr int kListCountUnderreportingHet = 1307;
inline constexpr int kListCountUnderreportingLink = 1447;
// 1131 has four names here: incidental truncation on POISSON's Options page, NegBin 1 on NEGBIN's,
// the latent class box in POISSON's panel dialog and theta on the parametric SURVIVAL Model page.
// A value stored or looked up by control id alone would mix them, so the template's number has to
// go with it.
inline constexpr int kCheckNegbin1 = 1131;
inline constexpr int kCheckNegbinP = 1132;
inline constexpr int kCheckNegbinX = 1133;
// The captions before the two value boxes have ids of their own, unlike the texts that share
// kIdStatic, so each can be addressed together with its edit box. POISSON's page has the edit
// boxes without these captions.
inline constexpr int kTextNegbinTruncationValue = 1602;
inline constexpr int kTextNegbinCensoringValue = 1603;
// Output.
inline constexpr int kCheckCountMargin = 1286;
inline constexpr int kCheckCountLabelStrata = 1287;
inline constexpr int kEditCountStrataLabels = 1288;
inline constexpr int kCheckCountProbabilities = 1349;
inline constexpr int kEditCountProbabilities = 1350;
// Panel Data.
inline constexpr int kListPanelEffects = 1444;
// The rows are the same in both panel dialogs, log-gamma and lognormal, but the list starts
// disabled in POISSON's and enabled in NEGBIN's.
inline constexpr int kListPanelHeterogeneity = 1445;
inline constexpr int kRadioPanelFixedNumber = 1271;
inline constexpr int kRadioPanelVaries = 1272;
inline constexpr int kComboPanelPeriodVariable = 1273;
inline constexpr int kCheckPanelSemiparametric = 1448;
// 1449 is an edit box here and the ZIP heterogeneity check box on POISSON's Options page. The same
// number thus holds a text in one dialog and a state in the other, and has to be read accordingly.
inline constexpr int kEditPanelSupportPoints = 1449;
inline constexpr int kCheckPanelLatentClass = 1131;
inline constexpr int kListPanelCovariates = 1277;
inline constexpr int kButtonPanelChoose = 1280;
inline constexpr int kButtonPanelRelease = 1281;
inline constexpr int kCheckPanelIntermittency = 1450;
inline constexpr int kCheckPanelKeepProbabilities = 1451;
// The edit boxes are numbered in the opposite order to their check boxes: 1451 goes with 1454, and
// 1452 goes with 1453. No fixed offset leads from a box to its name field, so the pairs have to be
// written out.
inline constexpr int kEditPanelProbabilities = 1454;
inline constexpr int kCheckPanelKeepGroup = 1452;
inline constexpr int kEditPanelGroup = 1453;
inline constexpr int kTextPanelLatentClass = 1597;

// SURVIVAL.
inline constexpr int kDialogSurvivalPMain = 685;
inline constexpr int kDialogSurvivalPModel = 658;
inline constexpr int kDialogSurvivalPOptions = 687;
inline constexpr int kDialogSurvivalSMain = 601;
inline constexpr int kDialogSurvivalSOptions = 688;
inline constexpr int kDialogSurvivalNMain = 684;
inline constexpr int kDialogSurvivalNOptions = 656;
// Main pages.
inline constexpr int kCheckSurvivalCensor = 1561;
// The check box that governs this list is 1561, which is the censoring radio button of the count
// models; in the same way 1560 and 1358 serve truncation in both families. They meet on no
// template, but shared code must not take a check box for one of a set of radio buttons.
inline constexpr int kComboSurvivalCensor = 1399;
// The SURVIVAL Main pages use their own numbers for choosing and releasing variables, while the
// count models use kButtonChoose and kButtonRelease. This is why TBK_COUNT_MAIN_LISTS takes both
// buttons as arguments and does not fix them.
inline constexpr int kButtonSurvivalChoose = 1234;   // "<<"
inline constexpr int kButtonSurvivalRelease = 1235;  // ">>"
inline constexpr int kCheckSurvivalTvc = 1481;
inline constexpr int kEditSurvivalTvc = 1480;
// The parametric Model page.
inline constexpr int kListSurvivalModel = 1291;
inline constexpr int kCheckSurvivalHeterogeneity = 1483;
inline constexpr int kCheckSurvivalTheta = 1131;
inline constexpr int kEditSurvivalTheta = 1372;
inline constexpr int kCheckSurvivalFixTheta = 1482;
inline constexpr int kCheckSurvivalM1 = 1484;
// The two edit boxes run against their check boxes: M1 is 1484 with 1487, and M2 is 1485 with
// 1486. Adding 3 to the box's id is right for M1 only, so M2 needs its own pairing.
inline constexpr int kEditSurvivalM1 = 1487;
inline constexpr int kCheckSurvivalM2 = 1485;
inline constexpr int kEditSurvivalM2 = 1486;
inline constexpr int kCheckSurvivalTruncate = 1560;
// Shares its number with the truncation list of the count models, and the rows match in meaning:
// below stands where left does, at row 0, and above where right does, at row 1.
inline constexpr int kListSurvivalLimitSide = 1358;  // below, above
inline constexpr int kEditSurvivalLimit = 1355;
inline constexpr int kCheckSurvivalTimeVarying = 1488;
// Options pages.
inline constexpr int kCheckSurvivalList = 1509;
inline constexpr int kCheckSurvivalPlot = 1510;
inline constexpr int kCheckSurvivalIntervals = 1511;
inline constexpr int kEditSurvivalIntervals = 1512;
inline constexpr int kCheckSurvivalKeepIntegrated = 1513;
inline constexpr int kEditSurvivalIntegrated = 1517;   // parametric and semiparametric
// The check box in front of it, kCheckSurvivalKeepIntegrated, is the same in all three forms, but
// the edit box is 1517 in two of them and 1514 here. Code that reads the variable's name for a
// ticked box has to pick the edit box by the form of the model.
inline constexpr int kEditSurvivalNIntegrated = 1514;  // nonparametric
inline constexpr int kCheckSurvivalKeepHazard = 1515;
inline constexpr int kEditSurvivalHazard = 1516;
inline constexpr int kCheckSurvivalKeepRate = 1522;
inline constexpr int kEditSurvivalRate = 1523;
inline constexpr int kCheckSurvivalDurations = 1193;
inline constexpr int kListSurvivalSplit = 1277;
inline constexpr int kButtonSurvivalSplitChoose = 1280;
inline constexpr int kButtonSurvivalSplitRelease = 1281;
inline constexpr int kListSurvivalScale = 1518;
inline constexpr int kButtonSurvivalScaleChoose = 1519;
inline constexpr int kButtonSurvivalScaleRelease = 1520;
inline constexpr int kCheckSurvivalLogit = 1521;

// The frames around groups of controls.
inline constexpr int kGroupCountIndependent = 1980;
// Plain captions share kIdStatic and cannot be told apart by number; a frame with its own id can
// be found, for example to give it another title or state. The same frame id may serve two pages,
// as this one does on both Options pages.
inline constexpr int kGroupCountCovariates = 1981;
inline constexpr int kGroupCountOutput = 1982;
inline constexpr int kGroupPanelCovariates = 1983;
inline constexpr int kGroupSurvivalDataTypes = 1984;
inline constexpr int kGroupSurvivalOutput = 1985;
inline constexpr int kGroupSurvivalExtended = 1986;
inline constexpr int kGroupSurvivalSplit = 1987;
inline constexpr int kGroupSurvivalScale = 1988;
inline constexpr int kGroupSurvivalIndependent = 1989;
inline constexpr int kGroupSurvivalIntervals = 1990;
inline constexpr int kGroupNegbinAlternatives = 1991;

// The dependent variable and the pair of variable lists of a Main page, with the buttons
// choose and release.
#define TBK_COUNT_MAIN_LISTS(group, choose, release, top)                                    \
  {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},                       \
      {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},          \
      {ControlKind::kGroupBox, group, "Independent variables:", 7, (top), 100, 124 - (top)}, \
      {ControlKind::kListView, kListChosen, "", 13, (top) + 11, 88, 108 - (top)},            \
      {ControlKind::kPushButton, choose, "<<", 112, 62, 24, 14},                             \
      {ControlKind::kPushButton, release, ">>", 112, 82, 24, 14}, {                          \
    ControlKind::kListView, kListAvailable, "", 141, (top) + 4, 84, 120 - (top)              \
  }

// Fills the row at y = 131, just below the lists of TBK_COUNT_MAIN_LISTS, which end at 124. The
// variable's box and the scaling box start disabled, so page code has to enable them before they
// can be used. The macro stands for three entries without a final comma, and the place of use
// supplies it.
#define TBK_COUNT_WEIGHT                                                                            \
  {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 131, 90, 10},                 \
      {ControlKind::kComboBox, kComboWeight, "", 98, 130, 76, 12, kStyleEditable | kStyleDisabled}, \
  {                                                                                                 \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 131, 48, 10, kStyleDisabled         \
  }

// With top = 34 the macro puts the frame at 34 with height 124 - 34 = 90, the chosen list at 45
// with height 74 and the available list at 38 with height 86. The frame and the available list end
// at 124 whatever top is, so moving the lists down shortens them and leaves the weight row where
// it is. The robust box at 149 comes below that row.
inline constexpr ControlTemplate kPoissonMainControls[] = {
    TBK_COUNT_MAIN_LISTS(kGroupCountIndependent, kButtonChoose, kButtonRelease, 34),
    TBK_COUNT_WEIGHT,
    {ControlKind::kGroupBox, kGroupCountForms, "Alternative forms of the model", 228, 7, 112, 62},
    {ControlKind::kRadioButton, kRadioCountLoglinear, "Standard loglinear poisson", 231, 19, 108,
     10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioCountBoxCox, "Box Cox Mean Function", 231, 31, 108, 10},
    {ControlKind::kCheckBox, kCheckCountRobust, "Robust (sandwich) covariance matrix", 7, 149, 160,
     10},
    {ControlKind::kRadioButton, kRadioCountNegBin, "Negative Binomial", 231, 43, 108, 10},
    {ControlKind::kRadioButton, kRadioCountGamma, "Gamma Probabilities", 231, 55, 108, 10},
};

// None of these controls starts disabled, so any greying of what belongs to an unselected model
// type has to come from the page's code. Only the first radio button carries kStyleGroup, which
// keeps the seven types in one set although the last of them stands in the right-hand column. A
// second kStyleGroup among them would split the set and allow two types at once. There is one list
// of covariates on the page, whichever type uses it.
inline constexpr ControlTemplate kPoissonOptionsControls[] = {
    {ControlKind::kRadioButton, kRadioCountStandard, "Standard", 7, 5, 70, 10, kStyleGroup},
    {ControlKind::kCheckBox, kCheckCountNormalHet, "Normal Heterogeneity", 80, 5, 90, 10},
    {ControlKind::kRadioButton, kRadioCountTruncation, "Truncation", 7, 20, 70, 10},
    {ControlKind::kDropList, kListCountTruncationSide, "Left\nRight", 80, 18, 40, 12},
    {ControlKind::kEdit, kEditCountTruncation, "", 124, 18, 46, 12},
    {ControlKind::kRadioButton, kRadioCountCensoring, "Censoring", 7, 35, 70, 10},
    {ControlKind::kDropList, kListCountCensoringSide, "Right\nLeft", 80, 33, 40, 12},
    {ControlKind::kEdit, kEditCountCensoring, "", 124, 33, 46, 12},
    {ControlKind::kRadioButton, kRadioCountSelection, "Sample selection model", 7, 50, 110, 10},
    {ControlKind::kCheckBox, kCheckCountMle, "Use ML estimator", 17, 62, 150, 10},
    {ControlKind::kCheckBox, kCheckCountIncidental, "Incidental truncation model", 17, 74, 150, 10},
    {ControlKind::kRadioButton, kRadioCountPanel, "Panel data:", 7, 90, 70, 10},
    {ControlKind::kPushButton, kButtonCountPanel, "Options...", 80, 88, 50, 14},
    {ControlKind::kRadioButton, kRadioCountZip, "ZIP model", 7, 107, 70, 10},
    {ControlKind::kText, kIdStatic, "Splitting distribution:", 17, 121, 78, 8},
    {ControlKind::kDropList, kListCountSplitting, "logistic\nnormal\ncloglog", 98, 119, 60, 12},
    {ControlKind::kCheckBox, kCheckCountEndogenousZero, "Endogenous Zero P", 17, 134, 82, 10},
    {ControlKind::kCheckBox, kCheckCountHurdle, "Hurdle model", 102, 134, 68, 10},
    {ControlKind::kCheckBox, kCheckCountCovariates, "Use covariates:", 17, 147, 82, 10},
    {ControlKind::kCheckBox, kCheckCountZipHet, "Heterogeneity", 102, 147, 68, 10},
    {ControlKind::kRadioButton, kRadioCountUnderreporting, "Underreporting model:", 178, 5, 100,
     10},
    {ControlKind::kDropList, kListCountUnderreportingHet,
     "Exogenous\nHeterogeneity/Exogenous\nHeterogeneity/Endogenous", 188, 17, 106, 12},
    {ControlKind::kDropList, kListCountUnderreportingLink, "normal\nlogit", 298, 17, 42, 12},
    {ControlKind::kGroupBox, kGroupCountCovariates, "Covariate variables:", 178, 33, 74, 105},
    {ControlKind::kListView, kListCountCovariates, "", 183, 44, 64, 89},
    {ControlKind::kPushButton, kButtonCountChoose, "<<", 256, 66, 20, 14},
    {ControlKind::kPushButton, kButtonCountRelease, ">>", 256, 86, 20, 14},
    {ControlKind::kListView, kListAvailable, "", 280, 37, 60, 101},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 178, 145, 78, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 262, 145, 78, 14},
};

// The Output page of POISSON and NEGBIN.
inline constexpr ControlTemplate kCountOutputControls[] = {
    {ControlKind::kGroupBox, kGroupCountOutput, "Marginal effects", 7, 2, 240, 52},
    {ControlKind::kCheckBox, kCheckCountMargin, "Display marginal effects", 13, 13, 120, 10},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 23, 26, 92, 10,
     kStyleDisabled},
    {ControlKind::kComboBox, kComboStratify, "", 118, 25, 80, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckCountLabelStrata, "Label strata:", 23, 40, 92, 10,
     kStyleDisabled},
    {ControlKind::kEdit, kEditCountStrataLabels, "", 118, 39, 122, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckCountProbabilities, "Keep probabilities as variable:", 7, 62,
     120, 10},
    {ControlKind::kEdit, kEditCountProbabilities, "", 130, 61, 60, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 7, 82, 90, 14},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 101, 82, 90, 14},
};

// The periods of a panel in the Panel Data dialogs.
#define TBK_COUNT_PERIODS(top)                                                      \
  {ControlKind::kRadioButton,                                                       \
   kRadioPanelFixedNumber,                                                          \
   "Fixed number:",                                                                 \
   7,                                                                               \
   (top),                                                                           \
   60,                                                                              \
   10,                                                                              \
   kStyleGroup},                                                                    \
      {ControlKind::kEdit, kEditPanelPeriods, "", 70, (top)-1, 40, 12},             \
      {ControlKind::kRadioButton,                                                   \
       kRadioPanelVaries,                                                           \
       "Varies, indicated by variable:",                                            \
       7,                                                                           \
       (top) + 14,                                                                  \
       112,                                                                         \
       10},                                                                         \
  {                                                                                 \
    ControlKind::kComboBox, kComboPanelPeriodVariable, "", 122, (top) + 13, 80, 12, \
        kStyleEditable | kStyleDisabled                                             \
  }

// Apart from the semiparametric box, the inputs from y = 76 down to the OK button start disabled,
// so that box is the way in to the support points, the covariates and the keep options.
// TBK_COUNT_PERIODS(42) puts its rows at 42 and 56, with the input boxes one unit higher to line
// up with their labels. kStyleGroup on OK ends the set of radio buttons that begins with the fixed
// number.
inline constexpr ControlTemplate kPoissonPanelControls[] = {
    {ControlKind::kText, kIdStatic, "Effects:", 7, 9, 50, 8},
    {ControlKind::kDropList, kListPanelEffects,
     "Fixed effects: Conditional MLE\nFixed effects: Unconditional MLE\nRandom effects", 60, 7, 140,
     12},
    {ControlKind::kText, kIdStatic, "Heterogeneity:", 7, 25, 50, 8},
    {ControlKind::kDropList, kListPanelHeterogeneity, "log-gamma\nlognormal", 60, 23, 80, 12,
     kStyleDisabled},
    TBK_COUNT_PERIODS(42),
    {ControlKind::kCheckBox, kCheckPanelSemiparametric, "Use semiparametric model", 7, 76, 120, 10},
    {ControlKind::kText, kIdStatic, "Support points:", 17, 90, 58, 8},
    {ControlKind::kEdit, kEditPanelSupportPoints, "", 78, 88, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckPanelLatentClass, "Latent class form of the model", 128, 90, 130,
     10, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupPanelCovariates, "Heterogeneity covariates:", 17, 104, 104, 70},
    {ControlKind::kListView, kListPanelCovariates, "", 22, 114, 94, 56, kStyleDisabled},
    {ControlKind::kPushButton, kButtonPanelChoose, "<<", 126, 122, 20, 14, kStyleDisabled},
    {ControlKind::kPushButton, kButtonPanelRelease, ">>", 126, 142, 20, 14, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 150, 108, 70, 66, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckPanelIntermittency, "Use intermittency model", 228, 108, 146, 10,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckPanelKeepProbabilities,
     "Keep conditional probs. as variable:", 228, 124, 146, 10, kStyleDisabled},
    {ControlKind::kEdit, kEditPanelProbabilities, "", 238, 136, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckPanelKeepGroup, "Keep predicted group as variable:", 228, 152,
     146, 10, kStyleDisabled},
    {ControlKind::kEdit, kEditPanelGroup, "", 238, 164, 60, 12, kStyleDisabled},
    {ControlKind::kText, kTextPanelLatentClass,
     "                        For the latent class form of this model, choose ONE as the only "
     "covariate.",
     7, 180, 330, 8},
    {ControlKind::kDefPushButton, kIdOk, "OK", 270, 194, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 324, 194, 50, 14, kStyleRejects},
};

// Takes the lists and the weight row unchanged from the macros. The form is a drop list where
// POISSON has radio buttons: row 0 is NegBin 1, row 1 Negbin 2, row 2 Negbin P and row 3 Negbin X.
// It stands at x = 232, clear of the available list, which ends at 141 + 84 = 225.
inline constexpr ControlTemplate kNegbinMainControls[] = {
    TBK_COUNT_MAIN_LISTS(kGroupCountIndependent, kButtonChoose, kButtonRelease, 34),
    TBK_COUNT_WEIGHT,
    {ControlKind::kText, kTextNegbinForm, "Negative Binomial Model Form", 232, 7, 108, 8},
    {ControlKind::kDropList, kListNegbinForm, "NegBin 1\nNegbin 2\nNegbin P\nNegbin X", 232, 17, 80,
     12},
};

// Six model types in one set, again with kStyleGroup on the first only. The alternatives have
// boxes for NegBin 1, P and X but none for Negbin 2, because that form is the one the first radio
// button names. The Main page's list offers all four forms, so the boxes and that list describe
// the same choice in two ways and must be kept in agreement by code.
inline constexpr ControlTemplate kNegbinOptionsControls[] = {
    {ControlKind::kRadioButton, kRadioCountStandard, "Standard Negbin 2", 7, 5, 90, 10,
     kStyleGroup},
    {ControlKind::kCheckBox, kCheckCountNormalHet, "Normal Heterogeneity", 100, 5, 92, 10},
    {ControlKind::kRadioButton, kRadioCountTruncation, "Truncation", 7, 20, 70, 10},
    {ControlKind::kDropList, kListCountTruncationSide, "Left\nRight", 80, 18, 40, 12},
    {ControlKind::kText, kTextNegbinTruncationValue, "value:", 126, 20, 24, 8},
    {ControlKind::kEdit, kEditCountTruncation, "", 152, 18, 40, 12},
    {ControlKind::kRadioButton, kRadioCountCensoring, "Censoring", 7, 35, 70, 10},
    {ControlKind::kDropList, kListCountCensoringSide, "Right\nLeft", 80, 33, 40, 12},
    {ControlKind::kText, kTextNegbinCensoringValue, "value:", 126, 35, 24, 8},
    {ControlKind::kEdit, kEditCountCensoring, "", 152, 33, 40, 12},
    {ControlKind::kRadioButton, kRadioNegbinDispersion, "Heterogeneous dispersion", 7, 50, 100, 10},
    {ControlKind::kText, kIdStatic, "paramater, ai=a*exp(d'zi)", 17, 61, 110, 8},
    {ControlKind::kText, kIdStatic, "(This model requires covariates.)", 17, 70, 130, 8},
    {ControlKind::kRadioButton, kRadioCountPanel, "Panel data:", 7, 86, 70, 10},
    {ControlKind::kPushButton, kButtonCountPanel, "Options...", 80, 84, 50, 14},
    {ControlKind::kRadioButton, kRadioCountZip, "ZIP model", 7, 103, 70, 10},
    {ControlKind::kText, kIdStatic, "Splitting distribution:", 17, 117, 78, 8},
    {ControlKind::kDropList, kListCountSplitting, "logistic\nnormal", 98, 115, 60, 12},
    {ControlKind::kCheckBox, kCheckCountCovariates, "Use covariates:", 17, 131, 76, 10},
    {ControlKind::kGroupBox, kGroupNegbinAlternatives, "", 7, 142, 180, 28},
    {ControlKind::kText, kIdStatic, "Alternative Negative ", 12, 151, 76, 8},
    {ControlKind::kText, kIdStatic, "Binomial Models", 12, 159, 76, 8},
    {ControlKind::kCheckBox, kCheckNegbin1, "NegBin 1", 84, 146, 48, 9},
    {ControlKind::kCheckBox, kCheckNegbinP, "NegBin P", 84, 157, 48, 9},
    {ControlKind::kCheckBox, kCheckNegbinX, "NegBin X", 134, 146, 48, 9},
    {ControlKind::kGroupBox, kGroupCountCovariates, "Covariate variables:", 196, 2, 80, 136},
    {ControlKind::kListView, kListCountCovariates, "", 200, 13, 72, 120},
    {ControlKind::kPushButton, kButtonCountChoose, "<<", 279, 50, 18, 14},
    {ControlKind::kPushButton, kButtonCountRelease, ">>", 279, 70, 18, 14},
    {ControlKind::kListView, kListAvailable, "", 300, 6, 40, 132},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 198, 145, 68, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 270, 145, 70, 14},
};

// The list of effects has the id of POISSON's but other rows: here row 0 is fixed and row 1
// random, while in kPoissonPanelControls rows 0 and 1 are both fixed effects and random is row 2.
// A row number saved by one dialog must not be read by the other's rule. TBK_COUNT_PERIODS(28)
// gives rows at 28 and 42, which leaves the heterogeneity list free at 58.
inline constexpr ControlTemplate kNegbinPanelControls[] = {
    {ControlKind::kText, kIdStatic, "Effects:", 7, 9, 50, 8},
    {ControlKind::kDropList, kListPanelEffects, "fixed effects\nrandom effects", 60, 7, 100, 12},
    TBK_COUNT_PERIODS(28),
    {ControlKind::kText, kIdStatic, "Heterogeneity:", 7, 60, 50, 8},
    {ControlKind::kDropList, kListPanelHeterogeneity, "log-gamma\nlognormal", 60, 58, 80, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 98, 80, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 152, 80, 50, 14, kStyleRejects},
};

// The censor variable of the SURVIVAL Main pages.
#define TBK_SURVIVAL_CENSOR                                                                   \
  {ControlKind::kCheckBox, kCheckSurvivalCensor, "Censor using variable:", 112, 8, 90, 10}, { \
    ControlKind::kComboBox, kComboSurvivalCensor, "", 112, 18, 90, 12,                        \
        kStyleEditable | kStyleDisabled                                                       \
  }

// The censor controls fill the space from x = 112 and y = 8 down to y = 30, above the available
// list, which begins at 34 + 4 = 38. A top below 26 would run that list into the censor variable's
// box, so the value 34 cannot be lowered freely.
inline constexpr ControlTemplate kSurvivalPMainControls[] = {
    TBK_COUNT_MAIN_LISTS(kGroupSurvivalIndependent, kButtonSurvivalChoose, kButtonSurvivalRelease,
                         34),
    TBK_SURVIVAL_CENSOR,
    TBK_COUNT_WEIGHT,
};

// The model list has nine rows, 0 for Weibull to 8 for Proportional Hazards, and code that maps a
// row to a model depends on their order. Its text is two literals joined by the compiler; the line
// feed that ends the first keeps Loglogistic and Inverse Gaussian on separate rows. The interval
// controls reuse the ids of the panel dialogs, but are written out because they sit inside a frame
// at x = 29 and 16 units apart, which TBK_COUNT_PERIODS cannot give.
inline constexpr ControlTemplate kSurvivalPModelControls[] = {
    {ControlKind::kText, kIdStatic, "Model type:", 7, 9, 44, 8},
    {ControlKind::kDropList, kListSurvivalModel,
     "Weibull\nExponential\nGompertz\nGeneralized Gamma\nGeneralized F\nLognormal\nLoglogistic\n"
     "Inverse Gaussian\nProportional Hazards",
     54, 7, 100, 12},
    {ControlKind::kCheckBox, kCheckSurvivalHeterogeneity, "Unobserved heterogeneity", 7, 26, 120,
     10},
    {ControlKind::kCheckBox, kCheckSurvivalTheta, "Specify theta:", 7, 41, 62, 10},
    {ControlKind::kEdit, kEditSurvivalTheta, "", 72, 40, 44, 12},
    {ControlKind::kCheckBox, kCheckSurvivalFixTheta, "Treat theta as fixed", 122, 41, 90, 10},
    {ControlKind::kText, kIdStatic, "Fixed value:", 7, 58, 50, 8},
    {ControlKind::kCheckBox, kCheckSurvivalM1, "M1:", 60, 57, 26, 10},
    {ControlKind::kEdit, kEditSurvivalM1, "", 88, 56, 40, 12},
    {ControlKind::kCheckBox, kCheckSurvivalM2, "M2:", 136, 57, 26, 10},
    {ControlKind::kEdit, kEditSurvivalM2, "", 164, 56, 40, 12},
    {ControlKind::kGroupBox, kGroupSurvivalDataTypes, "Data Types", 7, 74, 331, 96},
    {ControlKind::kCheckBox, kCheckSurvivalTruncate, "Truncate", 13, 88, 50, 10},
    {ControlKind::kDropList, kListSurvivalLimitSide, "Below\nAbove", 66, 86, 50, 12},
    {ControlKind::kText, kIdStatic, "limit point:", 122, 88, 44, 8},
    {ControlKind::kEdit, kEditSurvivalLimit, "", 168, 86, 50, 12},
    {ControlKind::kCheckBox, kCheckSurvivalTimeVarying, "Time varying covariates:", 13, 106, 110,
     10},
    {ControlKind::kGroupBox, kGroupSurvivalIntervals, "Number of intervals:", 23, 118, 220, 46},
    {ControlKind::kRadioButton, kRadioPanelFixedNumber, "Fixed number:", 29, 130, 60, 10,
     kStyleGroup},
    {ControlKind::kEdit, kEditPanelPeriods, "", 92, 129, 40, 12},
    {ControlKind::kRadioButton, kRadioPanelVaries, "Varies, indicated by variable:", 29, 146, 112,
     10},
    {ControlKind::kComboBox, kComboPanelPeriodVariable, "", 144, 145, 80, 12,
     kStyleEditable | kStyleDisabled},
};

// One available list, at x = 110, serves both the split population on its left and the scale
// heterogeneity on its right, so each choose button must name its own target list. Of the two
// kStyleGroup marks, the first opens the pair of data fill buttons and the one on the plot box
// closes it. The two name fields start disabled while their check boxes do not.
inline constexpr ControlTemplate kSurvivalPOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupSurvivalOutput, "Output", 7, 2, 200, 92},
    {ControlKind::kCheckBox, kCheckSurvivalList, "Display hazard and survival for individuals", 13,
     13, 186, 10},
    {ControlKind::kCheckBox, kCheckSurvivalKeepIntegrated,
     "Keep integrated hazard as variable:", 13, 27, 140, 10},
    {ControlKind::kEdit, kEditSurvivalIntegrated, "", 156, 26, 46, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSurvivalKeepHazard, "Keep hazard function as variable:", 13, 42,
     140, 10},
    {ControlKind::kEdit, kEditSurvivalHazard, "", 156, 41, 46, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 13, 58, 36, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 52, 57, 66, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 122, 57, 76, 10},
    {ControlKind::kCheckBox, kCheckSurvivalPlot, "Plot hazard and survival functions", 13, 74, 186,
     10, kStyleGroup},
    {ControlKind::kGroupBox, kGroupSurvivalExtended, "Extended models", 7, 96, 331, 74},
    {ControlKind::kGroupBox, kGroupSurvivalSplit, "Split population:", 13, 106, 70, 60},
    {ControlKind::kListView, kListSurvivalSplit, "", 17, 116, 62, 46},
    {ControlKind::kPushButton, kButtonSurvivalSplitChoose, "<<", 86, 118, 20, 14},
    {ControlKind::kPushButton, kButtonSurvivalSplitRelease, ">>", 86, 138, 20, 14},
    {ControlKind::kGroupBox, kGroupSurvivalScale, "Scale heterogeneity:", 184, 106, 70, 60},
    {ControlKind::kListView, kListSurvivalScale, "", 188, 116, 62, 46},
    {ControlKind::kPushButton, kButtonSurvivalScaleChoose, "<<", 258, 118, 20, 14},
    {ControlKind::kPushButton, kButtonSurvivalScaleRelease, ">>", 258, 138, 20, 14},
    {ControlKind::kListView, kListAvailable, "", 110, 108, 70, 58},
    {ControlKind::kCheckBox, kCheckSurvivalLogit, "Logit instead of normal model", 212, 14, 126,
     10},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 240, 30, 98, 14},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 240, 48, 98, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 240, 66, 98, 14},
};

// Has no weight row: the time dependent covariate takes its place at y = 131, so adding
// TBK_COUNT_WEIGHT here would put two sets of controls on top of each other. Stratification
// follows at 149. The covariate's edit box and the stratifying variable's box start disabled, and
// their check boxes do not.
inline constexpr ControlTemplate kSurvivalSMainControls[] = {
    TBK_COUNT_MAIN_LISTS(kGroupSurvivalIndependent, kButtonSurvivalChoose, kButtonSurvivalRelease,
                         34),
    TBK_SURVIVAL_CENSOR,
    {ControlKind::kCheckBox, kCheckSurvivalTvc, "Define time dependent covariate:", 7, 131, 130,
     10},
    {ControlKind::kEdit, kEditSurvivalTvc, "", 140, 130, 120, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 7, 149, 92, 10},
    {ControlKind::kComboBox, kComboStratify, "", 102, 148, 80, 12, kStyleEditable | kStyleDisabled},
};

// The only form with a survival rate to keep, in 1522 and 1523. Its integrated hazard goes to
// kEditSurvivalIntegrated, as in the parametric form, so the two can share the code that reads it.
// The frame ends at 2 + 62 = 64, and the three buttons follow in one row at 72.
inline constexpr ControlTemplate kSurvivalSOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupSurvivalOutput, "Output", 7, 2, 220, 62},
    {ControlKind::kCheckBox, kCheckSurvivalPlot, "Plot hazard and survival functions", 13, 13, 186,
     10},
    {ControlKind::kCheckBox, kCheckSurvivalKeepIntegrated,
     "Keep integrated hazard as variable:", 13, 28, 130, 10},
    {ControlKind::kEdit, kEditSurvivalIntegrated, "", 146, 27, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSurvivalKeepRate, "Keep survival rate as variable:", 13, 44, 130,
     10},
    {ControlKind::kEdit, kEditSurvivalRate, "", 146, 43, 60, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 7, 72, 90, 14},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 101, 72, 90, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 195, 72, 90, 14},
};

// The dependent variable is written out here and not taken from TBK_COUNT_MAIN_LISTS, because the
// macro would bring the lists of independent variables with it, and this form has none. Code
// shared by the Main pages must therefore not assume that kListChosen and kListAvailable exist.
inline constexpr ControlTemplate kSurvivalNMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    TBK_SURVIVAL_CENSOR,
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 7, 40, 92, 10},
    {ControlKind::kComboBox, kComboStratify, "", 7, 51, 90, 12, kStyleEditable | kStyleDisabled},
};

// Has no buttons for estimates, optimization or tests, unlike the Options pages of the other two
// forms, so shared code must not count on them. Each of the three name or number fields starts
// disabled beside a check box that does not. Keeping the duration times has no field for a name.
inline constexpr ControlTemplate kSurvivalNOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupSurvivalOutput, "Output", 7, 2, 230, 100},
    {ControlKind::kCheckBox, kCheckSurvivalList, "Display hazard and survival for individuals", 13,
     13, 186, 10},
    {ControlKind::kCheckBox, kCheckSurvivalPlot, "Plot hazard and survival functions", 13, 26, 186,
     10},
    {ControlKind::kCheckBox, kCheckSurvivalIntervals, "Set number of table intervals:", 13, 40, 130,
     10},
    {ControlKind::kEdit, kEditSurvivalIntervals, "", 146, 39, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSurvivalKeepIntegrated,
     "Keep integrated hazard as variable:", 13, 55, 130, 10},
    {ControlKind::kEdit, kEditSurvivalNIntegrated, "", 146, 54, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSurvivalKeepHazard, "Keep hazard function as variable:", 13, 70,
     130, 10},
    {ControlKind::kEdit, kEditSurvivalHazard, "", 146, 69, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSurvivalDurations, "Keep duration times", 13, 85, 130, 10},
};

#undef TBK_COUNT_MAIN_LISTS
#undef TBK_COUNT_WEIGHT
#undef TBK_COUNT_PERIODS
#undef TBK_SURVIVAL_CENSOR

// Has to come after the control arrays it names. Titles repeat, with Main five times, so a
// template is found by its number only. The builder pages share one size, while the two panel
// dialogs fit their contents with a margin of 7: POISSON's Cancel button ends at 324 + 50 = 374
// and 194 + 14 = 208, which gives 381 by 215, and NEGBIN's ends at 202 and 94, which gives 209 by
// 101. Moving the last button means changing the size here too.
inline constexpr DialogTemplate kCountDurationDialogTemplates[] = {
    {kDialogPoissonMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kPoissonMainControls},
    {kDialogPoissonOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kPoissonOptionsControls},
    {kDialogPoissonOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kCountOutputControls},
    {kDialogPoissonPanel, "Panel Data", 381, 215, kPoissonPanelControls},
    {kDialogNegbinMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kNegbinMainControls},
    {kDialogNegbinOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kNegbinOptionsControls},
    {kDialogNegbinOutput, "Output", kBuilderPageWidth, kBuilderPageHeight, kCountOutputControls},
    {kDialogNegbinPanel, "Panel Data", 209, 101, kNegbinPanelControls},
    {kDialogSurvivalPMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSurvivalPMainControls},
    {kDialogSurvivalPModel, "Model", kBuilderPageWidth, kBuilderPageHeight,
     kSurvivalPModelControls},
    {kDialogSurvivalPOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kSurvivalPOptionsControls},
    {kDialogSurvivalSMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSurvivalSMainControls},
    {kDialogSurvivalSOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kSurvivalSOptionsControls},
    {kDialogSurvivalNMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSurvivalNMainControls},
    {kDialogSurvivalNOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kSurvivalNOptionsControls},
};

}  // namespace tbk::res
