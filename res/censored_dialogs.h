// The command builder's pages of the transformed, nonparametric and censored regressions:
// BOXCOX and LOGNORMAL, KERNEL (the kernel regression of an index), TOBIT, TRUNCATION and
// GROUPEDDATA, each a Main and an Options page. Their ids and templates; the table in
// res/dialog_templates.h lists them. Include res/dialog_templates.h, which includes this file
// after the template types. The controls with one role on every builder page (the variable
// lists 1084 and 1086, the dependent variable 1202, the weight 1231/1297/1232, the option
// dialogs' buttons 1212 to 1215, ...) keep their names from res/command_builder_dialogs.h.
#pragma once

#include "res/command_builder_dialogs.h"

namespace tbk::res {

// BOXCOX.
inline constexpr int kDialogBoxcoxMain = 590;
// Page ids follow no pattern: BOXCOX has 590 and 624, LOGNORMAL 571 and 626. An Options page
// therefore can't be computed from its Main page, and code has to name both ids.
inline constexpr int kDialogBoxcoxOptions = 624;
// Control ids may repeat from one page to another. 1277, 1280 and 1281 come back for TOBIT and
// GROUPEDDATA, and 1560 is a check box for LOGNORMAL but a group box for TOBIT. A control has to
// be looked up in its own dialog, and a new id must be checked against the other controls of the
// page it goes on, including those with shared names.
inline constexpr int kEditBoxcoxLambda = 1303;
// The template offers four choices, in this order: the dependent variable by Lambda, the
// independents by Lambda, both by Lambda, or the dependent by Theta with the independents by
// Lambda.
inline constexpr int kListBoxcoxTransform = 1299;  // which variables Lambda (and Theta) transform
// Theta has a meaning for the last of the four transformation choices only, so the template
// creates this field disabled. Lambda's field is on the Main page and starts enabled.
inline constexpr int kEditBoxcoxTheta = 1372;
inline constexpr int kListBoxcoxUntransformed = 1277;  // ;Rh2=
// The arrow points at the left list, which on this page holds the untransformed variables. That is
// why "<<" is named for untransforming and ">>" for transforming, although on the Main page the
// left list is the transformed one.
inline constexpr int kButtonBoxcoxUntransform = 1280;  // "<<"
inline constexpr int kButtonBoxcoxTransform = 1281;    // ">>"
// The box leaves Lambda out of the covariance matrix, which amounts to treating the estimated
// Lambda as a fixed number when the standard errors are computed.
inline constexpr int kCheckBoxcoxFixed = 1422;
inline constexpr int kCheckBoxcoxTest = 1252;
inline constexpr int kEditBoxcoxTest = 1256;
inline constexpr int kCheckBoxcoxHet = 1374;
inline constexpr int kComboBoxcoxHet = 1373;
// The number 1297 also belongs to the shared weight row. The two don't meet because neither BOXCOX
// page has that row; adding it to the Options page would put two controls with one id in the same
// dialog.
inline constexpr int kListBoxcoxMethod = 1297;  // normal, grid search, MLE
// Lower, Upper and Points describe the grid for Lambda and matter for the second method, the grid
// search. All three are created disabled. TOBIT and TRUNCATION use 1356 and 1357 again for the
// points of their two-tailed case.
inline constexpr int kEditBoxcoxLower = 1356;
inline constexpr int kEditBoxcoxUpper = 1357;
inline constexpr int kEditBoxcoxPoints = 1371;
inline constexpr int kCheckBoxcoxMarginal = 1286;
// The group boxes are numbered in one run through this header, from 1960 here to 1979 at the end
// of GROUPEDDATA, so a new box in the middle can't take the next number without a clash. The
// exception is the box around TOBIT's second list, which is 1560.
inline constexpr int kGroupBoxcoxTransformed = 1960;
inline constexpr int kGroupBoxcoxTransformation = 1961;
inline constexpr int kGroupBoxcoxModel = 1962;
inline constexpr int kGroupBoxcoxUntransformed = 1963;
inline constexpr int kGroupBoxcoxMethod = 1964;
inline constexpr int kGroupBoxcoxGrid = 1965;
inline constexpr int kGroupBoxcoxOutput = 1966;

// LOGNORMAL.
inline constexpr int kDialogLognormalMain = 571;
inline constexpr int kDialogLognormalOptions = 626;
// On the TOBIT Options page 1560 is the frame of the second variable list, so code shared by the
// two commands must not treat this number as a check box without knowing which page it is on.
inline constexpr int kCheckLognormalTruncate = 1560;
inline constexpr int kEditLognormalLimit = 1312;
// Shared by LOGNORMAL, KERNEL, TRUNCATION and GROUPEDDATA through the common list macro, and by
// TOBIT, which writes its lists out. BOXCOX has its own box, 1960, because its chosen variables
// are the transformed ones.
inline constexpr int kGroupCensoredIndependent = 1967;  // the Main pages' chosen variables
inline constexpr int kGroupLognormalModel = 1968;
inline constexpr int kGroupLognormalOutput = 1969;

// KERNEL (the classes say NPREG).
inline constexpr int kDialogKernelMain = 574;
inline constexpr int kDialogKernelOptions = 640;
// Most optional settings of this page are a check box followed by the field it governs, with the
// field created disabled. A setting that is switched off can then be told apart from one that is
// switched on but left empty.
inline constexpr int kCheckKernelStart = 1308;
inline constexpr int kEditKernelStart = 1314;
inline constexpr int kCheckKernelSmooth = 1342;
inline constexpr int kEditKernelSmooth = 1343;
// One check box governs two fields here, Lower and Upper, so both have to change state together
// when it is clicked.
inline constexpr int kCheckKernelRange = 1344;
inline constexpr int kEditKernelLower = 1345;
inline constexpr int kEditKernelUpper = 1346;
inline constexpr int kCheckKernelPoints = 1347;
inline constexpr int kEditKernelPoints = 1348;
inline constexpr int kCheckKernelList = 1338;
inline constexpr int kCheckKernelFunction = 1339;
// The template lists eight kernels in alphabetical order, from Beta to Uniform. Inserting a name
// shifts the position of those after it: Normal is at position 4 counting from zero, and a new
// entry before it would make it 5.
inline constexpr int kListKernelFunction = 1340;
inline constexpr int kCheckKernelTitle = 1249;
inline constexpr int kEditKernelTitle = 1257;
inline constexpr int kCheckKernelMse = 1341;
inline constexpr int kGroupKernelModel = 1970;
inline constexpr int kGroupKernelOutput = 1971;

// TOBIT: Main (with the panel forms) and Options (the second or the variance equation, the
// censoring and the marginal effects; TRUNCATION's Options page repeats the last two).
inline constexpr int kDialogTobitMain = 596;
inline constexpr int kDialogTobitOptions = 636;
inline constexpr int kCheckTobitPanel = 1586;
inline constexpr int kCheckTobitFixedEffects = 1190;
// The fixed number of periods and the indicator variable are two ways of describing the panel's
// groups: one number for a balanced panel, or a variable when the groups differ in length. They
// are radio buttons because only one can apply.
inline constexpr int kRadioTobitFixedPeriods = 1583;
inline constexpr int kEditTobitPeriods = 1582;
inline constexpr int kRadioTobitIndicator = 1584;
inline constexpr int kComboTobitIndicator = 1191;
// The simultaneous equations model and the heteroscedasticity model below share one pair of
// variable lists, so the page has room for the variables of one of them at a time.
inline constexpr int kCheckTobitSimultaneous = 1354;
inline constexpr int kCheckTobitHet = 1374;
// Belongs to the simultaneous equations model, whose second equation needs a dependent variable of
// its own. A variance equation has none, so the field has no use with the heteroscedasticity box.
inline constexpr int kComboTobitDependent2 = 1203;
// This frame has an id of its own because its title depends on the model. The template starts it
// as "Independent variables:", so page code has to set the other title for the heteroscedasticity
// model and restore this one afterwards.
inline constexpr int kGroupTobitSecondList = 1560;  // "Independent" or "Heteroscedastic variables:"
inline constexpr int kListTobitSecond = 1277;
inline constexpr int kButtonTobitChooseSecond = 1280;
inline constexpr int kButtonTobitReleaseSecond = 1281;
// TRUNCATION offers the same three sides under another id, 1358, while the point fields below keep
// the same ids on both pages. Code serving both pages has to be told which list to read.
inline constexpr int kListTobitCensoring = 1353;  // below, above, both tails
// A one-sided choice, below or above, needs a single point, and this field takes it. Both tails
// need two points, which go in Lower and Upper instead. The template starts with this field
// enabled and the other two disabled, which is the one-sided state.
inline constexpr int kEditTobitLimit = 1355;
inline constexpr int kEditTobitLower = 1356;
inline constexpr int kEditTobitUpper = 1357;
inline constexpr int kCheckTobitMargin = 1286;
// The strata labels depend on the stratifying variable, which in turn depends on the marginal
// effects. The template therefore creates the whole chain disabled except the marginal effects box
// at its head.
inline constexpr int kCheckTobitLabelStrata = 1287;
inline constexpr int kEditTobitStrataLabels = 1288;
inline constexpr int kGroupTobitPanel = 1972;
inline constexpr int kGroupTobitModel = 1973;
inline constexpr int kGroupTobitOutput = 1974;

// TRUNCATION.
inline constexpr int kDialogTruncationMain = 594;
inline constexpr int kDialogTruncationOptions = 635;
// The only control id TRUNCATION adds. Its frames, point fields and marginal effects controls use
// the TOBIT ids, so renumbering one of those changes this command's page as well.
inline constexpr int kListTruncationSide = 1358;  // below, above, both tails

// GROUPEDDATA.
inline constexpr int kDialogGroupedMain = 572;
inline constexpr int kDialogGroupedOptions = 629;
// Takes the limits between the intervals, not the open outer ends. Four intervals, for example,
// have three interior limits.
inline constexpr int kEditGroupedLimits = 1304;
inline constexpr int kCheckGroupedSelection = 1337;
inline constexpr int kComboGroupedBinary = 1300;
// The selection equation's variables use the same three ids as TOBIT's second list and BOXCOX's
// untransformed variables: 1277 for the chosen list, 1280 for "<<" and 1281 for ">>".
inline constexpr int kListGroupedSelection = 1277;
inline constexpr int kButtonGroupedChoose = 1280;
inline constexpr int kButtonGroupedRelease = 1281;
inline constexpr int kGroupGroupedLimits = 1975;
inline constexpr int kGroupGroupedModel = 1976;
inline constexpr int kGroupGroupedSelection = 1977;
inline constexpr int kGroupGroupedOutput = 1978;
inline constexpr int kGroupGroupedPredictions = 1979;

// A Main page's dependent variable and its pair of variable lists, the chosen ones (1086) in
// a group box titled title.
#define TBK_CENSORED_MAIN_LISTS(title)                                              \
  {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},              \
      {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable}, \
      {ControlKind::kGroupBox, kGroupCensoredIndependent, title, 7, 34, 100, 90},   \
      {ControlKind::kListView, kListChosen, "", 13, 45, 88, 74},                    \
      {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},             \
      {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14}, {          \
    ControlKind::kListView, kListAvailable, "", 141, 38, 84, 86                     \
  }

// The weight row below the lists.
#define TBK_CENSORED_WEIGHT                                                                         \
  {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 131, 90, 10},                 \
      {ControlKind::kComboBox, kComboWeight, "", 98, 130, 76, 12, kStyleEditable | kStyleDisabled}, \
  {                                                                                                 \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 131, 48, 10, kStyleDisabled         \
  }

// The censoring or truncation side with its points, and the two option buttons of the model.
#define TBK_CENSORED_LIMITS(label, list, x)                                                    \
  {ControlKind::kText, kIdStatic, label, (x), 15, 42, 8},                                      \
      {ControlKind::kDropList, list, "Below\nAbove\nBoth tails", (x) + 44, 13, 66, 12},        \
      {ControlKind::kText, kIdStatic, "Limit point:", (x), 32, 50, 8},                         \
      {ControlKind::kEdit, kEditTobitLimit, "", (x) + 58, 30, 52, 12},                         \
      {ControlKind::kText, kIdStatic, "Lower point:", (x), 48, 50, 8},                         \
      {ControlKind::kEdit, kEditTobitLower, "", (x) + 58, 46, 52, 12, kStyleDisabled},         \
      {ControlKind::kText, kIdStatic, "Upper point:", (x), 64, 50, 8},                         \
      {ControlKind::kEdit, kEditTobitUpper, "", (x) + 58, 62, 52, 12, kStyleDisabled},         \
      {ControlKind::kPushButton, kButtonOptimization, "Optimization...", (x), 84, 110, 14}, {  \
    ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", (x), 102, 110, 14 \
  }

// The marginal effects with their strata, and the two option buttons of the output.
#define TBK_CENSORED_MARGINS                                                                     \
  {ControlKind::kGroupBox, kGroupTobitOutput, "Output", 7, 128, 331, 42},                        \
      {ControlKind::kCheckBox, kCheckTobitMargin, "Display marginal effects", 13, 139, 120, 10}, \
      {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 182, 137, 74, 13}, \
      {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 258, 137, 74, 13},     \
      {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 13, 154, 92, 10,      \
       kStyleDisabled},                                                                          \
      {ControlKind::kComboBox,         kComboStratify, "", 106, 153, 70, 12,                     \
       kStyleEditable | kStyleDisabled},                                                         \
      {ControlKind::kCheckBox, kCheckTobitLabelStrata, "Label strata:", 182, 154, 56, 10,        \
       kStyleDisabled},                                                                          \
  {                                                                                              \
    ControlKind::kEdit, kEditTobitStrataLabels, "", 240, 153, 92, 12, kStyleDisabled             \
  }

// Written out rather than built from the shared list macro, because the frame is wider and has its
// own id. The columns still leave gaps of 5: the frame ends at 7 + 146 = 153, the buttons run from
// 158 to 182 and the available list starts at 187. There is no weight row.
inline constexpr ControlTemplate kBoxcoxMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupBoxcoxTransformation, "Transformation", 112, 7, 100, 26},
    {ControlKind::kText, kIdStatic, "Lambda:", 118, 19, 32, 8},
    {ControlKind::kEdit, kEditBoxcoxLambda, "", 152, 17, 52, 12},
    {ControlKind::kGroupBox, kGroupBoxcoxTransformed, "Transformed independent variables:", 7, 38,
     146, 90},
    {ControlKind::kListView, kListChosen, "", 13, 49, 134, 74},
    {ControlKind::kPushButton, kButtonChoose, "<<", 158, 66, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 158, 86, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 187, 42, 90, 86},
};

// Both columns fill the page down to 170: on the left the last field is at 158 with height 12, on
// the right the Output box is at 114 with height 56. A further control needs the others moved. The
// untransformed list has its own id, while the available list has the same id as on the Main page,
// so the two pages' lists must be filled separately.
inline constexpr ControlTemplate kBoxcoxOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupBoxcoxModel, "Model", 7, 2, 218, 124},
    {ControlKind::kText, kIdStatic, "Transform variables:", 13, 13, 80, 8},
    {ControlKind::kDropList, kListBoxcoxTransform,
     "Dependent by Lambda\nIndependents by Lambda\nDependent, Independents by Lambda\nDependent "
     "by Theta; Independents by Lambda",
     13, 22, 206, 12},
    {ControlKind::kText, kIdStatic, "Theta:", 13, 40, 26, 8},
    {ControlKind::kEdit, kEditBoxcoxTheta, "", 40, 38, 44, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupBoxcoxUntransformed, "Untransformed variables:", 13, 54, 92, 68},
    {ControlKind::kListView, kListBoxcoxUntransformed, "", 18, 64, 82, 54},
    {ControlKind::kPushButton, kButtonBoxcoxUntransform, "<<", 109, 72, 20, 14},
    {ControlKind::kPushButton, kButtonBoxcoxTransform, ">>", 109, 92, 20, 14},
    {ControlKind::kListView, kListAvailable, "", 133, 58, 86, 64},
    {ControlKind::kCheckBox, kCheckBoxcoxFixed, "Compute covariance matrix without Lambda", 7, 130,
     170, 10},
    {ControlKind::kCheckBox, kCheckBoxcoxTest, "Impose and test the restrictions:", 7, 144, 126,
     10},
    {ControlKind::kEdit, kEditBoxcoxTest, "", 134, 143, 91, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckBoxcoxHet, "Use heteroscedastic model, variable:", 7, 159, 150,
     10},
    {ControlKind::kComboBox, kComboBoxcoxHet, "", 158, 158, 67, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kGroupBox, kGroupBoxcoxMethod, "Estimation method", 230, 2, 110, 30},
    {ControlKind::kDropList, kListBoxcoxMethod,
     "Normal\nGrid search for Lambda\nMLE for Lambda (and Theta)", 235, 13, 100, 12},
    {ControlKind::kGroupBox, kGroupBoxcoxGrid, "Grid search parameters", 230, 34, 110, 58},
    {ControlKind::kText, kIdStatic, "Lower bound:", 235, 47, 52, 8},
    {ControlKind::kEdit, kEditBoxcoxLower, "", 291, 45, 44, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Upper bound:", 235, 61, 52, 8},
    {ControlKind::kEdit, kEditBoxcoxUpper, "", 291, 59, 44, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Num. of points:", 235, 75, 54, 8},
    {ControlKind::kEdit, kEditBoxcoxPoints, "", 291, 73, 44, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 230, 97, 110, 14},
    {ControlKind::kGroupBox, kGroupBoxcoxOutput, "Output", 230, 114, 110, 56},
    {ControlKind::kCheckBox, kCheckBoxcoxMarginal, "Display marginal effects", 235, 125, 100, 10},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 235, 138, 100, 13},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 235, 153, 100, 13},
};

// The macros end without a comma, so the one after each use separates it from the next entry. The
// two expand to seven and three controls, ten in all.
inline constexpr ControlTemplate kLognormalMainControls[] = {
    TBK_CENSORED_MAIN_LISTS("Independent variables:"),
    TBK_CENSORED_WEIGHT,
};

// Only the limit depends on a check box, so it is the one control created disabled. The four
// buttons stay available whatever the model.
inline constexpr ControlTemplate kLognormalOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupLognormalModel, "Model", 7, 2, 200, 76},
    {ControlKind::kCheckBox, kCheckLognormalTruncate, "Truncate at upper limit:", 13, 15, 96, 10},
    {ControlKind::kEdit, kEditLognormalLimit, "", 112, 14, 60, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 13, 36, 90, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 13, 56, 90, 14},
    {ControlKind::kGroupBox, kGroupLognormalOutput, "Output", 7, 82, 200, 58},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 13, 96, 90, 14},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 13, 116, 90, 14},
};

// The same seven list controls as LOGNORMAL, but without the weight row, so code that fills the
// weight variables must not expect those controls on this page.
inline constexpr ControlTemplate kKernelMainControls[] = {
    TBK_CENSORED_MAIN_LISTS("Independent variables:"),
};

// The check boxes share a left edge at 13, and apart from the title the fields start at 172 or
// further right, which keeps each field on the row of its box. The kernel estimates and CVMSPE
// boxes stand alone, with no field to enable.
inline constexpr ControlTemplate kKernelOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupKernelModel, "Model", 7, 2, 331, 98},
    {ControlKind::kCheckBox, kCheckKernelStart, "Use parameter start values:", 13, 14, 156, 10},
    {ControlKind::kEdit, kEditKernelStart, "", 172, 13, 160, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKernelSmooth, "Set smoothing parameter:", 13, 30, 156, 10},
    {ControlKind::kEdit, kEditKernelSmooth, "", 172, 29, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKernelRange, "Use range to compute index:", 13, 46, 156, 10},
    {ControlKind::kText, kIdStatic, "Lower:", 172, 47, 24, 8},
    {ControlKind::kEdit, kEditKernelLower, "", 198, 45, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Upper:", 254, 47, 24, 8},
    {ControlKind::kEdit, kEditKernelUpper, "", 280, 45, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKernelPoints, "Use number of points to compute index:", 13, 62,
     156, 10},
    {ControlKind::kEdit, kEditKernelPoints, "", 172, 61, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKernelFunction, "Specify kernel function", 13, 80, 156, 10},
    {ControlKind::kDropList, kListKernelFunction,
     "Beta\nCosine\nEpanechnikov\nLogistic\nNormal\nParzen\nTriangle\nUniform", 172, 78, 76, 12,
     kStyleDisabled},
    {ControlKind::kGroupBox, kGroupKernelOutput, "Output", 7, 104, 331, 62},
    {ControlKind::kCheckBox, kCheckKernelList, "Display kernel estimates", 13, 116, 156, 10},
    {ControlKind::kCheckBox, kCheckKernelMse, "Compute CVMSPE", 13, 130, 156, 10},
    {ControlKind::kCheckBox, kCheckKernelTitle, "Title for figure:", 13, 146, 70, 10},
    {ControlKind::kEdit, kEditKernelTitle, "", 86, 145, 246, 12, kStyleDisabled},
};

// The lists are written out because the shared ones are too wide: there the available list ends at
// 141 + 84 = 225, but the panel box starts at 206. Here it ends at 127 + 72 = 199. The weight row
// fits unchanged, since the panel box ends at 115 and the row starts at 130. The panel check box's
// label runs on into the static text below it. The group style on the first radio button alone
// keeps both in one group, although an edit field stands between them.
inline constexpr ControlTemplate kTobitMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupCensoredIndependent, "Independent variables:", 7, 34, 86, 90},
    {ControlKind::kListView, kListChosen, "", 13, 45, 74, 74},
    {ControlKind::kPushButton, kButtonChoose, "<<", 98, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 98, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 127, 38, 72, 86},
    TBK_CENSORED_WEIGHT,
    {ControlKind::kGroupBox, kGroupTobitPanel, "Fixed and Random Effects Models", 206, 7, 134, 108},
    {ControlKind::kCheckBox, kCheckTobitPanel, "Panel data model (Random", 212, 19, 124, 10},
    {ControlKind::kText, kIdStatic, "effects is the default model.)", 223, 29, 114, 8},
    {ControlKind::kCheckBox, kCheckTobitFixedEffects, "Fixed effects model", 212, 42, 124, 10},
    {ControlKind::kRadioButton, kRadioTobitFixedPeriods, "Fixed number of periods", 212, 56, 124,
     10, kStyleGroup | kStyleDisabled},
    {ControlKind::kEdit, kEditTobitPeriods, "", 223, 68, 40, 12, kStyleDisabled},
    {ControlKind::kRadioButton, kRadioTobitIndicator, "Indicator for variable periods", 212, 85,
     124, 10, kStyleDisabled},
    {ControlKind::kComboBox, kComboTobitIndicator, "", 223, 97, 90, 12,
     kStyleEditable | kStyleDisabled},
};

// The second equation starts wholly disabled, including both lists and their buttons, until one of
// the two models is chosen. The limits go at x = 222, right of the available list, which ends at
// 133 + 80 = 213. Their fields and buttons then end at 332, inside the Model box, which ends at
// 338.
inline constexpr ControlTemplate kTobitOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupTobitModel, "Model", 7, 2, 331, 122},
    {ControlKind::kCheckBox, kCheckTobitSimultaneous, "Use simultaneous equations model:", 13, 13,
     160, 10},
    {ControlKind::kCheckBox, kCheckTobitHet, "Use heteroscedasticity model:", 13, 25, 160, 10},
    {ControlKind::kText, kIdStatic, "Dependent variable:", 13, 40, 70, 8},
    {ControlKind::kComboBox, kComboTobitDependent2, "", 86, 38, 76, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kGroupBox, kGroupTobitSecondList, "Independent variables:", 13, 53, 92, 68},
    {ControlKind::kListView, kListTobitSecond, "", 18, 63, 82, 54, kStyleDisabled},
    {ControlKind::kPushButton, kButtonTobitChooseSecond, "<<", 109, 72, 20, 14, kStyleDisabled},
    {ControlKind::kPushButton, kButtonTobitReleaseSecond, ">>", 109, 92, 20, 14, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 133, 57, 80, 64, kStyleDisabled},
    TBK_CENSORED_LIMITS("Censoring:", kListTobitCensoring, 222),
    TBK_CENSORED_MARGINS,
};

// The same controls as LOGNORMAL's Main page, ids included, so only the dialog id tells the two
// pages apart.
inline constexpr ControlTemplate kTruncationMainControls[] = {
    TBK_CENSORED_MAIN_LISTS("Independent variables:"),
    TBK_CENSORED_WEIGHT,
};

// With no second equation, the limits move to the left edge: at x = 13 they end at 13 + 110 = 123,
// inside a Model box that ends at 131. The macro places its controls relative to x but at fixed
// heights, so the Model box must keep its top and height to enclose them.
inline constexpr ControlTemplate kTruncationOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupTobitModel, "Model", 7, 2, 124, 122},
    TBK_CENSORED_LIMITS("Truncation:", kListTruncationSide, 13),
    TBK_CENSORED_MARGINS,
};

// The limits box fits beside the shared lists, which end at 225, as it starts at 232. Widening the
// lists in the macro would run into it here, even if the other Main pages still had room.
inline constexpr ControlTemplate kGroupedMainControls[] = {
    TBK_CENSORED_MAIN_LISTS("Independent variables:"),
    {ControlKind::kGroupBox, kGroupGroupedLimits, "Interior limits of intervals", 232, 7, 106, 32},
    {ControlKind::kEdit, kEditGroupedLimits, "", 238, 19, 94, 12},
    TBK_CENSORED_WEIGHT,
};

// This page has no Fitted Values button; the display, the variable name and the data fill for
// predictions are set directly on it. The selection controls start disabled behind their check
// box, and the name field behind its own. The group style on the first fill button and its absence
// from the second make the two one choice, so they must stay in this order.
inline constexpr ControlTemplate kGroupedOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupGroupedModel, "Model", 7, 2, 331, 110},
    {ControlKind::kCheckBox, kCheckGroupedSelection, "Use selection model:", 13, 14, 90, 10},
    {ControlKind::kText, kIdStatic, "Binary variable:", 13, 29, 60, 8},
    {ControlKind::kComboBox, kComboGroupedBinary, "", 76, 27, 80, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kGroupBox, kGroupGroupedSelection, "Selection equation variables:", 13, 42, 98,
     66},
    {ControlKind::kListView, kListGroupedSelection, "", 18, 53, 88, 51, kStyleDisabled},
    {ControlKind::kPushButton, kButtonGroupedChoose, "<<", 115, 62, 20, 14, kStyleDisabled},
    {ControlKind::kPushButton, kButtonGroupedRelease, ">>", 115, 82, 20, 14, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 139, 46, 86, 62, kStyleDisabled},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 236, 14, 96, 14},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 236, 32, 96, 14},
    {ControlKind::kGroupBox, kGroupGroupedOutput, "Output", 7, 114, 150, 56},
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 13, 126,
     140, 10},
    {ControlKind::kGroupBox, kGroupGroupedPredictions, "Predictions", 162, 114, 176, 56},
    {ControlKind::kCheckBox, kCheckKeepPredictions, "Keep predictions as variable:", 168, 126, 112,
     10},
    {ControlKind::kEdit, kEditPredictionName, "", 282, 125, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 168, 143, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 168, 154, 68, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 240, 154, 76, 10},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 13, 145, 90, 14},
};

#undef TBK_CENSORED_MAIN_LISTS
#undef TBK_CENSORED_WEIGHT
#undef TBK_CENSORED_LIMITS
#undef TBK_CENSORED_MARGINS

// Each command gives a Main and an Options entry of the same page size. The captions repeat from
// command to command, so an entry is identified by its id, not by its caption. The ids are not
// sorted, which rules out a binary search. A new page needs its control array defined above and an
// entry here; without the entry the array compiles but no dialog refers to it.
inline constexpr DialogTemplate kCensoredDialogTemplates[] = {
    {kDialogBoxcoxMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kBoxcoxMainControls},
    {kDialogBoxcoxOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kBoxcoxOptionsControls},
    {kDialogLognormalMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kLognormalMainControls},
    {kDialogLognormalOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kLognormalOptionsControls},
    {kDialogKernelMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kKernelMainControls},
    {kDialogKernelOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kKernelOptionsControls},
    {kDialogTobitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kTobitMainControls},
    {kDialogTobitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kTobitOptionsControls},
    {kDialogTruncationMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kTruncationMainControls},
    {kDialogTruncationOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kTruncationOptionsControls},
    {kDialogGroupedMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kGroupedMainControls},
    {kDialogGroupedOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,
     kGroupedOptionsControls},
};

}  // namespace tbk::res
