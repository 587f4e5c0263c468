// The command builder's pages of the linear models and the time series: 2SLS (Main, Options,
// Output and its Autocorrelation dialog), 3SLS and SURE (Main with the equations, Options), HREG
// and TSCS (Main, Options), IDENTIFY/SPECTRAL (one page) and ARMAX (Main, Options). The ids
// shared by every builder page (1084, 1086, 1202, the weight ...) are in
// res/command_builder_dialogs.h.
//
// The identifiers come first and need nothing else; the templates need the control types of
// res/dialog_templates.h, which includes this file again after those types.
#ifndef TBK_RES_LINEAR_MODEL_IDS
#define TBK_RES_LINEAR_MODEL_IDS

namespace tbk::res {

// 2SLS.
inline constexpr int kDialog2slsMain = 586;
// These constants stand before the include of res/dialog_templates.h and use no type from it, so
// they are defined whichever of the two headers is included first. A constant that needs
// ControlTemplate belongs in the second guarded part.
inline constexpr int kDialog2slsOptions = 623;
inline constexpr int kDialog2slsOutput = 668;
inline constexpr int kDialog2slsAutocorrelation = 650;
// Used on the Main pages of 2SLS and 3SLS, where a second list has copy buttons too. SURE, HREG,
// TSCS and ARMAX use kButtonChoose and kButtonRelease instead, so handling tied to 1234 and 1235
// doesn't cover those pages.
inline constexpr int kButtonCopyChosen = 1234;    // "<<" copies into 1086
inline constexpr int kButtonDeleteChosen = 1235;  // ">>" deletes from 1086
inline constexpr int kListInstruments = 1233;
// The instruments' list is 1233 and its buttons are 1236 and 1237; the numbers in between belong
// to the buttons of list 1086. 2SLS and 3SLS share all of them.
inline constexpr int kButtonCopyInstruments = 1236;
inline constexpr int kButtonDeleteInstruments = 1237;
inline constexpr int kCheck2slsMainDfc = 1131;
// The same number as kCheck2slsMainDfc above: 1131 is the degrees of freedom correction on Main
// and the robust covariance on Options, and on IDENTIFY's page it is the Burg method. Look it up
// within its own page; state kept by control id alone would mix the three.
inline constexpr int kCheck2slsRobust = 1131;  // Options
// Options has its own box for the degrees of freedom correction. It needs a number other than
// Main's 1131, since that one is the robust box on this page.
inline constexpr int kCheck2slsOptionsDfc = 1426;
// This box is in the Autocorrelation dialog 650, not on the Options page, although its name
// follows the Options ids.
inline constexpr int kCheck2slsHatanaka = 1435;

// 3SLS and SURE: the equations on Main, the estimation on Options.
inline constexpr int kDialog3slsMain = 587;
inline constexpr int kDialog3slsOptions = 621;
inline constexpr int kDialogSureMain = 585;
inline constexpr int kDialogSureOptions = 639;
// The list and its three buttons, 1322 to 1325, are laid out by TBK_EQUATIONS on both 3SLS's and
// SURE's Main pages. Code that adds, removes or edits an equation can therefore use the same ids
// for either command.
inline constexpr int kListEquations = 1322;
inline constexpr int kButtonAddEquation = 1323;
inline constexpr int kButtonRemoveEquation = 1324;
inline constexpr int kButtonEditEquation = 1325;
// SURE's dependent variables need a list of their own because SURE's Options page uses kListChosen
// (1086) for the independent ones. On 3SLS's Main page 1086 holds the dependent variables instead,
// so the meaning of 1086 changes with the command.
inline constexpr int kListSureDependent = 1395;
// 1231 is also among the ids of the weight variable on Main. The two never share a page: 3SLS and
// SURE have the weight on Main and the matrix on Options. The combos differ, and the matrix's is
// 1321.
inline constexpr int kCheckWeightMatrix = 1231;  // Options: ";Sigma="
inline constexpr int kComboWeightMatrix = 1321;
inline constexpr int kCheckDisplaySigma = 1320;
// Position 0 is GLS and 1 is MLE. SELECTION's estimator list has the same number with Heckman at
// position 0.
inline constexpr int kListSureEstimator = 1299;  // GLS, MLE
inline constexpr int kEditSureLabels = 1313;
inline constexpr int kEditSurePattern = 1421;
inline constexpr int kCheckSureAutocorrelation = 1396;
// Starts disabled beside an unticked box 1396; position 0 is rho and position 1 is rhoj.
inline constexpr int kListSureAutocorrelation = 1397;  // rho, rhoj

// HREG and TSCS.
inline constexpr int kDialogHregMain = 584;
inline constexpr int kDialogHregOptions = 628;
inline constexpr int kDialogTscsMain = 573;
inline constexpr int kDialogTscsOptions = 634;
// The variance function takes the three ids of the second equation in
// res/frontier_selection_dialogs.h: list 1277, copy 1280 and delete 1281. HREG's first list is
// kListChosen, not that header's 1276, so the two layouts agree only in the second list.
inline constexpr int kListVarianceFunction = 1277;
inline constexpr int kButtonCopyVarianceFunction = 1280;
inline constexpr int kButtonDeleteVarianceFunction = 1281;
// An edit here, but 1253 is a check box, kCheckArmaxForecast, on ARMAX's Options page. Code that
// finds a control by number must know the page before it treats it as an edit. The caption beside
// this edit asks for the number of observations in a unit.
inline constexpr int kEditTscsPeriods = 1253;
// Shares 1396 with SURE's autocorrelation box. SURE's box has the rho list 1397 beside it; TSCS
// chooses the form of autocorrelation in 1193.
inline constexpr int kCheckTscsAr1 = 1396;
inline constexpr int kCheckTscsMle = 1424;
inline constexpr int kCheckTscsRobust = 1423;
// The two radio buttons exclude each other through the group that starts at this one in
// kTscsOptionsControls, so it must stay directly before kRadioTscsSpecificModel there.
inline constexpr int kRadioTscsAllModels = 1328;
inline constexpr int kRadioTscsSpecificModel = 1329;
// Three covariance forms, which together with the three autocorrelation forms of 1193 make nine
// possible specific models. Position 0 is the plainest in both lists: no correlation or
// heteroscedasticity, and no autocorrelation.
inline constexpr int kListTscsCovariance = 1192;
inline constexpr int kListTscsAutocorrelation = 1193;
inline constexpr int kCheckTscsLabels = 1326;
inline constexpr int kEditTscsLabels = 1327;

// IDENTIFY/SPECTRAL.
inline constexpr int kDialogIdentifyMain = 565;
// This page has its own variable combo in place of kComboDependent, so code that reads the
// dependent variable of the other Main pages doesn't find it here.
inline constexpr int kComboIdentifyVariable = 1206;
inline constexpr int kEditIdentifyLags = 1207;
inline constexpr int kCheckIdentifyBurg = 1131;
inline constexpr int kCheckSpectralTruncate = 1194;
// Tukey and Parzen are check boxes and not radio buttons, so both can be left clear, and the
// page's text then names Bartlett as the window. The control kind doesn't make one box clear the
// other.
inline constexpr int kCheckSpectralTukey = 1133;
inline constexpr int kCheckSpectralParzen = 1134;
inline constexpr int kCheckSpectral = 1190;

// ARMAX.
inline constexpr int kDialogArmaxMain = 588;
inline constexpr int kDialogArmaxOptions = 614;
// The three orders are edits that start at "0". Typed text can be anything, so the template gives
// no assurance that a number comes back.
inline constexpr int kEditArmaxP = 1228;
inline constexpr int kEditArmaxD = 1229;
inline constexpr int kEditArmaxQ = 1230;
inline constexpr int kCheckArmaxForecast = 1253;
inline constexpr int kEditArmaxForecast = 1254;
// ARMAX has constants of its own for the iterations and the restrictions, where 3SLS, SURE and
// HREG use kCheckIterationsLimit and kCheckRestrictions. A change made to the shared pair doesn't
// carry over to this page.
inline constexpr int kCheckArmaxIterations = 1251;
inline constexpr int kEditArmaxIterations = 1255;
inline constexpr int kCheckArmaxRestrictions = 1252;
inline constexpr int kEditArmaxRestrictions = 1256;
inline constexpr int kCheckArmaxPlot = 1248;

// The frames around groups of controls on these pages.
inline constexpr int kGroupLinearIndependent = 1930;
// The frame ids are shared between commands and are unique only within a page: 1931 frames the
// instruments of both 2SLS and 3SLS, and 1934 is the Model frame of five Options pages. The
// caption comes from the template, so one id can have differing text.
inline constexpr int kGroupLinearInstruments = 1931;
inline constexpr int kGroupLinearDependent = 1932;
inline constexpr int kGroupLinearEquations = 1933;
inline constexpr int kGroupLinearModel = 1934;
inline constexpr int kGroupLinearOutput = 1935;
inline constexpr int kGroupLinearVarianceFunction = 1936;
inline constexpr int kGroupIdentifyLags = 1937;
inline constexpr int kGroupSpectralWindow = 1938;
inline constexpr int kGroupArmaxSpecification = 1939;
inline constexpr int kGroupArmaxPredictions = 1940;

}  // namespace tbk::res

#endif  // TBK_RES_LINEAR_MODEL_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_LINEAR_MODEL_TEMPLATES
#define TBK_RES_LINEAR_MODEL_TEMPLATES

// The ids these templates share with the other builder pages.
#include "res/command_builder_dialogs.h"

namespace tbk::res {

// Two lists a page fills by copying names from the available list (1084) in the middle: first
// at the top left, second below it, each with its "<<" (copy) and ">>" (delete) buttons.
#define TBK_TWO_COPIED_LISTS(group1, title1, list1, copy1, delete1, group2, title2, list2, copy2, \
                             delete2)                                                             \
  {ControlKind::kGroupBox, group1, title1, 7, 7, 100, 72},                                        \
      {ControlKind::kListView, list1, "", 13, 18, 88, 56},                                        \
      {ControlKind::kPushButton, copy1, "<<", 112, 26, 24, 14},                                   \
      {ControlKind::kPushButton, delete1, ">>", 112, 44, 24, 14},                                 \
      {ControlKind::kGroupBox, group2, title2, 7, 82, 100, 72},                                   \
      {ControlKind::kListView, list2, "", 13, 93, 88, 56},                                        \
      {ControlKind::kPushButton, copy2, "<<", 112, 101, 24, 14}, {                                \
    ControlKind::kPushButton, delete2, ">>", 112, 119, 24, 14                                     \
  }

// These arrays compile in one pass whatever the order of inclusion. If this header comes first,
// the ids are defined, res/dialog_templates.h is read, and its nested include of this header
// defines the arrays; back in the outer pass the guard is already set and they are skipped. On the
// page, the copied lists fill x 7 to 136 and the available names start at 141. The weight stands
// at the right from x 240, because the foot at y 158, where other pages have it, holds the
// correction box.
inline constexpr ControlTemplate k2slsMainControls[] = {
    TBK_TWO_COPIED_LISTS(kGroupLinearIndependent, "Independent Variables:", kListChosen,
                         kButtonCopyChosen, kButtonDeleteChosen, kGroupLinearInstruments,
                         "Instrumental Variables:", kListInstruments, kButtonCopyInstruments,
                         kButtonDeleteInstruments),
    {ControlKind::kText, kIdStatic, "Dependent variable:", 141, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 141, 17, 90, 12, kStyleEditable},
    {ControlKind::kListView, kListAvailable, "", 141, 34, 90, 120},
    {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 240, 36, 100, 10},
    {ControlKind::kComboBox, kComboWeight, "", 240, 48, 96, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 240, 64, 60, 10, kStyleDisabled},
    {ControlKind::kCheckBox, kCheck2slsMainDfc,
     "Make degrees of freedom correction in residual variance", 7, 158, 300, 10},
};

// The restrictions edit, the robust kind and the number of periods start disabled, each beside a
// box that is still unticked. The order of the kinds is fixed by the text: position 0 is
// heteroscedasticity and 1 is autocorrelation.
inline constexpr ControlTemplate k2slsOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 7, 8, 130,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 140, 7, 198, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheck2slsRobust, "Use robust covariance matrix for:", 7, 24, 130, 10},
    {ControlKind::kDropList, kListRobustKind, "heteroscedasticity\nautocorrelation", 140, 22, 92,
     12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Number of periods:", 238, 24, 64, 8},
    {ControlKind::kEdit, kEditRobustPeriods, "0", 304, 22, 34, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheck2slsOptionsDfc,
     "Degrees of freedom correction in residual variance", 7, 40, 220, 10},
    {ControlKind::kPushButton, kButtonAutocorrelation, "Autocorrelation...", 7, 56, 70, 14},
};

// A dialog with its own OK and Cancel, where the other arrays here lay out pages without them. Its
// size in the table, 251 by 165, leaves a margin of 7: the widest row ends at x 244 (7 + 237) and
// the buttons at y 158 (144 + 14). Widen one and the table's size must follow. Nothing starts
// disabled, not even the grid bounds, which belong to the method at position 2, "Grid search".
// kStyleRejects sets Cancel apart from OK, so it must stay on that button.
inline constexpr ControlTemplate k2slsAutocorrelationControls[] = {
    {ControlKind::kCheckBox, kCheckCorrection, "Correct for autocorrelation using:", 7, 8, 130, 10},
    {ControlKind::kDropList, kListCorrectionMethod,
     "Prais and Winsten algorithm\nCochrane-Orcutt algorithm\nGrid search\nMLE", 140, 6, 104, 12},
    {ControlKind::kCheckBox, kCheckIterationsLimit, "Maximum iterations:", 7, 25, 90, 10},
    {ControlKind::kEdit, kEditIterationsLimit, "0", 100, 24, 40, 12},
    {ControlKind::kGroupBox, kGroupGridSearch, "Grid search", 7, 42, 237, 48},
    {ControlKind::kText, kIdStatic, "Lower bound:", 14, 56, 48, 8},
    {ControlKind::kEdit, kEditGridLower, "0", 64, 54, 40, 12},
    {ControlKind::kText, kIdStatic, "Upper bound:", 116, 56, 48, 8},
    {ControlKind::kEdit, kEditGridUpper, "0", 166, 54, 40, 12},
    {ControlKind::kText, kIdStatic, "Step size:", 14, 72, 48, 8},
    {ControlKind::kEdit, kEditGridStep, "0", 64, 70, 40, 12},
    {ControlKind::kCheckBox, kCheckDifferences, "Use differences in data. Coefficient vector:", 7,
     97, 180, 10},
    {ControlKind::kEdit, kEditDifferences, "", 7, 109, 237, 12},
    {ControlKind::kCheckBox, kCheck2slsHatanaka, "Use Hatanaka estimator", 7, 127, 180, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 140, 144, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 194, 144, 50, 14, kStyleRejects},
};

// The equations of a system: the list and its three buttons, at the right of a page.
#define TBK_EQUATIONS                                                                      \
  {ControlKind::kGroupBox, kGroupLinearEquations, "Equations:", 236, 7, 104, 147},         \
      {ControlKind::kListView, kListEquations, "", 242, 18, 92, 98},                       \
      {ControlKind::kPushButton, kButtonAddEquation, "Add Eqn...", 242, 120, 44, 14},      \
      {ControlKind::kPushButton, kButtonRemoveEquation, "Remove Eqn", 242, 137, 44, 14}, { \
    ControlKind::kPushButton, kButtonEditEquation, "Edit Eqn...", 290, 120, 44, 14         \
  }

// The weight at the foot of a page.
#define TBK_WEIGHT_ROW                                                                              \
  {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 158, 90, 10},                 \
      {ControlKind::kComboBox, kComboWeight, "", 98, 157, 76, 12, kStyleEditable | kStyleDisabled}, \
  {                                                                                                 \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 158, 48, 10, kStyleDisabled         \
  }

// The first list is kListChosen, but here it is filled with dependent variables; the independent
// ones are not chosen on this page outside the equations. The three columns just fit: lists and
// buttons to x 136, available names from 141 to 231, equations from 236 to 340. The weight row at
// y 157 clears the frames, which end at 154.
inline constexpr ControlTemplate k3slsMainControls[] = {
    TBK_TWO_COPIED_LISTS(kGroupLinearDependent, "Dependent Variables:", kListChosen,
                         kButtonCopyChosen, kButtonDeleteChosen, kGroupLinearInstruments,
                         "Instrumental Variables:", kListInstruments, kButtonCopyInstruments,
                         kButtonDeleteInstruments),
    {ControlKind::kListView, kListAvailable, "", 141, 7, 90, 147},
    TBK_WEIGHT_ROW,
    TBK_EQUATIONS,
};

// Each edit or combo starts disabled next to the box that governs it. A box is 10 high and an edit
// 12, so the edit is set one unit higher to line up their middles: the iterations box at 17 and
// its edit at 16 both centre on 22. Keep that offset when adding a row.
inline constexpr ControlTemplate k3slsOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLinearModel, "Model", 7, 4, 334, 64},
    {ControlKind::kCheckBox, kCheckIterationsLimit, "Maximum iterations:", 14, 17, 96, 10},
    {ControlKind::kEdit, kEditIterationsLimit, "0", 112, 16, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckWeightMatrix, "Weight using matrix:", 14, 33, 96, 10},
    {ControlKind::kComboBox, kComboWeightMatrix, "", 112, 31, 80, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 14, 49, 128,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 144, 48, 190, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupLinearOutput, "Output", 7, 72, 334, 54},
    {ControlKind::kCheckBox, kCheckDisplaySigma, "Display SIGMA", 14, 84, 120, 10},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 14, 97, 120, 10},
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 14, 110, 128, 10},
    {ControlKind::kEdit, kEditTableName, "", 144, 109, 60, 12, kStyleDisabled},
};

// With no instruments to copy, one frame takes the height that two have on 3SLS, from y 7 to 154.
// kButtonChoose fills kListSureDependent here, while on SURE's Options page the same button id
// fills kListChosen, so its target depends on the page.
inline constexpr ControlTemplate kSureMainControls[] = {
    {ControlKind::kGroupBox, kGroupLinearDependent, "Dependent variables:", 7, 7, 100, 147},
    {ControlKind::kListView, kListSureDependent, "", 13, 18, 88, 131},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 7, 90, 147},
    TBK_WEIGHT_ROW,
    TBK_EQUATIONS,
};

// The Model frame has two columns: the independent variables, names and pattern on x 14 to 202,
// the switches and their fields from 208. The page repeats the available list 1084 that Main also
// shows, so the two are separate controls with one id, and filling one doesn't fill the other. The
// lists are short, 40 and 52 units, because the Output frame has to start at y 124.
inline constexpr ControlTemplate kSureOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLinearModel, "Model", 7, 4, 334, 118},
    {ControlKind::kText, kIdStatic, "Estimator:", 14, 17, 38, 8},
    {ControlKind::kDropList, kListSureEstimator, "GLS\nMLE", 54, 15, 50, 12},
    {ControlKind::kGroupBox, kGroupLinearIndependent, "Independent variables:", 14, 32, 96, 56},
    {ControlKind::kListView, kListChosen, "", 20, 43, 84, 40},
    {ControlKind::kPushButton, kButtonChoose, "<<", 114, 46, 20, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 114, 64, 20, 14},
    {ControlKind::kListView, kListAvailable, "", 138, 36, 64, 52},
    {ControlKind::kText, kIdStatic, "Parameter names:", 14, 94, 66, 8},
    {ControlKind::kEdit, kEditSureLabels, "", 82, 92, 120, 12},
    {ControlKind::kText, kIdStatic, "Pattern matrix:", 14, 108, 66, 8},
    {ControlKind::kEdit, kEditSurePattern, "", 82, 106, 120, 12},
    {ControlKind::kCheckBox, kCheckIterationsLimit, "Maximum iterations:", 208, 17, 84, 10},
    {ControlKind::kEdit, kEditIterationsLimit, "0", 294, 16, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSureAutocorrelation, "Use autocorrelation model:", 208, 33, 120,
     10},
    {ControlKind::kDropList, kListSureAutocorrelation, "rho\nrhoj", 220, 45, 50, 12,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckWeightMatrix, "Use weighting matrix:", 208, 63, 120, 10},
    {ControlKind::kComboBox, kComboWeightMatrix, "", 220, 75, 60, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 208, 93, 128,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 208, 105, 126, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupLinearOutput, "Output", 7, 124, 334, 44},
    {ControlKind::kCheckBox, kCheckDisplaySigma, "Display SIGMA", 14, 136, 80, 10},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 100, 136, 110, 10},
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 14, 151, 128, 10},
    {ControlKind::kEdit, kEditTableName, "", 144, 150, 60, 12, kStyleDisabled},
};

// Laid out by the macro of 2SLS, but the first list has the shared choose and release buttons, not
// 1234 and 1235. Passing the ids in as arguments is what lets one layout serve both. There is no
// weight row on this page; the second list takes the variance function's variables.
inline constexpr ControlTemplate kHregMainControls[] = {
    TBK_TWO_COPIED_LISTS(kGroupLinearIndependent, "Independent variables:", kListChosen,
                         kButtonChoose, kButtonRelease, kGroupLinearVarianceFunction,
                         "Variance function variables:", kListVarianceFunction,
                         kButtonCopyVarianceFunction, kButtonDeleteVarianceFunction),
    {ControlKind::kText, kIdStatic, "Dependent variable:", 141, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 141, 17, 90, 12, kStyleEditable},
    {ControlKind::kListView, kListAvailable, "", 141, 34, 90, 120},
};

// The two buttons share one row in the Output frame: Fitted Values ends at x 84 (14 + 70) and
// Model Estimates starts at 90. Both end at y 78, inside the frame's bottom at 84.
inline constexpr ControlTemplate kHregOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLinearModel, "Model", 7, 4, 334, 44},
    {ControlKind::kCheckBox, kCheckIterationsLimit, "Maximum iterations:", 14, 17, 96, 10},
    {ControlKind::kEdit, kEditIterationsLimit, "0", 112, 16, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 14, 32, 128,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 144, 31, 190, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupLinearOutput, "Output", 7, 52, 334, 32},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 14, 64, 70, 14},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 90, 64, 70, 14},
};

// The list's frame stops at y 124, not at 154 as on ARMAX's page, to make room for the number of
// observations at 131 to 143 and the weight row from 157. The available list is matched to it and
// ends at 124 too (38 + 86). Lengthening either would cover the row below.
inline constexpr ControlTemplate kTscsMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupLinearIndependent, "Independent variables:", 7, 34, 100, 90},
    {ControlKind::kListView, kListChosen, "", 13, 45, 88, 74},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 38, 84, 86},
    {ControlKind::kText, kIdStatic, "Num. of observations in unit:", 7, 133, 104, 8},
    {ControlKind::kEdit, kEditTscsPeriods, "0", 112, 131, 34, 12},
    TBK_WEIGHT_ROW,
};

// The two drop lists describe a single model, so they start disabled and are of use once "Specific
// model:" is chosen over "All models". kStyleGroup on "All models" opens the radio group, and no
// later control on the page has that style. The Model frame reaches y 134 and the restrictions
// edit ends at 130, so another row would mean moving the Output frame, which starts at 138 and
// ends at 168.
inline constexpr ControlTemplate kTscsOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLinearModel, "Model", 7, 4, 334, 130},
    {ControlKind::kCheckBox, kCheckTscsAr1, "Use autocorrelation model", 14, 16, 200, 10},
    {ControlKind::kCheckBox, kCheckTscsMle, "Use ML estimation", 14, 28, 200, 10},
    {ControlKind::kCheckBox, kCheckTscsRobust, "Use panel corrected standard errors estimator", 14,
     40, 200, 10},
    {ControlKind::kText, kIdStatic, "Estimate:", 14, 56, 40, 8},
    {ControlKind::kRadioButton, kRadioTscsAllModels, "All models", 56, 55, 60, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioTscsSpecificModel, "Specific model:", 120, 55, 80, 10},
    {ControlKind::kText, kIdStatic, "Disturbance Covariance:", 14, 72, 90, 8},
    {ControlKind::kDropList, kListTscsCovariance,
     "No correlation or heteroscedasticity\nGroupwise heteroscedasticity\nCross group correlation "
     "and groupwise",
     106, 70, 160, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Autocorrelation:", 14, 88, 90, 8},
    {ControlKind::kDropList, kListTscsAutocorrelation,
     "No autocorrelation\nAutocorrelation, coefficient same for all groups\nAutocorrelation, group "
     "specific coefficient",
     106, 86, 160, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckTscsLabels, "Label groups:", 14, 104, 88, 10},
    {ControlKind::kEdit, kEditTscsLabels, "", 106, 103, 228, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 14, 119, 128,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 144, 118, 190, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupLinearOutput, "Output", 7, 138, 334, 30},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 14, 151, 120, 10},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 200, 149, 70, 14},
};

// One page serves two commands, and the captions "IDENTIFY" and "SPECTRAL" at x 264 mark which
// frame belongs to which; the frames end at 257. The table lists this page without an Options
// page, so every setting is here. Nothing starts disabled, and both halves can be filled in at
// once.
inline constexpr ControlTemplate kIdentifyMainControls[] = {
    {ControlKind::kText, kIdStatic, "Variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboIdentifyVariable, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupIdentifyLags, "Autocorrelations and Partial Autocorrelations", 7,
     36, 250, 44},
    {ControlKind::kText, kIdStatic, "Number of lags:", 14, 50, 60, 8},
    {ControlKind::kEdit, kEditIdentifyLags, "0", 76, 48, 30, 12},
    {ControlKind::kCheckBox, kCheckIdentifyBurg, "Use Burg method for partial autocorrelations", 14,
     64, 200, 10},
    {ControlKind::kText, kIdStatic, "IDENTIFY", 264, 40, 60, 8},
    {ControlKind::kGroupBox, kGroupSpectralWindow, "Spectral Density Estimator", 7, 86, 250, 62},
    {ControlKind::kCheckBox, kCheckSpectralTruncate, "Truncate lags in computation", 14, 98, 150,
     10},
    {ControlKind::kText, kIdStatic, "Lag window type:", 14, 113, 62, 8},
    {ControlKind::kCheckBox, kCheckSpectralTukey, "Tukey", 78, 112, 36, 10},
    {ControlKind::kCheckBox, kCheckSpectralParzen, "Parzen", 118, 112, 38, 10},
    {ControlKind::kText, kIdStatic, "(Bartlett is the default.)", 160, 113, 94, 8},
    {ControlKind::kCheckBox, kCheckSpectral, "Compute spectral density function", 14, 130, 150, 10},
    {ControlKind::kText, kIdStatic, "SPECTRAL", 264, 90, 60, 8},
};

// The p, d and q rows are 16 units apart, the edits at y 47, 63 and 79. Each caption sits two
// units lower, since it is 8 high and the edit 12: 49 + 4 and 47 + 6 both centre on 53. The frame
// ends at y 100, so a fourth row at 95 to 107 would not fit without making it taller.
inline constexpr ControlTemplate kArmaxMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupLinearIndependent, "Independent variables:", 7, 34, 100, 120},
    {ControlKind::kListView, kListChosen, "", 13, 45, 88, 104},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 72, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 92, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 38, 90, 116},
    {ControlKind::kGroupBox, kGroupArmaxSpecification, "Model Specification", 240, 34, 100, 66},
    {ControlKind::kText, kIdStatic, "p:", 248, 49, 12, 8},
    {ControlKind::kEdit, kEditArmaxP, "0", 262, 47, 40, 12},
    {ControlKind::kText, kIdStatic, "d:", 248, 65, 12, 8},
    {ControlKind::kEdit, kEditArmaxD, "0", 262, 63, 40, 12},
    {ControlKind::kText, kIdStatic, "q:", 248, 81, 12, 8},
    {ControlKind::kEdit, kEditArmaxQ, "0", 262, 79, 40, 12},
};

// The Predictions frame lies inside the Output frame, y 77 to 145 within 66 to 168, and Model
// Estimates takes the strip below it from 150. The three Model rows and the two "Keep" rows each
// pair a box with an edit that starts disabled, while the display and plot boxes stand alone. The
// word "periods" after the forecast edit gives the unit in which its number is counted.
inline constexpr ControlTemplate kArmaxOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLinearModel, "Model", 7, 4, 334, 58},
    {ControlKind::kCheckBox, kCheckArmaxForecast, "Forecast past end of sample:", 14, 16, 112, 10},
    {ControlKind::kEdit, kEditArmaxForecast, "0", 128, 15, 30, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "periods", 162, 17, 40, 8},
    {ControlKind::kCheckBox, kCheckArmaxIterations, "Maximum iterations:", 14, 31, 112, 10},
    {ControlKind::kEdit, kEditArmaxIterations, "0", 128, 30, 30, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckArmaxRestrictions, "Test the restrictions:", 14, 46, 112, 10},
    {ControlKind::kEdit, kEditArmaxRestrictions, "", 128, 45, 206, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupLinearOutput, "Output", 7, 66, 334, 102},
    {ControlKind::kGroupBox, kGroupArmaxPredictions, "Predictions and residuals", 14, 77, 320, 68},
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 20, 89,
     200, 10},
    {ControlKind::kCheckBox, kCheckArmaxPlot, "Plot predictions", 20, 101, 200, 10},
    {ControlKind::kCheckBox, kCheckKeepPredictions, "Keep predictions as variable:", 20, 115, 112,
     10},
    {ControlKind::kEdit, kEditPredictionName, "", 134, 114, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepResiduals, "Keep residuals as variable:", 20, 129, 112, 10},
    {ControlKind::kEdit, kEditResidualName, "", 134, 128, 60, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 14, 150, 70, 14},
};

#undef TBK_TWO_COPIED_LISTS
#undef TBK_EQUATIONS
#undef TBK_WEIGHT_ROW

// The templates' rows of the table of every dialog (res/dialog_templates.h).
#define TBK_LINEAR_MODEL_DIALOG_TEMPLATES                                                          \
  {kDialog2slsMain, "Main", kBuilderPageWidth, kBuilderPageHeight, k2slsMainControls},             \
      {kDialog2slsOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                       \
       k2slsOptionsControls},                                                                      \
      {kDialog2slsOutput, "Output", kBuilderPageWidth, kBuilderPageHeight,                         \
       kRegressOutputControls},                                                                    \
      {kDialog2slsAutocorrelation, "Autocorrelation", 251, 165, k2slsAutocorrelationControls},     \
      {kDialog3slsMain, "Main", kBuilderPageWidth, kBuilderPageHeight, k3slsMainControls},         \
      {kDialog3slsOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                       \
       k3slsOptionsControls},                                                                      \
      {kDialogSureMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSureMainControls},         \
      {kDialogSureOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                       \
       kSureOptionsControls},                                                                      \
      {kDialogHregMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kHregMainControls},         \
      {kDialogHregOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                       \
       kHregOptionsControls},                                                                      \
      {kDialogTscsMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kTscsMainControls},         \
      {kDialogTscsOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                       \
       kTscsOptionsControls},                                                                      \
      {kDialogIdentifyMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kIdentifyMainControls}, \
      {kDialogArmaxMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kArmaxMainControls}, {     \
    kDialogArmaxOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kArmaxOptionsControls   \
  }

}  // namespace tbk::res

#endif  // TBK_RES_LINEAR_MODEL_TEMPLATES
