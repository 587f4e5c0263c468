// The command builder's pages of the discrete choice models: ORDERED, VOSKAR (the conditional
// and nested logit, and its multinomial probit, HEV and RPL forms), DISCRETE CHOICE and the
// multinomial LOGIT, and the Tree Specification dialog that VOSKAR's and DISCRETE CHOICE's
// Options pages open. Controls of one role keep their id on every page (res/
// command_builder_dialogs.h: 1084, 1086, 1181, 1182, 1202, 1231, 1297, 1232, 1183, 1180,
// 1212 to 1215); the ids below are those of these pages.
//
// The identifiers come first and need nothing else; the templates need the control types of
// res/dialog_templates.h, which includes this file again after those types.
#ifndef TBK_RES_DISCRETE_CHOICE_IDS
#define TBK_RES_DISCRETE_CHOICE_IDS

namespace tbk::res {

// ORDERED: Main, Options and Output.
inline constexpr int kDialogOrderedMain = 609;
inline constexpr int kDialogOrderedOptions = 645;
inline constexpr int kDialogOrderedOutput = 661;
inline constexpr int kListChoiceDataKind = 1476;  // individual, set of proportions
inline constexpr int kEditChoiceProportions = 1477;
inline constexpr int kListOrderedModel = 1290;  // Probit, Logit, ExtremeValue, Gompertz
inline constexpr int kCheckOrderedCensor = 1561;
inline constexpr int kComboOrderedCensor = 1399;
inline constexpr int kCheckOrderedSelection = 1506;
inline constexpr int kCheckOrderedHazard = 1507;
inline constexpr int kCheckOrderedEndpoints = 1508;
inline constexpr int kEditOrderedEndpoints = 1094;
inline constexpr int kCheckOrderedHet = 1374;
inline constexpr int kListOrderedHet = 1277;
inline constexpr int kButtonOrderedHetChoose = 1280;
inline constexpr int kButtonOrderedHetRelease = 1281;
inline constexpr int kCheckOrderedPanel = 1568;
inline constexpr int kRadioOrderedFixedPeriods = 1271;
inline constexpr int kRadioOrderedVaryingPeriods = 1272;
inline constexpr int kEditOrderedPeriods = 1240;
inline constexpr int kComboOrderedPeriodIndicator = 1273;
inline constexpr int kCheckOrderedMarginal = 1286;

// VOSKAR and DISCRETE CHOICE: Main (the choice variable and the choice set), Options (the
// utility functions) and Output; the multinomial probit, HEV and RPL form's own pages.
inline constexpr int kDialogVoskarMain = 602;
inline constexpr int kDialogVoskarOptions = 620;
inline constexpr int kDialogVoskarOutput = 660;
inline constexpr int kDialogDiscreteMain = 681;
inline constexpr int kDialogDiscreteOptions = 680;
inline constexpr int kDialogDiscreteOutput = 679;
inline constexpr int kDialogMnpMain = 678;
inline constexpr int kDialogMnpOptions = 677;
inline constexpr int kDialogMnpOutput = 676;
// Main.
inline constexpr int kComboChoiceVariable = 1489;
inline constexpr int kListChoiceDataType = 1490;
inline constexpr int kRadioChoiceSetFixed = 1491;
inline constexpr int kRadioChoiceSetVariable = 1492;
inline constexpr int kEditChoiceNamesFixed = 1499;
inline constexpr int kEditChoiceNamesVariable = 1498;
inline constexpr int kCheckChoiceSampleWeights = 1504;
inline constexpr int kEditChoiceSampleWeights = 1505;
inline constexpr int kCheckChoiceOneLine = 1502;
inline constexpr int kEditChoiceOneLineCode = 1503;
inline constexpr int kComboChoiceCount = 1495;
inline constexpr int kCheckChoiceUniversal = 1500;
inline constexpr int kComboChoiceUniversal = 1501;
inline constexpr int kCheckChoiceIia = 1493;
inline constexpr int kEditChoiceIia = 1494;
inline constexpr int kCheckChoiceScaling = 1496;
inline constexpr int kEditChoiceScaling = 1497;
// Options.
inline constexpr int kCheckChoiceLabels = 1539;
inline constexpr int kEditChoiceLabels = 1540;
inline constexpr int kListChoiceAttributes = 1086;
inline constexpr int kButtonChoiceAttributeCopy = 1234;
inline constexpr int kButtonChoiceAttributeDelete = 1235;
inline constexpr int kListChoiceAsc = 1277;
inline constexpr int kButtonChoiceAscCopy = 1280;
inline constexpr int kButtonChoiceAscDelete = 1281;
inline constexpr int kCheckChoiceUtility = 1543;
inline constexpr int kEditChoiceUtility = 1544;
inline constexpr int kCheckChoiceBoxCox = 1541;
inline constexpr int kEditChoiceLambda = 1542;
inline constexpr int kCheckChoiceIvSet = 1548;
inline constexpr int kEditChoiceIvSet = 1549;
inline constexpr int kCheckChoiceLagrange = 1377;
inline constexpr int kButtonTreeSpecification = 1192;
inline constexpr int kListDiscreteModelType = 1290;
inline constexpr int kCheckDiscreteSequential = 1537;
inline constexpr int kCheckDiscreteConditional = 1538;
// Output.
inline constexpr int kCheckChoiceCovariance = 1184;
inline constexpr int kCheckChoiceCrosstab = 1524;
inline constexpr int kCheckChoiceDescribe = 1525;
inline constexpr int kCheckChoicePredictions = 1526;
inline constexpr int kCheckChoiceShowTree = 1545;
inline constexpr int kCheckChoiceEffects = 1286;
inline constexpr int kEditChoiceEffects = 1093;
inline constexpr int kCheckChoiceWeightedEffects = 1528;
inline constexpr int kCheckChoiceEffectsAtMeans = 1529;
inline constexpr int kCheckChoiceBranchIv = 1530;
inline constexpr int kEditChoiceBranchIv = 1531;
inline constexpr int kCheckChoiceLimbIv = 1137;
inline constexpr int kEditChoiceLimbIv = 1546;
inline constexpr int kCheckChoiceTrunkIv = 1138;
inline constexpr int kEditChoiceTrunkIv = 1547;
inline constexpr int kCheckChoiceProbabilities = 1532;
inline constexpr int kEditChoiceProbabilities = 1533;
inline constexpr int kCheckChoiceBranchProbabilities = 1534;
inline constexpr int kEditChoiceBranchProbabilities = 1535;
inline constexpr int kCheckChoiceUtilities = 1351;
inline constexpr int kEditChoiceUtilities = 1536;
// The multinomial probit, HEV and RPL form. Main.
inline constexpr int kEditMnpChoiceNames = 1552;
inline constexpr int kRadioMnpLists = 1085;
inline constexpr int kRadioMnpFunctions = 1099;
// Options: the model and the three groups that share one place.
inline constexpr int kListMnpModel = 1290;  // MNP, HEV, RPL
inline constexpr int kGroupMnp = 1567;
inline constexpr int kCheckMnpPoints = 1264;
inline constexpr int kEditMnpPoints = 1555;
inline constexpr int kCheckMnpCorrelation = 1190;
inline constexpr int kEditMnpCorrelation = 1556;
inline constexpr int kCheckMnpDeviations = 1194;
inline constexpr int kEditMnpDeviations = 1554;
inline constexpr int kCheckMnpHeterogeneity = 1132;
inline constexpr int kGroupMnpHeterogeneity = 1570;
inline constexpr int kListMnpHeterogeneity = 1518;
inline constexpr int kButtonMnpHeterogeneityChoose = 1519;
inline constexpr int kButtonMnpHeterogeneityRelease = 1520;
inline constexpr int kGroupHev = 1568;
inline constexpr int kCheckHevDeviations = 1133;
inline constexpr int kEditHevDeviations = 1090;
inline constexpr int kGroupRpl = 1569;
inline constexpr int kCheckRplPoints = 1265;
inline constexpr int kEditRplPoints = 1557;
inline constexpr int kCheckRplCorrelated = 1191;
inline constexpr int kCheckRplFunctions = 1195;
inline constexpr int kEditRplFunctions = 1559;
inline constexpr int kCheckRplMeans = 1134;
inline constexpr int kGroupRplMeans = 1571;
inline constexpr int kListRplMeans = 1521;
inline constexpr int kButtonRplMeansChoose = 1522;
inline constexpr int kButtonRplMeansRelease = 1523;
inline constexpr int kListRplAvailable = 1085;
// Output.
inline constexpr int kCheckMnpProbabilities = 1550;
inline constexpr int kEditMnpProbabilities = 1551;
inline constexpr int kCheckMnpParameters = 1378;

// Tree Specification.
inline constexpr int kDialogTreeSpecification = 683;
inline constexpr int kButtonTreeAddSibling = 1479;
inline constexpr int kButtonTreeAddChild = 1192;
inline constexpr int kButtonTreeRename = 1194;
inline constexpr int kButtonTreeRemove = 1193;
inline constexpr int kTreeNodes = 1478;

// The multinomial LOGIT: Main and Options.
inline constexpr int kDialogMlogitMain = 570;
inline constexpr int kDialogMlogitOptions = 627;
inline constexpr int kGroupMlogitGme = 1603;
inline constexpr int kCheckMlogitGme = 1131;
inline constexpr int kCheckMlogitScale = 1190;
inline constexpr int kEditMlogitSupportPoints = 1604;
inline constexpr int kTextMlogitSupportPoints = 1605;
inline constexpr int kCheckMlogitChoiceBased = 1291;
inline constexpr int kCheckMlogitBurr = 1131;
inline constexpr int kCheckMlogitMarginal = 1286;
inline constexpr int kCheckMlogitCovariance = 1184;
inline constexpr int kCheckMlogitTable = 1301;
inline constexpr int kEditMlogitTable = 1302;

// The frames and labels these pages name by id.
inline constexpr int kGroupOrderedHet = 1950;
inline constexpr int kGroupChoiceVariable = 1951;
inline constexpr int kGroupChoiceSet = 1952;
inline constexpr int kTextChoiceNamesFixed = 1953;
inline constexpr int kTextChoiceNamesVariable = 1954;
inline constexpr int kGroupChoiceUtility = 1955;
inline constexpr int kGroupChoiceAttributes = 1956;
inline constexpr int kGroupChoiceAsc = 1957;
inline constexpr int kGroupChoiceDisplay = 1958;
inline constexpr int kGroupChoiceKeep = 1959;
inline constexpr int kGroupMlogitModel = 1960;
inline constexpr int kGroupMlogitOutput = 1961;

}  // namespace tbk::res

#endif  // TBK_RES_DISCRETE_CHOICE_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_DISCRETE_CHOICE_TEMPLATES
#define TBK_RES_DISCRETE_CHOICE_TEMPLATES

namespace tbk::res {

// The chosen names (1086) in a group box titled title at the left, the available ones (1084)
// at the right and "<<" and ">>" between them, from top down to 168.
#define TBK_CHOICE_LIST_PAIR(group, title, top)                                   \
  {ControlKind::kGroupBox, group, title, 7, top, 90, 168 - (top)},                \
      {ControlKind::kListView, kListChosen, "", 13, (top) + 12, 78, 150 - (top)}, \
      {ControlKind::kPushButton, kButtonChoose, "<<", 101, 98, 22, 14},           \
      {ControlKind::kPushButton, kButtonRelease, ">>", 101, 118, 22, 14}, {       \
    ControlKind::kListView, kListAvailable, "", 127, (top) + 5, 80, 163 - (top)   \
  }

// The data kind, the dependent variable or the names for proportions, the regressors and the
// weight: the top of ORDERED's and the multinomial LOGIT's Main pages.
#define TBK_CHOICE_DEPENDENT_AND_REGRESSORS                                                         \
  {ControlKind::kText, kIdStatic, "Data on multiple choices:", 7, 9, 90, 8},                        \
      {ControlKind::kDropList,                                                                      \
       kListChoiceDataKind,                                                                         \
       "Individual\nSet of proportions",                                                            \
       100,                                                                                         \
       7,                                                                                           \
       90,                                                                                          \
       12},                                                                                         \
      {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 27, 90, 8},                         \
      {ControlKind::kComboBox, kComboDependent, "", 100, 25, 90, 12, kStyleEditable},               \
      {ControlKind::kText, kIdStatic, "Names for proportions:", 7, 45, 90, 8},                      \
      {ControlKind::kEdit, kEditChoiceProportions, "", 100, 43, 150, 12, kStyleDisabled},           \
      TBK_CHOICE_LIST_PAIR(kGroupIndependent, "Independent variables:", 62),                        \
      {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 216, 64, 110, 10},           \
      {ControlKind::kComboBox, kComboWeight, "", 216, 77, 90, 12, kStyleEditable | kStyleDisabled}, \
  {                                                                                                 \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 216, 93, 90, 10, kStyleDisabled          \
  }

inline constexpr ControlTemplate kOrderedMainControls[] = {
    TBK_CHOICE_DEPENDENT_AND_REGRESSORS,
};

inline constexpr ControlTemplate kOrderedOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Model:", 7, 9, 30, 8},
    {ControlKind::kDropList, kListOrderedModel, "Probit\nLogit\nExtremeValue\nGompertz", 40, 7, 80,
     12},
    {ControlKind::kCheckBox, kCheckOrderedCensor, "Censor using variable:", 7, 26, 92, 10},
    {ControlKind::kComboBox, kComboOrderedCensor, "", 102, 24, 80, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 7, 42, 92, 10},
    {ControlKind::kComboBox, kComboStratify, "", 102, 40, 80, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckOrderedSelection, "Use sample selection model", 7, 58, 170, 10},
    {ControlKind::kCheckBox, kCheckOrderedHazard, "Use hazard model", 7, 72, 170, 10},
    {ControlKind::kCheckBox, kCheckOrderedEndpoints, "Set interval endpoints:", 17, 86, 96, 10,
     kStyleDisabled},
    {ControlKind::kEdit, kEditOrderedEndpoints, "", 116, 85, 78, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckOrderedPanel, "Use panel data, random effects model:", 7, 104,
     176, 10},
    {ControlKind::kText, kIdStatic, "Number of periods:", 17, 118, 90, 8},
    {ControlKind::kRadioButton, kRadioOrderedFixedPeriods, "Fixed number:", 17, 130, 86, 10,
     kStyleGroup | kStyleDisabled},
    {ControlKind::kEdit, kEditOrderedPeriods, "", 108, 129, 40, 12, kStyleDisabled},
    {ControlKind::kRadioButton, kRadioOrderedVaryingPeriods, "Varies, indicated by variable:", 17,
     145, 112, 10, kStyleDisabled},
    {ControlKind::kComboBox, kComboOrderedPeriodIndicator, "", 130, 143, 64, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckOrderedHet, "Use heteroscedastic model:", 205, 8, 133, 10},
    {ControlKind::kGroupBox, kGroupOrderedHet, "Heteroscedastic variables:", 205, 22, 133, 124},
    {ControlKind::kListView, kListOrderedHet, "", 210, 34, 56, 106, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOrderedHetChoose, "<<", 269, 66, 16, 14, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOrderedHetRelease, ">>", 269, 86, 16, 14, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 288, 34, 46, 106, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 205, 153, 64, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 273, 153, 65, 14},
};

inline constexpr ControlTemplate kOrderedOutputControls[] = {
    {ControlKind::kCheckBox, kCheckOrderedMarginal, "Display marginal effects", 7, 8, 150, 10},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 7, 26, 80, 14},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 92, 26, 80, 14},
};

// The Main page of VOSKAR and DISCRETE CHOICE, whose data types differ.
#define TBK_CHOICE_MAIN(data_types)                                                                 \
  {ControlKind::kGroupBox, kGroupChoiceVariable, "Choice variable", 7, 2, 331, 42},                 \
      {ControlKind::kText, kIdStatic, "Choice variable:", 14, 15, 60, 8},                           \
      {ControlKind::kComboBox, kComboChoiceVariable, "", 76, 13, 80, 12, kStyleEditable},           \
      {ControlKind::kText, kIdStatic, "Data type:", 170, 15, 40, 8},                                \
      {ControlKind::kDropList, kListChoiceDataType, data_types, 212, 13, 118, 12},                  \
      {ControlKind::kCheckBox, kCheckWeight, "Use ordinary weights:", 14, 28, 90, 10},              \
      {ControlKind::kComboBox, kComboWeight, "", 106, 26, 80, 12, kStyleEditable | kStyleDisabled}, \
      {ControlKind::kGroupBox, kGroupChoiceSet, "Choice set", 7, 46, 331, 108},                     \
      {ControlKind::kRadioButton,                                                                   \
       kRadioChoiceSetFixed,                                                                        \
       "Fixed number of choices:",                                                                  \
       14,                                                                                          \
       57,                                                                                          \
       150,                                                                                         \
       10,                                                                                          \
       kStyleGroup},                                                                                \
      {ControlKind::kText, kTextChoiceNamesFixed, "Choice names:", 24, 71, 54, 8},                  \
      {ControlKind::kEdit, kEditChoiceNamesFixed, "", 80, 69, 250, 12},                             \
      {ControlKind::kCheckBox,                                                                      \
       kCheckChoiceSampleWeights,                                                                   \
       "Use choice based sampling weights:",                                                        \
       24,                                                                                          \
       84,                                                                                          \
       142,                                                                                         \
       10},                                                                                         \
      {ControlKind::kEdit, kEditChoiceSampleWeights, "", 168, 83, 162, 12, kStyleDisabled},         \
      {ControlKind::kCheckBox,                                                                      \
       kCheckChoiceOneLine,                                                                         \
       "Data coded on one line. Code:",                                                             \
       24,                                                                                          \
       97,                                                                                          \
       142,                                                                                         \
       10},                                                                                         \
      {ControlKind::kEdit, kEditChoiceOneLineCode, "", 168, 96, 60, 12, kStyleDisabled},            \
      {ControlKind::kRadioButton,                                                                   \
       kRadioChoiceSetVariable,                                                                     \
       "Variable number of choices:",                                                               \
       14,                                                                                          \
       111,                                                                                         \
       150,                                                                                         \
       10},                                                                                         \
      {ControlKind::kText, kIdStatic, "Count variable:", 24, 125, 54, 8},                           \
      {ControlKind::kComboBox,         kComboChoiceCount, "", 80, 123, 60, 12,                      \
       kStyleEditable | kStyleDisabled},                                                            \
      {ControlKind::kCheckBox,                                                                      \
       kCheckChoiceUniversal,                                                                       \
       "Use universal choice set indicator:",                                                       \
       144,                                                                                         \
       124,                                                                                         \
       136,                                                                                         \
       10,                                                                                          \
       kStyleDisabled},                                                                             \
      {ControlKind::kComboBox,         kComboChoiceUniversal, "", 282, 123, 48, 12,                 \
       kStyleEditable | kStyleDisabled},                                                            \
      {ControlKind::kText, kTextChoiceNamesVariable, "Choice names:", 24, 139, 54, 8},              \
      {ControlKind::kEdit, kEditChoiceNamesVariable, "", 80, 137, 250, 12, kStyleDisabled},         \
      {ControlKind::kCheckBox, kCheckChoiceIia, "Perform IIA test on choices:", 7, 158, 106, 10},   \
      {ControlKind::kEdit, kEditChoiceIia, "", 114, 157, 62, 12, kStyleDisabled},                   \
      {ControlKind::kCheckBox, kCheckChoiceScaling, "Use data scaling:", 184, 158, 70, 10}, {       \
    ControlKind::kEdit, kEditChoiceScaling, "", 256, 157, 82, 12, kStyleDisabled                    \
  }

// The utility functions of VOSKAR's and DISCRETE CHOICE's Options pages, from top: the
// attributes (1086) and the interactions with the constants (1277) taken from the available
// names (1084), or the functions written out with a Box-Cox parameter.
#define TBK_CHOICE_UTILITIES(top)                                                              \
  {ControlKind::kGroupBox, kGroupChoiceUtility, "Utility functions", 7, (top), 331, 104},      \
      {ControlKind::kGroupBox, kGroupChoiceAttributes, "Attributes:", 14, (top) + 10, 76, 45}, \
      {ControlKind::kListView, kListChoiceAttributes, "", 19, (top) + 20, 66, 31},             \
      {ControlKind::kPushButton, kButtonChoiceAttributeCopy, "<<", 94, (top) + 19, 18, 12},    \
      {ControlKind::kPushButton, kButtonChoiceAttributeDelete, ">>", 94, (top) + 35, 18, 12},  \
      {ControlKind::kGroupBox, kGroupChoiceAsc, "Interact with ASC:", 14, (top) + 56, 76, 45}, \
      {ControlKind::kListView, kListChoiceAsc, "", 19, (top) + 66, 66, 31},                    \
      {ControlKind::kPushButton, kButtonChoiceAscCopy, "<<", 94, (top) + 65, 18, 12},          \
      {ControlKind::kPushButton, kButtonChoiceAscDelete, ">>", 94, (top) + 81, 18, 12},        \
      {ControlKind::kListView, kListAvailable, "", 116, (top) + 12, 80, 88},                   \
      {ControlKind::kCheckBox,                                                                 \
       kCheckChoiceUtility,                                                                    \
       "Specify utility functions:",                                                           \
       204,                                                                                    \
       (top) + 10,                                                                             \
       126,                                                                                    \
       10},                                                                                    \
      {ControlKind::kMultiLineEdit,                                                            \
       kEditChoiceUtility,                                                                     \
       "",                                                                                     \
       204,                                                                                    \
       (top) + 22,                                                                             \
       127,                                                                                    \
       62,                                                                                     \
       kStyleDisabled},                                                                        \
      {ControlKind::kCheckBox, kCheckChoiceBoxCox, "Box Cox:", 204, (top) + 88, 40, 10,        \
       kStyleDisabled},                                                                        \
  {                                                                                            \
    ControlKind::kEdit, kEditChoiceLambda, "", 246, (top) + 87, 40, 12, kStyleDisabled         \
  }

inline constexpr ControlTemplate kVoskarMainControls[] = {
    TBK_CHOICE_MAIN("Individual choice\nProportion\nFrequency"),
};

inline constexpr ControlTemplate kVoskarOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckChoiceLabels, "Use one line setup. Labels:", 7, 6, 110, 10},
    {ControlKind::kEdit, kEditChoiceLabels, "", 120, 5, 218, 12, kStyleDisabled},
    TBK_CHOICE_UTILITIES(19),
    {ControlKind::kCheckBox, kCheckChoiceIvSet, "Inclusive value setup (IVSET):", 7, 128, 116, 10},
    {ControlKind::kEdit, kEditChoiceIvSet, "", 124, 127, 214, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceLagrange,
     "Perform Lagrange Multiplier test at start values", 7, 143, 220, 10},
    {ControlKind::kPushButton, kButtonTreeSpecification, "Tree Specification...", 7, 156, 80, 14},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 92, 156, 70, 14},
};

// The name kept by a check box, in its edit at the right.
#define TBK_CHOICE_KEEP(check, label, edit, top)                       \
  {ControlKind::kCheckBox, check, label, 182, (top), 86, 10}, {        \
    ControlKind::kEdit, edit, "", 270, (top)-1, 60, 12, kStyleDisabled \
  }

inline constexpr ControlTemplate kVoskarOutputControls[] = {
    {ControlKind::kGroupBox, kGroupChoiceDisplay, "Display", 7, 4, 160, 104},
    {ControlKind::kCheckBox, kCheckChoiceCovariance, "Covariance matrix", 14, 16, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceCrosstab, "Crosstabs", 14, 28, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceDescribe, "Descriptive stats", 14, 40, 140, 10},
    {ControlKind::kCheckBox, kCheckChoicePredictions, "Predictions", 14, 52, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceShowTree, "Tree", 14, 64, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceEffects, "Marginal effects:", 14, 77, 68, 10},
    {ControlKind::kEdit, kEditChoiceEffects, "", 84, 76, 76, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceWeightedEffects, "Weights", 24, 91, 50, 10,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceEffectsAtMeans, "Use means", 80, 91, 60, 10,
     kStyleDisabled},
    {ControlKind::kGroupBox, kGroupChoiceKeep, "Keep as variables", 175, 4, 163, 104},
    TBK_CHOICE_KEEP(kCheckChoiceBranchIv, "Branch IVs:", kEditChoiceBranchIv, 16),
    TBK_CHOICE_KEEP(kCheckChoiceLimbIv, "Limb IVs:", kEditChoiceLimbIv, 29),
    TBK_CHOICE_KEEP(kCheckChoiceTrunkIv, "Trunk IVs:", kEditChoiceTrunkIv, 42),
    TBK_CHOICE_KEEP(kCheckChoiceProbabilities, "Probabilities:", kEditChoiceProbabilities, 55),
    TBK_CHOICE_KEEP(kCheckChoiceBranchProbabilities,
                    "Branch probabilities:", kEditChoiceBranchProbabilities, 68),
    TBK_CHOICE_KEEP(kCheckChoiceUtilities, "Utility functions:", kEditChoiceUtilities, 81),
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 7, 116, 130, 10},
    {ControlKind::kEdit, kEditTableName, "", 140, 115, 60, 12, kStyleDisabled},
};

inline constexpr ControlTemplate kTreeSpecificationControls[] = {
    {ControlKind::kListView, kTreeNodes, "", 7, 7, 166, 121},
    {ControlKind::kPushButton, kButtonTreeAddSibling, "Add Sibling Node", 180, 7, 63, 14},
    {ControlKind::kPushButton, kButtonTreeAddChild, "Add Child Node", 180, 25, 63, 14},
    {ControlKind::kPushButton, kButtonTreeRename, "Rename Node", 180, 43, 63, 14, kStyleDisabled},
    {ControlKind::kPushButton, kButtonTreeRemove, "Remove Node", 180, 61, 63, 14, kStyleDisabled},
    {ControlKind::kDefPushButton, kIdOk, "OK", 180, 96, 63, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 180, 114, 63, 14, kStyleRejects},
};

inline constexpr ControlTemplate kMnpMainControls[] = {
    {ControlKind::kText, kIdStatic, "Choice variable:", 7, 8, 60, 8},
    {ControlKind::kComboBox, kComboChoiceVariable, "", 70, 6, 80, 12, kStyleEditable},
    {ControlKind::kText, kIdStatic, "Data type:", 160, 8, 38, 8},
    {ControlKind::kDropList, kListChoiceDataType, "Individual\nProportion\nFrequency", 200, 6, 90,
     12},
    {ControlKind::kText, kIdStatic, "Choice names:", 7, 24, 60, 8},
    {ControlKind::kEdit, kEditMnpChoiceNames, "", 70, 22, 268, 12},
    {ControlKind::kCheckBox, kCheckChoiceLabels, "Data coded on one line. Code:", 7, 39, 120, 10},
    {ControlKind::kEdit, kEditChoiceLabels, "", 130, 38, 80, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupChoiceUtility, "Utility functions", 7, 53, 331, 116},
    {ControlKind::kRadioButton, kRadioMnpLists, "Rhs/Rh2:", 14, 64, 80, 10, kStyleGroup},
    {ControlKind::kGroupBox, kGroupChoiceAttributes, "Attributes (Rhs):", 14, 76, 80, 44},
    {ControlKind::kListView, kListChoiceAttributes, "", 19, 86, 70, 30},
    {ControlKind::kPushButton, kButtonChoiceAttributeCopy, "<<", 98, 84, 18, 12},
    {ControlKind::kPushButton, kButtonChoiceAttributeDelete, ">>", 98, 100, 18, 12},
    {ControlKind::kGroupBox, kGroupChoiceAsc, "Characteristics (Rh2):", 14, 121, 80, 45},
    {ControlKind::kListView, kListChoiceAsc, "", 19, 131, 70, 31},
    {ControlKind::kPushButton, kButtonChoiceAscCopy, "<<", 98, 130, 18, 12},
    {ControlKind::kPushButton, kButtonChoiceAscDelete, ">>", 98, 146, 18, 12},
    {ControlKind::kListView, kListAvailable, "", 120, 66, 80, 98},
    {ControlKind::kRadioButton, kRadioMnpFunctions, "Specify utility functions:", 206, 64, 126, 10},
    {ControlKind::kCheckBox, kCheckChoiceBoxCox, "Box Cox:", 214, 78, 40, 10, kStyleDisabled},
    {ControlKind::kEdit, kEditChoiceLambda, "", 256, 77, 40, 12, kStyleDisabled},
    {ControlKind::kEdit, kEditChoiceUtility, "", 214, 92, 117, 12, kStyleDisabled},
};

// One model's group of the multinomial probit, HEV and RPL Options page: all three share the
// place below the model list.
#define TBK_MNP_VARIABLES(group, list, choose, release, available)                   \
  {ControlKind::kGroupBox, group, "Variables:", 14, 90, 90, 74},                     \
      {ControlKind::kListView, list, "", 19, 100, 80, 60, kStyleDisabled},           \
      {ControlKind::kPushButton, choose, "<<", 110, 112, 18, 12, kStyleDisabled},    \
      {ControlKind::kPushButton, release, ">>", 110, 128, 18, 12, kStyleDisabled}, { \
    ControlKind::kListView, available, "", 134, 92, 90, 72, kStyleDisabled           \
  }

inline constexpr ControlTemplate kMnpOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Model:", 7, 8, 28, 8},
    {ControlKind::kDropList, kListMnpModel,
     "Multinomial Probit\nHetero. Extreme Value\nRandom Parameters Logit", 36, 6, 110, 12},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 200, 5, 66, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 270, 5, 68, 14},
    {ControlKind::kGroupBox, kGroupMnp, "MNP model", 7, 24, 331, 145},
    {ControlKind::kCheckBox, kCheckMnpPoints, "Number of points for simulated probabilities:", 14,
     36, 176, 10},
    {ControlKind::kEdit, kEditMnpPoints, "", 192, 35, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMnpCorrelation, "Specify correlation structure:", 14, 50, 112,
     10},
    {ControlKind::kEdit, kEditMnpCorrelation, "", 128, 49, 203, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMnpDeviations, "Specify standard deviation pattern:", 14, 64,
     138, 10},
    {ControlKind::kEdit, kEditMnpDeviations, "", 154, 63, 177, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMnpHeterogeneity, "Covariance heterogeneity:", 14, 78, 112, 10},
    TBK_MNP_VARIABLES(kGroupMnpHeterogeneity, kListMnpHeterogeneity, kButtonMnpHeterogeneityChoose,
                      kButtonMnpHeterogeneityRelease, kListAvailable),
    {ControlKind::kGroupBox, kGroupHev, "HEV model", 7, 24, 331, 145},
    {ControlKind::kCheckBox, kCheckHevDeviations, "Specify standard deviation pattern:", 14, 36,
     138, 10},
    {ControlKind::kEdit, kEditHevDeviations, "", 154, 35, 177, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupRpl, "RPL model", 7, 24, 331, 145},
    {ControlKind::kCheckBox, kCheckRplPoints, "Number of points for simulated probabilities:", 14,
     36, 176, 10},
    {ControlKind::kEdit, kEditRplPoints, "", 192, 35, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRplCorrelated, "Correlated parameters", 14, 50, 120, 10},
    {ControlKind::kCheckBox, kCheckRplFunctions, "Specify random parameters:", 14, 64, 112, 10},
    {ControlKind::kEdit, kEditRplFunctions, "", 128, 63, 203, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRplMeans, "Heterogeneity in mean:", 14, 78, 112, 10},
    TBK_MNP_VARIABLES(kGroupRplMeans, kListRplMeans, kButtonRplMeansChoose, kButtonRplMeansRelease,
                      kListRplAvailable),
};

inline constexpr ControlTemplate kMnpOutputControls[] = {
    {ControlKind::kCheckBox, kCheckChoiceCovariance, "Display covariance matrix", 7, 8, 150, 10},
    {ControlKind::kCheckBox, kCheckChoiceCrosstab, "Display crosstabs", 7, 21, 150, 10},
    {ControlKind::kCheckBox, kCheckChoiceDescribe, "Display descriptive statistics", 7, 34, 150,
     10},
    {ControlKind::kCheckBox, kCheckChoicePredictions, "Display predictions", 7, 47, 150, 10},
    {ControlKind::kCheckBox, kCheckChoiceEffects, "Display marginal effects:", 7, 61, 96, 10},
    {ControlKind::kEdit, kEditChoiceEffects, "", 106, 60, 100, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceWeightedEffects, "Weights", 17, 75, 50, 10,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceEffectsAtMeans, "Use means", 72, 75, 60, 10,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMnpProbabilities, "Keep choice probabilities as variable:", 7,
     91, 140, 10},
    {ControlKind::kEdit, kEditMnpProbabilities, "", 150, 90, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceUtilities, "Keep utilities as variable:", 7, 106, 140, 10},
    {ControlKind::kEdit, kEditChoiceUtilities, "", 150, 105, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMnpParameters, "Keep individual parameters", 7, 121, 150, 10},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 7, 138, 80, 14},
};

inline constexpr ControlTemplate kDiscreteMainControls[] = {
    TBK_CHOICE_MAIN("Individual choice\nProportion\nFrequency\nRank\nBest Worst\nBest then "
                    "Worst\nWorst then Best"),
};

inline constexpr ControlTemplate kDiscreteOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Model type:", 7, 7, 42, 8},
    {ControlKind::kDropList, kListDiscreteModelType, "Discrete Choice\nRandom Parameters Logit", 50,
     5, 110, 12},
    {ControlKind::kCheckBox, kCheckDiscreteSequential, "Sequential estimation", 170, 6, 90, 10},
    {ControlKind::kCheckBox, kCheckDiscreteConditional, "Conditional model", 262, 6, 76, 10},
    {ControlKind::kCheckBox, kCheckChoiceLabels, "Use one line setup. Attribute labels:", 7, 21,
     136, 10},
    {ControlKind::kEdit, kEditChoiceLabels, "", 145, 20, 193, 12, kStyleDisabled},
    TBK_CHOICE_UTILITIES(35),
    {ControlKind::kPushButton, kButtonTreeSpecification, "Tree Specification...", 7, 146, 80, 14},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 92, 146, 70, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 167, 146, 76, 14},
};

inline constexpr ControlTemplate kDiscreteOutputControls[] = {
    {ControlKind::kGroupBox, kGroupChoiceDisplay, "Display", 7, 4, 160, 116},
    {ControlKind::kCheckBox, kCheckChoiceCovariance, "Covariance matrix", 14, 16, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceCrosstab, "Crosstabs", 14, 28, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceDescribe, "Descriptive stats", 14, 40, 140, 10},
    {ControlKind::kCheckBox, kCheckChoicePredictions, "Predictions", 14, 52, 140, 10},
    {ControlKind::kCheckBox, kCheckChoiceEffects, "Marginal effects:", 14, 66, 68, 10},
    {ControlKind::kEdit, kEditChoiceEffects, "", 84, 65, 76, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceWeightedEffects, "Compute by prob. weighted average", 20,
     81, 144, 10, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckChoiceEffectsAtMeans, "Compute at means", 20, 94, 144, 10,
     kStyleDisabled},
    {ControlKind::kGroupBox, kGroupChoiceKeep, "Keep as variables", 175, 4, 163, 116},
    TBK_CHOICE_KEEP(kCheckChoiceBranchIv, "Branch IVs:", kEditChoiceBranchIv, 16),
    TBK_CHOICE_KEEP(kCheckChoiceProbabilities, "Probabilities:", kEditChoiceProbabilities, 29),
    TBK_CHOICE_KEEP(kCheckChoiceBranchProbabilities,
                    "Branch probabilities:", kEditChoiceBranchProbabilities, 42),
    TBK_CHOICE_KEEP(kCheckChoiceUtilities, "Utility functions:", kEditChoiceUtilities, 55),
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 7, 128, 130, 10},
    {ControlKind::kEdit, kEditTableName, "", 140, 127, 60, 12, kStyleDisabled},
};

inline constexpr ControlTemplate kMlogitMainControls[] = {
    TBK_CHOICE_DEPENDENT_AND_REGRESSORS,
    {ControlKind::kGroupBox, kGroupMlogitGme, "Generalized Maximum Entropy", 214, 108, 124, 60},
    {ControlKind::kCheckBox, kCheckMlogitGme, "Estimate GME Model", 220, 120, 112, 10},
    {ControlKind::kCheckBox, kCheckMlogitScale, "Scale by 1/N not 1/sqr(N)", 220, 133, 112, 10},
    {ControlKind::kEdit, kEditMlogitSupportPoints, "", 220, 148, 20, 12},
    {ControlKind::kText, kTextMlogitSupportPoints, "Number of support points", 243, 150, 92, 8},
};

inline constexpr ControlTemplate kMlogitOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupMlogitModel, "Model", 7, 4, 164, 68},
    {ControlKind::kCheckBox, kCheckMlogitChoiceBased, "Use choice based sampling", 14, 16, 140, 10},
    {ControlKind::kCheckBox, kCheckMlogitBurr, "Scobit (Burr) Model", 14, 29, 140, 10},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 14, 48, 70, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 88, 48, 76, 14},
    {ControlKind::kGroupBox, kGroupMlogitOutput, "Output", 7, 78, 260, 58},
    {ControlKind::kCheckBox, kCheckMlogitMarginal, "Display marginal effects", 14, 90, 150, 10},
    {ControlKind::kCheckBox, kCheckMlogitCovariance, "Display parameter covariance matrix", 14, 103,
     150, 10},
    {ControlKind::kCheckBox, kCheckMlogitTable, "Keep model results for table as:", 14, 117, 128,
     10},
    {ControlKind::kEdit, kEditMlogitTable, "", 144, 116, 60, 12, kStyleDisabled},
};

#undef TBK_CHOICE_LIST_PAIR
#undef TBK_CHOICE_DEPENDENT_AND_REGRESSORS
#undef TBK_CHOICE_MAIN
#undef TBK_CHOICE_UTILITIES
#undef TBK_CHOICE_KEEP
#undef TBK_MNP_VARIABLES

}  // namespace tbk::res

#endif  // TBK_RES_DISCRETE_CHOICE_TEMPLATES
