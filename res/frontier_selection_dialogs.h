// The command builder's pages of the frontiers, the selection models and the two-equation
// models: FRONTIER, SELECTION and INCIDENTAL, SWITCH, NTOBIT and BTOBIT, each a Main and an
// Options page. Their ids and templates; the table in res/dialog_templates.h lists them. Include
// res/dialog_templates.h, which includes this file after the template types. The controls with
// one role on every builder page (the variable lists 1084 and 1086, the dependent variable 1202,
// the weight 1231/1297/1232, the option dialogs' buttons 1212 to 1215, ...) keep their names
// from res/command_builder_dialogs.h; FRONTIER's and SELECTION's Main pages are the regression
// Main page of res/censored_dialogs.h.
#pragma once

#include "res/binary_choice_dialogs.h"
#include "res/censored_dialogs.h"
#include "res/command_builder_dialogs.h"

namespace tbk::res {

// FRONTIER (its panel's periods have the ids of PROBIT's, res/binary_choice_dialogs.h).
inline constexpr int kDialogFrontierMain = 606;
// A page's Options id can't be worked out from its Main id: 630 is 24 above FRONTIER's 606, but
// SELECTION's 642 is 45 above 597 and BTOBIT's 625 is 27 above 598. Pair the two by name.
inline constexpr int kDialogFrontierOptions = 630;
// The entries and their order are the newline-separated text in kFrontierOptionsControls. Counted
// from zero, 0 is production and 1 is cost, so code that reads a position depends on that text.
inline constexpr int kListFrontierType = 1274;   // production, cost
// One list holds two families of model. Counted from zero, 0 to 3 are the inefficiency
// distributions (half normal, exponential, truncated normal, gamma) and 4 to 7 the DEA forms
// (variable, constant, nondecreasing, nonincreasing returns). An entry inserted before "DEA
// (Variable Returns)" moves the boundary from 4 to 5.
inline constexpr int kListFrontierModel = 1275;  // the inefficiency or the DEA form
inline constexpr int kCheckFrontierList = 1154;
// The box and its edit are paired by role, not by neighbouring numbers: 1249 goes with 1257, and
// the efficiency box 1250 with 1258. ARMAX's Options page uses numbers in between, 1251 to 1256.
inline constexpr int kCheckFrontierBootstrap = 1249;
inline constexpr int kEditFrontierBootstrap = 1257;
inline constexpr int kCheckFrontierEfficiency = 1250;
inline constexpr int kEditFrontierEfficiency = 1258;
// The frames have ids of their own, where plain captions share kIdStatic, so a frame can be
// addressed singly.
inline constexpr int kGroupFrontierModel = 1992;
inline constexpr int kGroupFrontierOutput = 1993;
inline constexpr int kGroupFrontierPredictions = 1994;

// SELECTION and INCIDENTAL.
inline constexpr int kDialogSelectionMain = 597;
inline constexpr int kDialogSelectionOptions = 642;
inline constexpr int kDialogIncidentalMain = 599;
inline constexpr int kDialogIncidentalOptions = 655;
// SURE's estimator list in res/linear_model_dialogs.h has the same number, 1299, with other
// entries: position 0 is Heckman here and GLS there, while position 1 is MLE on both. A choice
// read by id means something only together with its page.
inline constexpr int kListSelectionEstimator = 1299;  // Heckman, MLE
inline constexpr int kTextSelectionRule = 1559;
// The entries are "1" and then "0", so the position is the reverse of the value: position 0
// selects the observations with Z=1, position 1 those with Z=0. Read the entry's text, or map the
// position, before using it as a number.
inline constexpr int kListSelectionRule = 1362;  // the Z (or Z1, Z2) that selects
inline constexpr int kCheckSelectionControls = 1361;
inline constexpr int kComboSelectionIndicator = 1363;
inline constexpr int kCheckSelectionTreatment = 1360;
// This box starts disabled on the page, unlike the controls and treatment boxes above it, so it
// can't be ticked until code enables it.
inline constexpr int kCheckSelectionTobit = 1359;
inline constexpr int kCheckSelectionMargin = 1286;
inline constexpr int kCheckSelectionLabelStrata = 1287;
// The last link of a chain on one row: the stratify box, its variable, the label box and this
// edit. All four start disabled, so each needs enabling before the labels can be typed.
inline constexpr int kEditSelectionStrataLabels = 1288;
inline constexpr int kGroupSelectionModel = 1995;
inline constexpr int kGroupSelectionOutput = 1996;

// The two-equation Main pages of INCIDENTAL, SWITCH, NTOBIT and BTOBIT: the lists of the two
// equations are filled by copying from the available names; NTOBIT's and BTOBIT's second
// dependent variable is kComboDependent2 (1203) of res/binary_choice_dialogs.h.
inline constexpr int kListEquation1 = 1276;  // ;Rh1=
// The ids run in pairs, copy then delete: 1278 and 1279 serve list 1276, 1280 and 1281 serve list
// 1277. HREG's Main page gives 1277, 1280 and 1281 to its variance function, so the second set
// isn't peculiar to two-equation models.
inline constexpr int kButtonCopyEquation1 = 1278;
inline constexpr int kButtonDeleteEquation1 = 1279;
inline constexpr int kListEquation2 = 1277;  // ;Rh2=
inline constexpr int kButtonCopyEquation2 = 1280;
inline constexpr int kButtonDeleteEquation2 = 1281;
// This frame surrounds both lists on INCIDENTAL's and SWITCH's Main pages. NTOBIT and BTOBIT have
// a frame for each equation instead, kGroupEquation1 and kGroupEquation2, because there each
// equation also has its own dependent variable.
inline constexpr int kGroupTwoEquationLists = 1997;
inline constexpr int kGroupEquation1 = 1998;
inline constexpr int kGroupEquation2 = 1999;
// The index is the equation, not the command: [0] is 2004 in the Equation 1 frame and [1] is 2005
// in the Equation 2 frame, and both commands show both. TBK_TOBIT_EQUATION takes the index as its
// k, which must be 0 or 1; a larger one would read past the array and fail to compile in a
// constexpr template.
inline constexpr int kTextEquationDependent[2] = {2004, 2005};   // NTOBIT, BTOBIT
inline constexpr int kTextEquationRegressors[2] = {2006, 2007};  //
// The Model and Output frames of four commands' Options pages. Only the ids are shared, not the
// size: the frames are 150 wide where TBK_OPTION_BUTTONS draws them and 331 wide on SWITCH's page.
inline constexpr int kGroupOptionsModel = 2002;
inline constexpr int kGroupOptionsOutput = 2003;

// SWITCH, NTOBIT and BTOBIT.
inline constexpr int kDialogSwitchMain = 611;
inline constexpr int kDialogSwitchOptions = 637;
inline constexpr int kDialogNtobitMain = 595;
// NTOBIT's 638 and BTOBIT's 625 are laid out from the same control array, and so are their Main
// pages 595 and 598. The control ids are therefore the same for both commands, and the dialog id
// is what tells them apart.
inline constexpr int kDialogNtobitOptions = 638;
inline constexpr int kDialogBtobitMain = 598;
inline constexpr int kDialogBtobitOptions = 625;
// Position 0 is min(y1, y2) and position 1 is max(y1, y2), as set by the text in
// kSwitchOptionsControls; reordering that text changes what a stored position means.
inline constexpr int kListSwitchMechanism = 1282;  // min(y1, y2), max(y1, y2)
// This combo goes with the separate box 1285, not with 1283, the correlated box, which stands
// alone. It starts disabled, as its box starts unticked in the template.
inline constexpr int kComboSwitchIndicator = 1284;
inline constexpr int kCheckSwitchSeparate = 1285;
inline constexpr int kCheckSwitchCorrelated = 1283;

// The Model frame covers y 2 to 90 and the Output frame y 92 to 170. Predictions is nested in
// Output at x 13 to 203, which leaves x 210 onward for the bootstraps and Model Estimates. Array
// order matters for the radio buttons: kStyleGroup on "Fixed number:" opens their group and the
// same style on the periods edit closes it, so a control moved between them can split the pair.
// The radio buttons, edit and combo of the panel start disabled, to be freed when panel data is
// chosen.
inline constexpr ControlTemplate kFrontierOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupFrontierModel, "Model", 7, 2, 331, 88},
    {ControlKind::kText, kIdStatic, "Model type:", 13, 15, 46, 8},
    {ControlKind::kDropList, kListFrontierType, "Production Frontier\nCost Frontier", 60, 13, 96,
     12},
    {ControlKind::kDropList, kListFrontierModel,
     "Half Normal\nExponential\nTruncated Normal\nGamma\nDEA (Variable Returns)\nDEA (Constant "
     "Returns)\nDEA (Nondecreasing Rtns)\nDEA (Nonincreasing Rtns)\n",
     162, 13, 112, 12},
    {ControlKind::kCheckBox, kCheckPanelData,
     "Use panel data, random effects model or Malmquist index with DEA", 13, 31, 250, 10},
    {ControlKind::kText, kIdStatic, "Number of periods:", 23, 45, 80, 8},
    {ControlKind::kRadioButton, kRadioFixedPeriods, "Fixed number:", 23, 57, 70, 10,
     kStyleGroup | kStyleDisabled},
    {ControlKind::kRadioButton, kRadioVaryingPeriods, "Varies, indicated by variable:", 23, 71, 116,
     10, kStyleDisabled},
    {ControlKind::kEdit, kEditPanelPeriods, "0", 142, 56, 30, 12, kStyleGroup | kStyleDisabled},
    {ControlKind::kComboBox, kComboPeriodIndicator, "", 142, 70, 70, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 250, 50, 82, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 250, 68, 82, 14},
    {ControlKind::kGroupBox, kGroupFrontierOutput, "Output", 7, 92, 331, 78},
    {ControlKind::kGroupBox, kGroupFrontierPredictions, "Predictions", 13, 101, 190, 65},
    {ControlKind::kCheckBox, kCheckFrontierList, "Display predictions and estimated inefficiencies",
     19, 112, 180, 10},
    {ControlKind::kCheckBox, kCheckFrontierEfficiency, "Keep E[u|e] as variable:", 19, 126, 98, 10},
    {ControlKind::kEdit, kEditFrontierEfficiency, "", 120, 125, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 19, 141, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 19, 152, 68, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 92, 152, 76, 10},
    {ControlKind::kCheckBox, kCheckFrontierBootstrap, "No. of bootstraps for DEA:", 210, 106, 100,
     10},
    {ControlKind::kEdit, kEditFrontierBootstrap, "", 210, 119, 40, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 210, 146, 100, 14},
};

// "Optimization..." starts disabled here, unlike on the other Options pages of this header, so it
// has to be enabled before use. The rule's caption has its own id, kTextSelectionRule, instead of
// kIdStatic, so its text can be changed for a model with two selection variables. The stratify row
// fits exactly inside the Output frame: the label edit starts at x 240 and is 92 wide, ending at
// 332, six units short of the frame's edge at 338.
inline constexpr ControlTemplate kSelectionOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupSelectionModel, "Model", 7, 2, 331, 100},
    {ControlKind::kText, kIdStatic, "Estimator:", 13, 15, 40, 8},
    {ControlKind::kDropList, kListSelectionEstimator, "Heckman\nMLE", 56, 13, 70, 12},
    {ControlKind::kText, kTextSelectionRule, "Select observations with Z=", 13, 31, 120, 8},
    {ControlKind::kDropList, kListSelectionRule, "1\n0", 136, 29, 50, 12},
    {ControlKind::kCheckBox, kCheckSelectionControls,
     "Use control observations, binary indicator variable:", 13, 47, 192, 10},
    {ControlKind::kComboBox, kComboSelectionIndicator, "", 206, 46, 70, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSelectionTreatment, "Use treatment effects model", 13, 62, 150,
     10},
    {ControlKind::kCheckBox, kCheckSelectionTobit, "Use tobit specification", 13, 77, 150, 10,
     kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 250, 62, 82, 14,
     kStyleDisabled},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 250, 80, 82, 14},
    {ControlKind::kGroupBox, kGroupSelectionOutput, "Output", 7, 106, 331, 64},
    {ControlKind::kCheckBox, kCheckSelectionMargin, "Display marginal effects", 13, 118, 120, 10},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 13, 134, 92, 10,
     kStyleDisabled},
    {ControlKind::kComboBox, kComboStratify, "", 106, 133, 70, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSelectionLabelStrata, "Label strata:", 182, 134, 56, 10,
     kStyleDisabled},
    {ControlKind::kEdit, kEditSelectionStrataLabels, "", 240, 133, 92, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 182, 116, 74, 13},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 258, 116, 74, 13},
};

// The two lists of a page with one dependent variable (INCIDENTAL, SWITCH) under their titles.
#define TBK_TWO_EQUATION_LISTS(title1, title2)                                                     \
  {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},                             \
      {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},                \
      {ControlKind::kGroupBox, kGroupTwoEquationLists, "Independent variables:", 7, 34, 214, 100}, \
      {ControlKind::kText, kIdStatic, title1, 13, 45, 100, 8},                                     \
      {ControlKind::kListView, kListEquation1, "", 13, 55, 72, 74},                                \
      {ControlKind::kPushButton, kButtonCopyEquation1, "<<", 88, 70, 18, 12},                      \
      {ControlKind::kPushButton, kButtonDeleteEquation1, ">>", 88, 86, 18, 12},                    \
      {ControlKind::kText, kIdStatic, title2, 116, 45, 100, 8},                                    \
      {ControlKind::kListView, kListEquation2, "", 116, 55, 72, 74},                               \
      {ControlKind::kPushButton, kButtonCopyEquation2, "<<", 191, 70, 18, 12}, {                   \
    ControlKind::kPushButton, kButtonDeleteEquation2, ">>", 191, 86, 18, 12                        \
  }

// One equation of NTOBIT or BTOBIT in its group at x.
#define TBK_TOBIT_EQUATION(k, group, title, x, combo, list, copy, remove)                         \
  {ControlKind::kGroupBox, group, title, (x), 4, 106, 130},                                       \
      {ControlKind::kText, kTextEquationDependent[k], "Dependent variable:", (x) + 6, 15, 90, 8}, \
      {ControlKind::kComboBox, combo, "", (x) + 6, 25, 72, 12, kStyleEditable},                   \
      {ControlKind::kText,                                                                        \
       kTextEquationRegressors[k],                                                                \
       "Independent variables:",                                                                  \
       (x) + 6,                                                                                   \
       42,                                                                                        \
       90,                                                                                        \
       8},                                                                                        \
      {ControlKind::kListView, list, "", (x) + 6, 52, 72, 76},                                    \
      {ControlKind::kPushButton, copy, "<<", (x) + 81, 66, 18, 12}, {                             \
    ControlKind::kPushButton, remove, ">>", (x) + 81, 82, 18, 12                                  \
  }

// The available names right of the lists, and the weight row below.
#define TBK_TWO_EQUATION_AVAILABLE_AND_WEIGHT                                                       \
  {ControlKind::kListView, kListAvailable, "", 226, 8, 112, 126},                                   \
      {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 141, 90, 10},             \
      {ControlKind::kComboBox, kComboWeight, "", 98, 140, 76, 12, kStyleEditable | kStyleDisabled}, \
  {                                                                                                 \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 141, 48, 10, kStyleDisabled         \
  }

// Eleven controls come from the first macro and four from the second. Each macro ends without a
// comma, so the comma after each use is needed. The order of the equations is fixed by the titles:
// list 1276 holds the regression's variables and 1277 the probit's, and code that reads the lists
// must keep to that.
inline constexpr ControlTemplate kIncidentalMainControls[] = {
    TBK_TWO_EQUATION_LISTS("Equation 1 (Regression):", "Equation 2 (Probit):"),
    TBK_TWO_EQUATION_AVAILABLE_AND_WEIGHT,
};

// Differs from INCIDENTAL's page in the two titles alone; ids and positions come from the same
// macros, so a change to either macro alters both pages. The lists' frame ends at x 221 (7 + 214)
// and the available names start at 226.
inline constexpr ControlTemplate kSwitchMainControls[] = {
    TBK_TWO_EQUATION_LISTS("Equation 1:", "Equation 2:"),
    TBK_TWO_EQUATION_AVAILABLE_AND_WEIGHT,
};

// The macro places everything relative to x. With x = 7 the first frame runs to 113 (7 + 106);
// with x = 115 the second runs to 221, its list from 121 to 193 and its buttons from 196 to 214.
// The available names start at 226, so a wider frame would have to take its space from there. One
// combo and one list per equation are passed in, and mixing up the arguments would send a button's
// copies to the wrong equation.
inline constexpr ControlTemplate kTwoTobitMainControls[] = {
    TBK_TOBIT_EQUATION(0, kGroupEquation1, "Equation 1:", 7, kComboDependent, kListEquation1,
                       kButtonCopyEquation1, kButtonDeleteEquation1),
    TBK_TOBIT_EQUATION(1, kGroupEquation2, "Equation 2:", 115, kComboDependent2, kListEquation2,
                       kButtonCopyEquation2, kButtonDeleteEquation2),
    TBK_TWO_EQUATION_AVAILABLE_AND_WEIGHT,
};

// An Options page of the option dialogs' buttons alone: the model's two and the output's
// Model Estimates, with Fitted Values where the command has it.
#define TBK_OPTION_BUTTONS                                                                        \
  {ControlKind::kGroupBox, kGroupOptionsModel, "Model", 7, 2, 150, 56},                           \
      {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 13, 14, 110, 14},        \
      {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 13, 36, 110, 14}, \
      {ControlKind::kGroupBox, kGroupOptionsOutput, "Output", 7, 62, 150, 56}, {                  \
    ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 13, 74, 110, 14        \
  }

// Fitted Values is added below Model Estimates, which ends at y 88 (74 + 14). At 96 to 110 it
// still lies inside the Output frame, which the macro draws from 62 to 118.
inline constexpr ControlTemplate kIncidentalOptionsControls[] = {
    TBK_OPTION_BUTTONS,
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 13, 96, 110, 14},
};

// The macro's Output frame keeps its full height here, so the row at y 96 that INCIDENTAL fills
// with Fitted Values stays blank. Adding a button here gives it to NTOBIT and BTOBIT alike.
inline constexpr ControlTemplate kTwoTobitOptionsControls[] = {
    TBK_OPTION_BUTTONS,
};

// Doesn't use TBK_OPTION_BUTTONS, because the model settings need the full width and the two model
// buttons move to the right at x 250. It repeats that macro's button ids, so the same handling
// serves both layouts. A change to the macro's captions or sizes doesn't reach this page and has
// to be repeated here.
inline constexpr ControlTemplate kSwitchOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupOptionsModel, "Model", 7, 2, 331, 66},
    {ControlKind::kCheckBox, kCheckSwitchSeparate, "Separate using indicator variable:", 13, 15,
     130, 10},
    {ControlKind::kComboBox, kComboSwitchIndicator, "", 146, 14, 70, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckSwitchCorrelated, "Correlated equations", 13, 31, 130, 10},
    {ControlKind::kText, kIdStatic, "Observation mechanism:", 13, 48, 86, 8},
    {ControlKind::kDropList, kListSwitchMechanism, "min(y1, y2)\nmax(y1, y2)", 104, 46, 70, 12},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 250, 14, 82, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 250, 32, 82, 14},
    {ControlKind::kGroupBox, kGroupOptionsOutput, "Output", 7, 72, 331, 34},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 13, 85, 90, 14},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 110, 85, 90, 14},
};

#undef TBK_TWO_EQUATION_LISTS
#undef TBK_TOBIT_EQUATION
#undef TBK_TWO_EQUATION_AVAILABLE_AND_WEIGHT
#undef TBK_OPTION_BUTTONS

// The pages in the table of res/dialog_templates.h. FRONTIER's and SELECTION's Main pages are
// the regression Main page (the dependent variable, the regressors and the weight).
#define TBK_FRONTIER_SELECTION_DIALOG_TEMPLATES                                                    \
  {kDialogFrontierMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kLognormalMainControls},    \
      {kDialogFrontierOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                   \
       kFrontierOptionsControls},                                                                  \
      {kDialogSelectionMain, "Main", kBuilderPageWidth, kBuilderPageHeight,                        \
       kLognormalMainControls},                                                                    \
      {kDialogSelectionOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                  \
       kSelectionOptionsControls},                                                                 \
      {kDialogIncidentalMain, "Main", kBuilderPageWidth, kBuilderPageHeight,                       \
       kIncidentalMainControls},                                                                   \
      {kDialogIncidentalOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                 \
       kIncidentalOptionsControls},                                                                \
      {kDialogSwitchMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kSwitchMainControls},     \
      {kDialogSwitchOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                     \
       kSwitchOptionsControls},                                                                    \
      {kDialogNtobitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kTwoTobitMainControls},   \
      {kDialogNtobitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                     \
       kTwoTobitOptionsControls},                                                                  \
      {kDialogBtobitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kTwoTobitMainControls}, { \
    kDialogBtobitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                        \
        kTwoTobitOptionsControls                                                                   \
  }

}  // namespace tbk::res
