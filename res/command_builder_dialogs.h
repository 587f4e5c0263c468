// The command builder's dialogs: the Model dialog that shows a command's pages as tabs, the
// five option dialogs the pages share (Optimization, Model Estimates, Hypothesis Tests,
// Fitted Values, Equation), and the REGRESS pages with their three option dialogs. The same
// control id has the same role on every page that has it (the variable lists 1084 and 1086,
// "<<" 1181 and ">>" 1182, the dependent variable 1202, the weight 1231/1297/1232, and so on).
//
// The identifiers come first and need nothing else; the templates need the control types of
// res/dialog_templates.h, which includes this file again after those types.
#ifndef TBK_RES_COMMAND_BUILDER_IDS
#define TBK_RES_COMMAND_BUILDER_IDS

namespace tbk::res {

// The Model dialog: a tab control over the command's pages, "Run", "Cancel" and "?".
inline constexpr int kDialogModel = 234;
// The tab control is not an entry of kModelControls, so loading that template does not create it.
// It has to be made separately under this id, at the place given by kModelTabRect.
inline constexpr int kTabModelPages = 1196;
// Order is left, top, width, height, as in the control templates. The right edge, 7 + 352 = 359,
// meets that of Cancel (309 + 50), and the bottom, 6 + 192 = 198, stays 6 units above the buttons
// at 204. Move the buttons in kModelControls together with this.
inline constexpr int kModelTabRect[4] = {7, 6, 352, 192};  // dialog units

// Controls with one role on every builder page.
inline constexpr int kListAvailable = 1084;      // ONE and the variables
// In the dialogs with data-fill radio buttons the same number is kRadioFillAll, so look the id up
// in a known dialog before treating the control as a list.
inline constexpr int kListChosen = 1086;         // the chosen names (usually ;Rhs=)
inline constexpr int kEditPanelPeriods = 1240;   // the panel's periods (;Pds=)
// The Fixed/Random effects dialog uses 1181 for its time variable combo box. A handler shared by
// the pages must not take 1181 for "<<" there.
inline constexpr int kButtonChoose = 1181;       // "<<"
inline constexpr int kButtonRelease = 1182;      // ">>"
inline constexpr int kComboDependent = 1202;     // ;Lhs=
inline constexpr int kCheckWeight = 1231;        // ;Wts=
inline constexpr int kComboWeight = 1297;        //
// This refines the weight and has no meaning without one. On the REGRESS page it therefore starts
// disabled together with the weight's combo box, while the weight check box itself starts enabled.
inline constexpr int kCheckNoScaling = 1232;     // ,N
inline constexpr int kCheckStratify = 1183;      // ;Str=
inline constexpr int kComboStratify = 1180;      //
inline constexpr int kButtonBuilderHelp = 1173;  // "?"
inline constexpr int kButtonModelEstimates = 1212;
inline constexpr int kButtonOptimization = 1213;
inline constexpr int kButtonFittedValues = 1214;  // or the page's own sub-dialog
inline constexpr int kButtonHypothesisTests = 1215;

// Optimization.
inline constexpr int kDialogOptimization = 552;
inline constexpr int kCheckAlgorithm = 1379;
// The entries are DFP, BHHH, Broyden, Newton and Steepest Descent, at positions 0 to 4. Code that
// works from the selected position depends on the order of the text in kOptimizationControls.
inline constexpr int kListAlgorithm = 1188;
inline constexpr int kCheckStartValues = 1381;
inline constexpr int kEditStartValues = 1382;
// The three tolerance pairs do not follow a numeric pattern: the check boxes are 1387, 1386 and
// 1385, and their edits 1380, 1383 and 1384. Always pair them by name, never by adding an offset.
inline constexpr int kCheckFunctionTolerance = 1387;
inline constexpr int kEditFunctionTolerance = 1380;
inline constexpr int kCheckParameterTolerance = 1386;
inline constexpr int kEditParameterTolerance = 1383;
inline constexpr int kCheckGradientTolerance = 1385;
inline constexpr int kEditGradientTolerance = 1384;
inline constexpr int kCheckSetPermanently = 1388;
inline constexpr int kCheckHermite = 1389;
inline constexpr int kEditHermite = 1390;
inline constexpr int kCheckLaguerre = 1391;
inline constexpr int kEditLaguerre = 1392;
inline constexpr int kCheckMaxIterations = 1393;
// The REGRESS autocorrelation dialog has its iteration limit in an edit with this same number, but
// the check box beside it is 1251 there and 1393 here.
inline constexpr int kEditMaxIterations = 1255;
inline constexpr int kCheckOutputLevel = 1394;
// The entries are the digits 0 to 4 in rising order, so the selected position, counted from 0,
// equals the level shown. Inserting an entry anywhere but at the end would break that equality.
inline constexpr int kListOutputLevel = 1189;

// Model Estimates.
inline constexpr int kDialogModelEstimates = 612;
inline constexpr int kCheckPrintCovariance = 1184;
inline constexpr int kCheckKeepParameters = 1378;
// The pair 1317 and 1318 is used in the Model Estimates dialog and again on the REGRESS Output
// page, with the same caption in both, so one routine can read either.
inline constexpr int kCheckKeepTable = 1317;
inline constexpr int kEditTableName = 1318;
// 1131 is the most reused number here. It also stands for linear restrictions, least absolute
// deviations, the robust matrix, showing fixed effects and the box plots. Such ids are unique
// within one dialog and not across dialogs, so saved settings or messages need the dialog's id as
// well.
inline constexpr int kCheckCluster = 1131;
inline constexpr int kEditCluster = 1600;

// Hypothesis Tests.
inline constexpr int kDialogHypothesisTests = 557;
inline constexpr int kCheckTestRestrictions = 1252;
// Together with check box 1252 this forms the same pair of numbers as the restrictions on the
// REGRESS Options page, where the caption says impose and test instead of test.
inline constexpr int kEditTestRestrictions = 1256;
inline constexpr int kCheckLagrangeMultiplier = 1377;
inline constexpr int kCheckFixedRestrictions = 1375;
inline constexpr int kEditFixedRestrictions = 1376;
inline constexpr int kCheckLinearRestrictions = 1131;
// The edit has a number of its own, 1577, although its check box shares 1131 with other dialogs.
// The edit's number therefore identifies this pair where the check box's does not.
inline constexpr int kEditLinearRestrictions = 1577;

// Fitted Values.
inline constexpr int kDialogFittedValues = 556;
inline constexpr int kCheckListPredictions = 1154;
inline constexpr int kCheckKeepPredictions = 1249;
inline constexpr int kEditPredictionName = 1257;
inline constexpr int kCheckKeepResiduals = 1250;
inline constexpr int kEditResidualName = 1258;
// 1085 is also kListForcedAvailable, a list on the REGRESS Options page. The two never meet in one
// template, which is what makes the reuse workable.
inline constexpr int kRadioFillSample = 1085;
inline constexpr int kRadioFillAll = 1086;

// Equation: the equation's variables (1086) and the available names (1084).
inline constexpr int kDialogEquation = 672;

// REGRESS: the pages Main, Options and Output, and the Options page's three dialogs.
inline constexpr int kDialogRegressMain = 580;
inline constexpr int kDialogRegressOptions = 615;
inline constexpr int kDialogRegressOutput = 665;
inline constexpr int kDialogRegressAutocorrelation = 654;
inline constexpr int kDialogRegressFixedRandom = 659;
inline constexpr int kDialogRegressRandomCoefficients = 671;

// Main.
inline constexpr int kCheckLad = 1131;
// The template starts this at "0". The words that follow the box are a separate text control with
// the literal id 1578, so the sentence on screen is made of three controls: check box, edit and
// text.
inline constexpr int kEditBootstrap = 1579;
// 1190 is also the fixed periods check box on the REGRESS Options page. Both pages belong to one
// command, so a state kept for the whole command must be keyed by page and id, or one box would
// overwrite the other.
inline constexpr int kCheckGarch = 1190;
inline constexpr int kCheckGarchInMean = 1194;
inline constexpr int kEditGarchP = 1580;
// Both orders start at "1" in the template, so ticking the GARCH box without further typing
// describes a GARCH(1,1) model.
inline constexpr int kEditGarchQ = 1581;
inline constexpr int kCheckKeepConditionalVariance = 1132;
inline constexpr int kEditConditionalVariance = 1091;
inline constexpr int kCheckMleResults = 1133;
// Options.
inline constexpr int kCheckRestrictions = 1252;
inline constexpr int kEditRestrictions = 1256;
// The same number is kCheckLad on the Main page of this same command. Ask the page that owns the
// box, since the number alone cannot tell the two apart.
inline constexpr int kCheckRobust = 1131;
// The six entries are, from position 0: White, HC1, HC2, HC3, autocorrelation and the
// Phillips-Perron test. The number of periods beside the list is a separate edit, so a reader of
// this page has to combine the two controls.
inline constexpr int kListRobustKind = 1557;
inline constexpr int kEditRobustPeriods = 1254;
// This is the number of kButtonFittedValues, used for the page's own sub-dialog. A shared handler
// for 1214 has to choose the dialog to open by the page it came from.
inline constexpr int kButtonAutocorrelation = 1214;
// The standard, stepwise and panel radio buttons are alternatives. They form one group because
// kStyleGroup is on this first button and on no later control of the page.
inline constexpr int kRadioStandardModel = 1566;
inline constexpr int kRadioStepwise = 1567;
inline constexpr int kRadioPanel = 1568;
inline constexpr int kCheckOmitted = 1456;
// The omitted variables have a list id of their own and do not use kListChosen, but their source
// list is the common kListAvailable. Code that moves names with "<<" and ">>" therefore needs the
// ids of both lists passed in.
inline constexpr int kListOmitted = 1277;
inline constexpr int kButtonOmit = 1280;
inline constexpr int kButtonUnomit = 1281;
inline constexpr int kCheckForced = 1459;
inline constexpr int kListForced = 1278;
// The page has two lists of available names side by side, and a dialog cannot find two controls
// under one id. kListAvailable serves the omitted variables, so the forced ones need this second
// number.
inline constexpr int kListForcedAvailable = 1085;
inline constexpr int kButtonForce = 1282;
inline constexpr int kButtonUnforce = 1283;
inline constexpr int kButtonPanelSettings = 1455;
// Positions 0 to 3 are fixed and random effects together, fixed effects, random effects, and
// random coefficients. The first three fit the Fixed/Random effects dialog and the last the random
// coefficients dialog, so a change in the order of the text affects which settings belong to a
// choice.
inline constexpr int kListPanelKind = 1460;
inline constexpr int kCheckFixedPeriods = 1190;
// It starts at "0" and, like its check box, is enabled in the template, unlike the stratification
// controls of the same column.
inline constexpr int kEditFixedPeriods = 1576;
// Output.
inline constexpr int kCheckCusum = 1427;
inline constexpr int kCheckStandardize = 1428;
inline constexpr int kCheckPlotResiduals = 1429;
inline constexpr int kCheckPlotAgainst = 1431;
// Two conditions stand before this combo box: residuals are plotted, and they are plotted against
// a variable. Both this box and kCheckPlotAgainst start disabled, so enabling has to follow that
// order.
inline constexpr int kComboPlotAgainst = 1432;
// Autocorrelation.
inline constexpr int kCheckCorrection = 1436;
// The positions are 0 for Prais-Winsten, 1 for Cochrane-Orcutt, 2 for the grid search and 3 for
// MLE. The three grid edits below it concern position 2.
inline constexpr int kListCorrectionMethod = 1437;
inline constexpr int kCheckIterationsLimit = 1251;
inline constexpr int kEditIterationsLimit = 1255;
inline constexpr int kEditGridLower = 1356;
inline constexpr int kEditGridUpper = 1357;
// The bounds have the adjacent numbers 1356 and 1357, but the step is 1438. A loop over the three
// grid edits needs the names listed, not a range of numbers.
inline constexpr int kEditGridStep = 1438;
inline constexpr int kCheckDifferences = 1433;
inline constexpr int kEditDifferences = 1434;
// Fixed/Random effects.
inline constexpr int kCheckGroupMeans = 1468;
inline constexpr int kCheckNoConstant = 1469;
inline constexpr int kCheckShowFixedEffects = 1131;
inline constexpr int kCheckPanelAr1 = 1470;
inline constexpr int kCheckTwoWay = 1471;
// This takes the number that is "<<" elsewhere. It is free here because the dialog has no pair of
// variable lists; adding such a pair would first require a new number for this combo box.
inline constexpr int kComboTimeVariable = 1181;
inline constexpr int kCheckPanelWhite = 1472;
// It refines kCheckPanelWhite, under which it is indented. The number 1190 also belongs to the
// GARCH and fixed periods boxes of the pages, so it has to be read from this dialog.
inline constexpr int kCheckGroupSpecific = 1190;
inline constexpr int kCheckTwoStage = 1400;
inline constexpr int kEditInstruments = 1473;
inline constexpr int kCheckKeepPredictionsOnly = 1197;
// Random coefficients.
inline constexpr int kCheckPredictCoefficients = 1461;
inline constexpr int kCheckAllOls = 1462;
inline constexpr int kCheckNonrandom = 1463;
// The check boxes 1463 and 1465 belong to the edits 1467 and 1466, in crossed order. Computing an
// edit's id from its check box would swap the nonrandom variables and the group labels.
inline constexpr int kEditNonrandom = 1467;
inline constexpr int kCheckCommonVariance = 1464;
inline constexpr int kCheckGroupLabels = 1465;
inline constexpr int kEditGroupLabels = 1466;

// The frames around groups of controls.
inline constexpr int kGroupConvergence = 1901;
// The frames and the axis limit labels take the unbroken run 1901 to 1921. It lies above the other
// control ids of this header, whose highest is 1600, so a new frame can take 1922 without
// colliding with any of them.
inline constexpr int kGroupQuadrature = 1902;
inline constexpr int kGroupEquationVariables = 1903;
inline constexpr int kGroupIndependent = 1904;
inline constexpr int kGroupGarch = 1905;
inline constexpr int kGroupModelType = 1906;
inline constexpr int kGroupPredictions = 1907;
inline constexpr int kGroupResiduals = 1908;
inline constexpr int kGroupGridSearch = 1909;

// The Insert Command wizard: the catalogue page, the builder page that shows the chosen
// command's pages as tabs, and the page of the composed text.
inline constexpr int kDialogWizardCatalogue = 547;
inline constexpr int kDialogWizardBuilder = 548;
inline constexpr int kDialogWizardText = 564;
inline constexpr int kListWizardCategories = 1014;
inline constexpr int kListWizardCommands = 1016;
// The three wizard templates each have a text control with this id, so the code that shows the
// chosen command's name can be the same for every wizard page.
inline constexpr int kTextWizardName = 1021;  // bold: the command's name or title
inline constexpr int kTextWizardDescription = 1022;
inline constexpr int kTabWizardPages = 1176;
// Left, top, width and height. The tab control is not in kWizardBuilderControls and has to be
// created here. The name above it ends at 4 + 10 = 14, two units above this top, and both end at
// the right at 353.
inline constexpr int kWizardTabRect[4] = {7, 16, 346, 182};  // dialog units
inline constexpr int kEditWizardText = 1186;
inline constexpr int kGroupWizardSelection = 1910;

// DSTAT: Main (the variable lists) and Options.
inline constexpr int kDialogDstatMain = 550;
inline constexpr int kDialogDstatOptions = 551;
inline constexpr int kCheckDstatCovariance = 1184;
// 1132, 1133 and 1134 recur on the CROSSTAB Options page, where they show row, column and total
// proportions. The choices of the two commands must not share one store keyed by number.
inline constexpr int kCheckDstatCorrelation = 1132;
inline constexpr int kCheckDstatQuantiles = 1134;
inline constexpr int kCheckDstatNormalPlot = 1133;
inline constexpr int kCheckDstatSkewness = 1474;
inline constexpr int kCheckDstatAutocorrelation = 1475;
inline constexpr int kCheckDstatBoxPlots = 1131;
inline constexpr int kGroupDstatVariables = 1911;
inline constexpr int kGroupDstatOutput = 1912;

// CROSSTAB: Main (the two variables) and Options (labels and the output grid).
inline constexpr int kDialogCrosstabMain = 566;
inline constexpr int kDialogCrosstabOptions = 577;
inline constexpr int kComboCrosstabRow = 1198;
inline constexpr int kComboCrosstabColumn = 1192;
inline constexpr int kListCrosstabRowLabels = 1139;
inline constexpr int kButtonCrosstabAddRow = 1200;
inline constexpr int kButtonCrosstabRemoveRow = 1201;
inline constexpr int kListCrosstabColumnLabels = 1140;
// The column buttons are 1194 and 1195, while the row buttons are 1200 and 1201. 1194 is also
// kCheckGarchInMean, a check box, on the REGRESS Main page.
inline constexpr int kButtonCrosstabAddColumn = 1194;
inline constexpr int kButtonCrosstabRemoveColumn = 1195;
// Display and keep as matrix, by row: predictions, row, column and total proportions.
inline constexpr int kCheckCrosstabShowPredictions = 1199;
// The Keep ids fall from 1138 to 1135 down the grid, while the Show ids are 1199 and then 1132 to
// 1134. A row's two boxes are therefore paired by name: row proportions are 1132 and 1137, total
// proportions 1134 and 1135.
inline constexpr int kCheckCrosstabKeepPredictions = 1138;
inline constexpr int kCheckCrosstabShowRow = 1132;
inline constexpr int kCheckCrosstabKeepRow = 1137;
inline constexpr int kCheckCrosstabShowColumn = 1133;
inline constexpr int kCheckCrosstabKeepColumn = 1136;
inline constexpr int kCheckCrosstabShowTotal = 1134;
inline constexpr int kCheckCrosstabKeepTotal = 1135;
inline constexpr int kGroupCrosstabOutput = 1913;

// HISTOGRAM: Main (the variable) and Options (the bins).
inline constexpr int kDialogHistogramMain = 567;
inline constexpr int kDialogHistogramOptions = 576;
inline constexpr int kComboHistogramVariable = 1203;
// The six types stand at positions 0 to 5, from automatic to fixed proportion in bin. The edits
// below the list are shared by the types, so their contents must be read in the light of the
// position chosen here.
inline constexpr int kListHistogramType = 1191;
inline constexpr int kEditHistogramBins = 1216;
inline constexpr int kEditHistogramWidth = 1217;
inline constexpr int kEditHistogramProportion = 1100;
// This single edit takes the whole set of limits as text, in contrast to kEditHistogramLower and
// kEditHistogramUpper, which hold the two ends of the interval separately.
inline constexpr int kEditHistogramLimits = 1218;
inline constexpr int kEditHistogramLower = 1219;
inline constexpr int kEditHistogramUpper = 1220;
inline constexpr int kGroupHistogramInterval = 1914;

// PLOT, MPLOT and SPLOT.
inline constexpr int kDialogPlotMain = 569;
inline constexpr int kDialogPlotOptions = 579;
inline constexpr int kDialogMplotMain = 583;
inline constexpr int kDialogMplotOptions = 613;
inline constexpr int kDialogSplotMain = 568;
inline constexpr int kCheckPlotXVariable = 1208;  // enables 1202, the X variable
inline constexpr int kComboMplotY = 1206;         // MPLOT's Y axis matrix (1202: its X)
inline constexpr int kCheckPlotTitle = 1221;
inline constexpr int kEditPlotTitle = 1160;
inline constexpr int kCheckPlotFill = 1246;
inline constexpr int kCheckPlotRegression = 1247;
// The number lies far below the other control ids of this header, which start above 1000. A range
// check that expects four-digit control ids would miss this box.
inline constexpr int kCheckPlotGrid = 159;
inline constexpr int kCheckPlotXLimits = 1222;
inline constexpr int kEditPlotXLower = 1227;
// On the X axis the upper limit has the smaller number, 1226 against 1227, while on the Y axis it
// has the larger, 1225 against 1224. Taking the upper edit as lower plus one works for Y and fails
// for X.
inline constexpr int kEditPlotXUpper = 1226;
inline constexpr int kCheckPlotYLimits = 1223;
inline constexpr int kEditPlotYLower = 1224;
inline constexpr int kEditPlotYUpper = 1225;
// The three horizontal and the three vertical lines: each box enables its position.
inline constexpr int kCheckPlotBar[3] = {1405, 1406, 1407};
// Element i belongs to element i of kCheckPlotBar: the second horizontal line is box 1406 with
// position 1402. The template macro and any loop over the lines rely on both arrays having the
// same order and length.
inline constexpr int kEditPlotBar[3] = {1401, 1402, 1403};
inline constexpr int kCheckPlotSpike[3] = {1408, 1409, 1410};
// The positions jump from 1404 to 1096 and 1097, so they can be reached by index but not by
// counting up from the first. The third vertical line, for example, is box 1410 with position
// 1097.
inline constexpr int kEditPlotSpike[3] = {1404, 1096, 1097};
inline constexpr int kGroupPlotYVariables = 1915;
inline constexpr int kGroupPlotLines = 1916;
inline constexpr int kGroupSplotVariables = 1917;
inline constexpr int kTextPlotXLower = 1918;  // the limits' labels "Lower:" and "Upper:"
// These labels have ids of their own because the other captions share kIdStatic, which cannot
// single one out. With their own numbers, the labels can be enabled or greyed along with the
// limits they describe.
inline constexpr int kTextPlotXUpper = 1919;
inline constexpr int kTextPlotYLower = 1920;
inline constexpr int kTextPlotYUpper = 1921;

// The builder pages fill the area below the Model dialog's tabs.
inline constexpr int kBuilderPageWidth = 345;
// The height is the tab control's 192 less 20 units for the strip of tabs and the border. The
// lowest edge on the pages is 169, as with the REGRESS model type frame (39 + 130), and the
// rightmost is 342, the GARCH frame (230 + 112). A new control has to stay within 345 by 172.
inline constexpr int kBuilderPageHeight = 172;

}  // namespace tbk::res

#endif  // TBK_RES_COMMAND_BUILDER_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_COMMAND_BUILDER_TEMPLATES
#define TBK_RES_COMMAND_BUILDER_TEMPLATES

namespace tbk::res {

// Two separate guards let this header and res/dialog_templates.h include each other. If this
// header comes first, it defines the ids, then the other one defines its types and includes this
// header again; that inner pass skips the ids and defines the tables, and the outer pass skips the
// tables. A single guard over the whole header would leave the inner pass empty. In this table the
// accepting button, kIdOk, reads "Run".
inline constexpr ControlTemplate kModelControls[] = {
    {ControlKind::kDefPushButton, kIdOk, "Run", 254, 204, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 309, 204, 50, 14, kStyleRejects},
    {ControlKind::kPushButton, kButtonBuilderHelp, "?", 7, 205, 14, 12},
};

// Entries give kind, id, text, left, top, width, height and optional styles. A drop list's text
// holds its entries separated by line breaks. Nothing here starts disabled, so an edit may hold
// text while its check box is clear; the check box has to be consulted before the value is used.
inline constexpr ControlTemplate kOptimizationControls[] = {
    {ControlKind::kCheckBox, kCheckAlgorithm, "Use alternate algorithm:", 7, 8, 100, 10},
    {ControlKind::kDropList, kListAlgorithm, "DFP\nBHHH\nBroyden\nNewton\nSteepest Descent", 110, 6,
     90, 12},
    {ControlKind::kCheckBox, kCheckStartValues, "Set starting values:", 7, 24, 100, 10},
    {ControlKind::kEdit, kEditStartValues, "", 110, 23, 154, 12},
    {ControlKind::kGroupBox, kGroupConvergence, "Set convergence values:", 7, 40, 160, 58},
    {ControlKind::kCheckBox, kCheckFunctionTolerance, "Function:", 14, 53, 60, 10},
    {ControlKind::kEdit, kEditFunctionTolerance, "", 80, 52, 70, 12},
    {ControlKind::kCheckBox, kCheckParameterTolerance, "Parameters:", 14, 67, 60, 10},
    {ControlKind::kEdit, kEditParameterTolerance, "", 80, 66, 70, 12},
    {ControlKind::kCheckBox, kCheckGradientTolerance, "Gradient:", 14, 81, 60, 10},
    {ControlKind::kEdit, kEditGradientTolerance, "", 80, 80, 70, 12},
    {ControlKind::kCheckBox, kCheckSetPermanently, "Change permanently", 174, 53, 90, 10},
    {ControlKind::kGroupBox, kGroupQuadrature, "Set num. quadrature points:", 7, 102, 160, 44},
    {ControlKind::kCheckBox, kCheckHermite, "Hermite:", 14, 115, 60, 10},
    {ControlKind::kEdit, kEditHermite, "", 80, 114, 70, 12},
    {ControlKind::kCheckBox, kCheckLaguerre, "Laguerre:", 14, 129, 60, 10},
    {ControlKind::kEdit, kEditLaguerre, "", 80, 128, 70, 12},
    {ControlKind::kCheckBox, kCheckMaxIterations, "Set max. iterations:", 7, 153, 100, 10},
    {ControlKind::kEdit, kEditMaxIterations, "", 110, 152, 50, 12},
    {ControlKind::kCheckBox, kCheckOutputLevel, "Technical output level:", 7, 169, 100, 10},
    {ControlKind::kDropList, kListOutputLevel, "0\n1\n2\n3\n4", 110, 167, 50, 12},
    {ControlKind::kPushButton, kButtonBuilderHelp, "?", 7, 188, 18, 14},
    {ControlKind::kDefPushButton, kIdOk, "OK", 160, 188, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 214, 188, 50, 14, kStyleRejects},
};

// Unlike the two larger option dialogs, this one has no "?" button. The edits share the left edge
// 138 and end at 198, which is also where Cancel ends (148 + 50), so widening an edit means moving
// the buttons too.
inline constexpr ControlTemplate kModelEstimatesControls[] = {
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display estimated covariance matrix", 7, 7,
     190, 10},
    {ControlKind::kCheckBox, kCheckKeepParameters, "Keep ancillary parameters", 7, 21, 190, 10},
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 7, 37, 128, 10},
    {ControlKind::kEdit, kEditTableName, "", 138, 36, 60, 12},
    {ControlKind::kCheckBox, kCheckCluster, "Use cluster robust VC: Cluster=", 7, 53, 128, 10},
    {ControlKind::kEdit, kEditCluster, "", 138, 52, 60, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 94, 72, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 148, 72, 50, 14, kStyleRejects},
};

// The restriction edits stand below their check boxes at nearly the full width, since a
// restriction is typed as an expression. The Lagrange Multiplier box has no edit because it refers
// to the start values, which are entered in the Optimization dialog.
inline constexpr ControlTemplate kHypothesisTestsControls[] = {
    {ControlKind::kCheckBox, kCheckTestRestrictions, "Test the linear restrictions:", 7, 7, 200,
     10},
    {ControlKind::kEdit, kEditTestRestrictions, "", 7, 19, 250, 12},
    {ControlKind::kCheckBox, kCheckLagrangeMultiplier,
     "Perform Lagrange Multiplier test at start values", 7, 37, 220, 10},
    {ControlKind::kCheckBox, kCheckFixedRestrictions,
     "Impose equality/fixed value restrictions:", 7, 53, 200, 10},
    {ControlKind::kEdit, kEditFixedRestrictions, "", 7, 65, 250, 12},
    {ControlKind::kCheckBox, kCheckLinearRestrictions, "Impose general linear restrictions", 7, 83,
     200, 10},
    {ControlKind::kEdit, kEditLinearRestrictions, "", 7, 95, 250, 12},
    {ControlKind::kPushButton, kButtonBuilderHelp, "?", 7, 116, 18, 14},
    {ControlKind::kDefPushButton, kIdOk, "OK", 153, 116, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 207, 116, 50, 14, kStyleRejects},
};

// kStyleGroup on the first radio button opens the data-fill group and the same style on OK ends
// it, so choosing one fill clears the other. A radio button added for a further fill must go
// between those two entries.
inline constexpr ControlTemplate kFittedValuesControls[] = {
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 7, 7, 180,
     10},
    {ControlKind::kCheckBox, kCheckKeepPredictions, "Keep predictions as variable:", 7, 23, 118,
     10},
    {ControlKind::kEdit, kEditPredictionName, "", 128, 22, 60, 12},
    {ControlKind::kCheckBox, kCheckKeepResiduals, "Keep residuals as variable:", 7, 39, 118, 10},
    {ControlKind::kEdit, kEditResidualName, "", 128, 38, 60, 12},
    {ControlKind::kText, kIdStatic, "Data fill:", 7, 57, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 48, 56, 66, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 116, 56, 76, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 84, 74, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 138, 74, 50, 14, kStyleRejects},
};

// The lists and buttons have the ids of the pages' variable lists, so the same moving code can
// serve them. The geometry is the dialog's own: the frame and the right list both end at 119,
// where the shared macro further down would end them at 150.
inline constexpr ControlTemplate kEquationControls[] = {
    {ControlKind::kGroupBox, kGroupEquationVariables, "Variables:", 7, 7, 100, 112},
    {ControlKind::kListView, kListChosen, "", 14, 19, 86, 94},
    {ControlKind::kPushButton, kButtonChoose, "<<", 113, 48, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 113, 68, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 143, 12, 90, 107},
    {ControlKind::kDefPushButton, kIdOk, "OK", 129, 126, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 183, 126, 50, 14, kStyleRejects},
};

// The weight's combo box and "No scaling" start disabled to match a clear weight check box; code
// that restores a saved weight must enable them as well as tick the box. The GARCH captions are
// split into two text entries, 8 units apart, and so have to be edited together.
inline constexpr ControlTemplate kRegressMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupIndependent, "Independent variables:", 7, 34, 100, 90},
    {ControlKind::kListView, kListChosen, "", 13, 45, 88, 74},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 38, 84, 86},
    {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 131, 90, 10},
    {ControlKind::kComboBox, kComboWeight, "", 98, 130, 76, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 131, 48, 10, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckLad, "Use least absolute deviations estimator with", 7, 149, 164,
     10},
    {ControlKind::kEdit, kEditBootstrap, "0", 172, 148, 26, 12},
    {ControlKind::kText, 1578, "bootstrap replications.", 201, 150, 80, 8},
    {ControlKind::kGroupBox, kGroupGarch, "GARCH models", 230, 7, 112, 136},
    {ControlKind::kCheckBox, kCheckGarch, "GARCH(P,Q) model", 236, 19, 100, 10},
    {ControlKind::kCheckBox, kCheckGarchInMean, "GARCH in mean (P,Q)", 236, 31, 100, 10},
    {ControlKind::kEdit, kEditGarchP, "1", 236, 46, 20, 12},
    {ControlKind::kText, kIdStatic, "P= no. of lagged", 260, 45, 76, 8},
    {ControlKind::kText, kIdStatic, "variance terms", 260, 53, 76, 8},
    {ControlKind::kEdit, kEditGarchQ, "1", 236, 68, 20, 12},
    {ControlKind::kText, kIdStatic, "Q=no. of lagged", 260, 67, 76, 8},
    {ControlKind::kText, kIdStatic, "squared disturb's.", 260, 75, 76, 8},
    {ControlKind::kCheckBox, kCheckKeepConditionalVariance, "Keep cond. vars. as", 236, 92, 100,
     10},
    {ControlKind::kEdit, kEditConditionalVariance, "", 236, 104, 60, 12},
    {ControlKind::kCheckBox, kCheckMleResults, "MLE results also displayed", 236, 124, 104, 10},
};

// The three columns belong to the three radio buttons. The stepwise and panel controls start
// disabled, and so do the omitted variables' lists, as their check box is clear, which matches a
// page opened on the standard model. The radio buttons are separated by other controls, so giving
// any control between them kStyleGroup would split the group and let two model types be chosen at
// once. The robust list's last entry is written as two adjacent literals that join into one,
// making six entries.
inline constexpr ControlTemplate kRegressOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckRestrictions, "Impose and test the restrictions:", 7, 8, 130,
     10},
    {ControlKind::kEdit, kEditRestrictions, "", 140, 7, 198, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckRobust, "Robust VC matrix/Phil.-Perron test:", 7, 24, 130, 10},
    {ControlKind::kDropList, kListRobustKind,
     "hetero. (White)\nhetero. HC1\nhetero. HC2\nhetero. HC3\nautocorrelation\nPhillips-Perron "
     "test",
     140, 22, 92, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Number of periods:", 238, 24, 64, 8},
    {ControlKind::kEdit, kEditRobustPeriods, "0", 304, 22, 34, 12, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupModelType, "Model type", 7, 39, 334, 130},
    {ControlKind::kRadioButton, kRadioStandardModel, "Standard model", 12, 50, 104, 10,
     kStyleGroup},
    {ControlKind::kCheckBox, kCheckOmitted, "Analyze omitted variables:", 12, 63, 104, 10},
    {ControlKind::kListView, kListOmitted, "", 12, 76, 44, 64, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 74, 76, 44, 64, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOmit, "<<", 58, 90, 14, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonUnomit, ">>", 58, 106, 14, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonAutocorrelation, "Autocorrelation...", 12, 148, 70, 14},
    {ControlKind::kRadioButton, kRadioStepwise, "Stepwise regression", 124, 50, 104, 10},
    {ControlKind::kCheckBox, kCheckForced, "Force variables to enter:", 124, 63, 104, 10,
     kStyleDisabled},
    {ControlKind::kListView, kListForced, "", 124, 76, 44, 64, kStyleDisabled},
    {ControlKind::kListView, kListForcedAvailable, "", 186, 76, 44, 64, kStyleDisabled},
    {ControlKind::kPushButton, kButtonForce, "<<", 170, 90, 14, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonUnforce, ">>", 170, 106, 14, 12, kStyleDisabled},
    {ControlKind::kRadioButton, kRadioPanel, "Panel data model", 232, 50, 104, 10},
    {ControlKind::kCheckBox, kCheckStratify, "Stratification variable:", 232, 63, 104, 10,
     kStyleDisabled},
    {ControlKind::kComboBox, kComboStratify, "", 232, 76, 106, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Model type:", 232, 94, 104, 8},
    {ControlKind::kDropList, kListPanelKind,
     "Fixed and Random effects\nFixed effects\nRandom effects\nRandom coefficents", 232, 104, 106,
     12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonPanelSettings, "Settings...", 232, 122, 50, 14,
     kStyleDisabled},
    {ControlKind::kCheckBox, kCheckFixedPeriods, "Fixed periods", 232, 150, 60, 10},
    {ControlKind::kEdit, kEditFixedPeriods, "0", 296, 149, 40, 12},
};

// The page joins controls of Fitted Values and Model Estimates under their existing ids, but here
// the name edits start disabled until their check boxes are set. kStyleGroup on the Residuals
// frame closes the data-fill radio group; without it the group would run on through the controls
// below.
inline constexpr ControlTemplate kRegressOutputControls[] = {
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display estimated parameter covariance matrix",
     7, 7, 200, 10},
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 7, 20, 200,
     10},
    {ControlKind::kGroupBox, kGroupPredictions, "Predictions", 7, 34, 331, 42},
    {ControlKind::kCheckBox, kCheckKeepPredictions, "Keep predictions as variable:", 14, 47, 112,
     10},
    {ControlKind::kEdit, kEditPredictionName, "", 128, 46, 60, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 14, 62, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 56, 61, 70, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 130, 61, 80, 10},
    {ControlKind::kGroupBox, kGroupResiduals, "Residuals", 7, 80, 331, 72, kStyleGroup},
    {ControlKind::kCheckBox, kCheckCusum, "Perform CUSUMS test", 14, 92, 150, 10},
    {ControlKind::kCheckBox, kCheckStandardize, "Standardize residuals before plotting or keeping",
     14, 105, 200, 10},
    {ControlKind::kCheckBox, kCheckPlotResiduals, "Plot residuals", 14, 120, 70, 10},
    {ControlKind::kCheckBox, kCheckPlotAgainst, "Against variable:", 88, 120, 70, 10,
     kStyleDisabled},
    {ControlKind::kComboBox, kComboPlotAgainst, "", 160, 118, 70, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepResiduals, "Keep residuals as variable:", 14, 136, 112, 10},
    {ControlKind::kEdit, kEditResidualName, "", 128, 135, 60, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepTable, "Keep model results for table as:", 7, 158, 130, 10},
    {ControlKind::kEdit, kEditTableName, "", 140, 157, 60, 12, kStyleDisabled},
};

// The numeric edits start at "0", so a zero here may simply mean that nothing was typed. The
// method list and the grid edits are enabled in the template whatever the method, and the check
// box at the top decides whether a correction is wanted at all.
inline constexpr ControlTemplate kRegressAutocorrelationControls[] = {
    {ControlKind::kCheckBox, kCheckCorrection, "Correct for autocorrelation using:", 7, 8, 130, 10},
    {ControlKind::kDropList, kListCorrectionMethod,
     "Prais-Winsten algorithm\nCochrane-Orcutt algorithm\nGrid search\nMLE", 140, 6, 104, 12},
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
    {ControlKind::kDefPushButton, kIdOk, "OK", 140, 128, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 194, 128, 50, 14, kStyleRejects},
};

// Two boxes are indented to 17 instead of 7 because they qualify the line above: "Group specific"
// the White matrix, and "Just keep predictions" the two stage least squares. The indent is purely
// visual, and the template leaves both enabled, so a reader must test the parent box too.
inline constexpr ControlTemplate kRegressFixedRandomControls[] = {
    {ControlKind::kCheckBox, kCheckGroupMeans, "Compute group means estimator", 7, 7, 200, 10},
    {ControlKind::kCheckBox, kCheckNoConstant, "Suppress constant term in REM", 7, 20, 200, 10},
    {ControlKind::kCheckBox, kCheckShowFixedEffects, "Display estimated fixed effects", 7, 33, 200,
     10},
    {ControlKind::kCheckBox, kCheckPanelAr1, "Estimate model with autocorrelation correction", 7,
     46, 200, 10},
    {ControlKind::kCheckBox, kCheckTwoWay, "Use two way effects model. Time variable:", 7, 60, 160,
     10},
    {ControlKind::kComboBox, kComboTimeVariable, "", 170, 58, 74, 12, kStyleEditable},
    {ControlKind::kCheckBox, kCheckPanelWhite, "Heteroscedasticity robust VC matrix (White)", 7, 75,
     200, 10},
    {ControlKind::kCheckBox, kCheckGroupSpecific, "Group specific", 17, 88, 190, 10},
    {ControlKind::kCheckBox, kCheckTwoStage, "Two stage least squares:", 7, 103, 100, 10},
    {ControlKind::kEdit, kEditInstruments, "", 110, 102, 134, 12},
    {ControlKind::kCheckBox, kCheckKeepPredictionsOnly, "Just keep predictions for 2SLS", 17, 117,
     190, 10},
    {ControlKind::kDefPushButton, kIdOk, "OK", 140, 134, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 194, 134, 50, 14, kStyleRejects},
};

// The two edits start at 156, just right of their check boxes, which end at 7 + 146 = 153. The
// entries without an edit are wider, at 200, because nothing stands beside them.
inline constexpr ControlTemplate kRegressRandomCoefficientsControls[] = {
    {ControlKind::kCheckBox, kCheckPredictCoefficients,
     "Predict group specific coefficient vectors", 7, 7, 200, 10},
    {ControlKind::kCheckBox, kCheckAllOls, "Display all OLS results", 7, 20, 200, 10},
    {ControlKind::kCheckBox, kCheckNonrandom, "Variables with nonrandom coefficients:", 7, 36, 146,
     10},
    {ControlKind::kEdit, kEditNonrandom, "", 156, 35, 120, 12},
    {ControlKind::kCheckBox, kCheckCommonVariance, "Force common disturbance variance", 7, 51, 200,
     10},
    {ControlKind::kCheckBox, kCheckGroupLabels, "Group labels:", 7, 67, 146, 10},
    {ControlKind::kEdit, kEditGroupLabels, "", 156, 66, 120, 12},
    {ControlKind::kDefPushButton, kIdOk, "OK", 172, 86, 50, 14, kStyleGroup},
    {ControlKind::kPushButton, kIdCancel, "Cancel", 226, 86, 50, 14, kStyleRejects},
};

// The "&" makes the next letter the label's access key, C for the category and N for the name. A
// label cannot take the focus, so the key goes to the control after it; each list must therefore
// directly follow its label in this table. The frame at the bottom holds the name and description
// of the selection.
inline constexpr ControlTemplate kWizardCatalogueControls[] = {
    {ControlKind::kText, kIdStatic, "Command &Category:", 7, 7, 120, 8},
    {ControlKind::kListBox, kListWizardCategories, "", 7, 18, 120, 110},
    {ControlKind::kText, kIdStatic, "Command &Name:", 134, 7, 219, 8},
    {ControlKind::kListBox, kListWizardCommands, "", 134, 18, 219, 110},
    {ControlKind::kGroupBox, kGroupWizardSelection, "", 7, 132, 346, 52},
    {ControlKind::kText, kTextWizardName, "", 14, 141, 332, 10},
    {ControlKind::kText, kTextWizardDescription, "", 14, 155, 332, 24},
};

// This has the name alone, set to the right at 150 so that it shares the narrow band above the
// tabs. The chosen command's pages come from their own templates and are not listed here.
inline constexpr ControlTemplate kWizardBuilderControls[] = {
    {ControlKind::kText, kTextWizardName, "", 150, 4, 203, 10},
};

// The name starts as the word "command", a placeholder to be replaced once a command has been
// chosen. The multi-line edit fills the rest of the page, from 20 down to 174.
inline constexpr ControlTemplate kWizardTextControls[] = {
    {ControlKind::kText, kTextWizardName, "command", 7, 7, 346, 10},
    {ControlKind::kMultiLineEdit, kEditWizardText, "", 7, 20, 346, 154},
};

// The pair of variable lists in a group box titled title: chosen (1086) at the left, the
// available names (1084) at the right, "<<" and ">>" between them.
#define TBK_VARIABLE_LIST_PAIR(group, title, top)                                 \
  {ControlKind::kGroupBox, group, title, 7, top, 100, 150 - (top)},               \
      {ControlKind::kListView, kListChosen, "", 13, (top) + 12, 88, 132 - (top)}, \
      {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},           \
      {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14}, {        \
    ControlKind::kListView, kListAvailable, "", 141, (top) + 5, 90, 145 - (top)   \
  }

// With top 7 the macro gives a frame 143 high and a right list from 12, 138 high, both ending at
// 150; the left list runs from 19 to 144 inside the frame. The macro leaves out the comma after
// its last entry, so each use supplies it.
inline constexpr ControlTemplate kDstatMainControls[] = {
    TBK_VARIABLE_LIST_PAIR(kGroupDstatVariables, "Variables:", 7),
};

// Weight and stratification use the ids of the REGRESS pages, and their combo boxes likewise start
// disabled beside enabled check boxes. There is no "No scaling" here, so shared weight code must
// cope with that control being absent. The output boxes stand 12 units apart, from 54 to 126.
inline constexpr ControlTemplate kDstatOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 8, 92, 10},
    {ControlKind::kComboBox, kComboWeight, "", 102, 6, 80, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 7, 24, 92, 10},
    {ControlKind::kComboBox, kComboStratify, "", 102, 22, 80, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kGroupBox, kGroupDstatOutput, "Output", 7, 42, 200, 102},
    {ControlKind::kCheckBox, kCheckDstatCovariance, "Display covariance matrix", 14, 54, 186, 10},
    {ControlKind::kCheckBox, kCheckDstatCorrelation, "Display correlation matrix", 14, 66, 186, 10},
    {ControlKind::kCheckBox, kCheckDstatQuantiles, "Display sample quantiles", 14, 78, 186, 10},
    {ControlKind::kCheckBox, kCheckDstatNormalPlot, "Plot normal-quantile", 14, 90, 186, 10},
    {ControlKind::kCheckBox, kCheckDstatSkewness, "Display skewness and kurtosis measures", 14, 102,
     186, 10},
    {ControlKind::kCheckBox, kCheckDstatAutocorrelation, "Display first order autocorrelation", 14,
     114, 186, 10},
    {ControlKind::kCheckBox, kCheckDstatBoxPlots, "Display box and whisker plots", 14, 126, 186,
     10},
};

// Neither combo box is disabled or tied to a check box, as a table needs both a row and a column
// variable. kStyleEditable lets a name be typed as well as picked, so the text has to be checked
// as a name.
inline constexpr ControlTemplate kCrosstabMainControls[] = {
    {ControlKind::kText, kIdStatic, "Row variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboCrosstabRow, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kText, kIdStatic, "Column variable:", 7, 36, 90, 8},
    {ControlKind::kComboBox, kComboCrosstabColumn, "", 7, 46, 90, 12, kStyleEditable},
};

// Each table row is 11 units high, with boxes at 124, 135, 146 and 157 and their captions one unit
// lower. The Display boxes have no text of their own and are explained by the column heading and
// the row caption, while the Keep boxes name the matrix that is kept.
inline constexpr ControlTemplate kCrosstabOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Label rows:", 7, 7, 100, 8},
    {ControlKind::kListView, kListCrosstabRowLabels, "", 7, 17, 100, 66},
    {ControlKind::kPushButton, kButtonCrosstabAddRow, "Add", 7, 86, 48, 14},
    {ControlKind::kPushButton, kButtonCrosstabRemoveRow, "Remove", 59, 86, 48, 14},
    {ControlKind::kText, kIdStatic, "Label columns:", 120, 7, 100, 8},
    {ControlKind::kListView, kListCrosstabColumnLabels, "", 120, 17, 100, 66},
    {ControlKind::kPushButton, kButtonCrosstabAddColumn, "Add", 120, 86, 48, 14},
    {ControlKind::kPushButton, kButtonCrosstabRemoveColumn, "Remove", 172, 86, 48, 14},
    {ControlKind::kGroupBox, kGroupCrosstabOutput, "Ouput", 7, 104, 213, 64},
    {ControlKind::kText, kIdStatic, "Display", 96, 114, 34, 8},
    {ControlKind::kText, kIdStatic, "Keep as matrix", 134, 114, 60, 8},
    {ControlKind::kText, kIdStatic, "Predictions:", 14, 125, 80, 8},
    {ControlKind::kCheckBox, kCheckCrosstabShowPredictions, "", 104, 124, 12, 10},
    {ControlKind::kCheckBox, kCheckCrosstabKeepPredictions, "[PTAB]", 140, 124, 50, 10},
    {ControlKind::kText, kIdStatic, "Row proportions:", 14, 136, 80, 8},
    {ControlKind::kCheckBox, kCheckCrosstabShowRow, "", 104, 135, 12, 10},
    {ControlKind::kCheckBox, kCheckCrosstabKeepRow, "[RTAB]", 140, 135, 50, 10},
    {ControlKind::kText, kIdStatic, "Column proportions:", 14, 147, 80, 8},
    {ControlKind::kCheckBox, kCheckCrosstabShowColumn, "", 104, 146, 12, 10},
    {ControlKind::kCheckBox, kCheckCrosstabKeepColumn, "[CTAB]", 140, 146, 50, 10},
    {ControlKind::kText, kIdStatic, "Total proportions:", 14, 158, 80, 8},
    {ControlKind::kCheckBox, kCheckCrosstabShowTotal, "", 104, 157, 12, 10},
    {ControlKind::kCheckBox, kCheckCrosstabKeepTotal, "[TTAB]", 140, 157, 50, 10},
};

// A histogram takes one variable, so the page has a single combo box with its own id instead of
// the usual pair of lists.
inline constexpr ControlTemplate kHistogramMainControls[] = {
    {ControlKind::kText, kIdStatic, "Variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboHistogramVariable, "", 7, 17, 90, 12, kStyleEditable},
};

// The fourth type is written as two adjacent literals that the compiler joins, "Fixed number of
// bins within " and "interval"; the space before the break belongs to the text. The edits all
// start enabled, so the template does not show which ones a type uses.
inline constexpr ControlTemplate kHistogramOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "Histogram type:", 7, 9, 62, 8},
    {ControlKind::kDropList, kListHistogramType,
     "Automatic\nFixed number of bins\nFixed bin limits\nFixed number of bins within "
     "interval\nFixed width bins\nFixed proportion in bin",
     72, 7, 160, 12},
    {ControlKind::kText, kIdStatic, "Number of bins:", 7, 28, 62, 8},
    {ControlKind::kEdit, kEditHistogramBins, "", 72, 26, 50, 12},
    {ControlKind::kText, kIdStatic, "Bin width:", 7, 44, 62, 8},
    {ControlKind::kEdit, kEditHistogramWidth, "", 72, 42, 50, 12},
    {ControlKind::kText, kIdStatic, "Bin proportion:", 7, 60, 62, 8},
    {ControlKind::kEdit, kEditHistogramProportion, "", 72, 58, 50, 12},
    {ControlKind::kText, kIdStatic, "Bin limits:", 7, 76, 62, 8},
    {ControlKind::kEdit, kEditHistogramLimits, "", 72, 74, 266, 12},
    {ControlKind::kGroupBox, kGroupHistogramInterval, "Interval", 7, 94, 200, 32},
    {ControlKind::kText, kIdStatic, "Lower:", 14, 109, 26, 8},
    {ControlKind::kEdit, kEditHistogramLower, "", 42, 107, 56, 12},
    {ControlKind::kText, kIdStatic, "Upper:", 108, 109, 26, 8},
    {ControlKind::kEdit, kEditHistogramUpper, "", 136, 107, 56, 12},
};

// Passing 26 as top makes room for the X variable above the lists. The macro keeps the bottom edge
// at 150, so the frame shrinks to 124 and the left list to 106, from 38 to 144; the "<<" and ">>"
// buttons stay at 62 and 82 whatever top is.
inline constexpr ControlTemplate kPlotMainControls[] = {
    {ControlKind::kCheckBox, kCheckPlotXVariable, "X axis variable:", 7, 8, 70, 10},
    {ControlKind::kComboBox, kComboDependent, "", 80, 6, 90, 12, kStyleEditable | kStyleDisabled},
    TBK_VARIABLE_LIST_PAIR(kGroupPlotYVariables, "Y axis variables:", 26),
};

// The limits of both axes, as PLOT's and MPLOT's options have them from top.
#define TBK_PLOT_LIMITS(top)                                                                         \
  {ControlKind::kCheckBox, kCheckPlotXLimits, "Fixed limits on X axis:", 7, (top), 90, 10},          \
      {ControlKind::kText, kTextPlotXLower, "Lower:", 100, (top) + 1, 24, 8},                        \
      {ControlKind::kEdit, kEditPlotXLower, "", 126, (top)-1, 44, 12, kStyleDisabled},               \
      {ControlKind::kText, kTextPlotXUpper, "Upper:", 176, (top) + 1, 24, 8},                        \
      {ControlKind::kEdit, kEditPlotXUpper, "", 202, (top)-1, 44, 12, kStyleDisabled},               \
      {ControlKind::kCheckBox, kCheckPlotYLimits, "Fixed limits on Y axis:", 7, (top) + 16, 90, 10}, \
      {ControlKind::kText, kTextPlotYLower, "Lower:", 100, (top) + 17, 24, 8},                       \
      {ControlKind::kEdit, kEditPlotYLower, "", 126, (top) + 15, 44, 12, kStyleDisabled},            \
      {ControlKind::kText, kTextPlotYUpper, "Upper:", 176, (top) + 17, 24, 8}, {                     \
    ControlKind::kEdit, kEditPlotYUpper, "", 202, (top) + 15, 44, 12, kStyleDisabled                 \
  }

// One row of three line boxes "1:", "2:", "3:" with their positions after label.
#define TBK_PLOT_LINE_ROW(label, checks, edits, top)                                   \
  {ControlKind::kText, kIdStatic, label, 14, (top) + 1, 72, 8},                        \
      {ControlKind::kCheckBox, checks[0], "1:", 88, (top), 18, 10},                    \
      {ControlKind::kEdit, edits[0], "", 108, (top)-1, 44, 12, kStyleDisabled},        \
      {ControlKind::kCheckBox, checks[1], "2:", 160, (top), 18, 10, kStyleDisabled},   \
      {ControlKind::kEdit, edits[1], "", 180, (top)-1, 44, 12, kStyleDisabled},        \
      {ControlKind::kCheckBox, checks[2], "3:", 232, (top), 18, 10, kStyleDisabled}, { \
    ControlKind::kEdit, edits[2], "", 252, (top)-1, 44, 12, kStyleDisabled             \
  }

// From 68 the limits put X at 68 and Y at 84, ending at 95, above the frame at 104. In each line
// row only the first check box starts enabled; boxes 2 and 3 and the three positions are disabled
// and wait for the dialog's code. Check box, edit and label are 10, 12 and 8 high and start at
// top, top - 1 and top + 1, so their centres line up.
inline constexpr ControlTemplate kPlotOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckPlotTitle, "Display title:", 7, 8, 60, 10},
    {ControlKind::kEdit, kEditPlotTitle, "", 70, 7, 176, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckPlotFill, "Connect data points with lines", 7, 25, 160, 10},
    {ControlKind::kCheckBox, kCheckPlotRegression, "Display linear regression line", 7, 38, 160,
     10},
    {ControlKind::kCheckBox, kCheckPlotGrid, "Display grid in background", 7, 51, 160, 10},
    TBK_PLOT_LIMITS(68),
    {ControlKind::kGroupBox, kGroupPlotLines, "Display lines", 7, 104, 300, 52},
    TBK_PLOT_LINE_ROW("Horizontal line pos:", kCheckPlotBar, kEditPlotBar, 118),
    TBK_PLOT_LINE_ROW("Vertical line pos:", kCheckPlotSpike, kEditPlotSpike, 136),
};

// The X matrix has the id of PLOT's X variable, 1202, but here it starts enabled and no check box
// governs it. Code shared with PLOT must not expect kCheckPlotXVariable on this page.
inline constexpr ControlTemplate kMplotMainControls[] = {
    {ControlKind::kText, kIdStatic, "X axis matrix:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kText, kIdStatic, "Y axis matrix:", 7, 36, 90, 8},
    {ControlKind::kComboBox, kComboMplotY, "", 7, 46, 90, 12, kStyleEditable},
};

// The same limits macro with top 38 places the X row at 38 and the Y row at 54. Its ids are those
// of PLOT's options, so one routine can handle the limits for both, but the title, regression and
// line controls do not exist here.
inline constexpr ControlTemplate kMplotOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckPlotFill, "Connect data points with lines", 7, 8, 160, 10},
    {ControlKind::kCheckBox, kCheckPlotGrid, "Display grid in background", 7, 21, 160, 10},
    TBK_PLOT_LIMITS(38),
};

// This has DSTAT's layout under a different frame id. The three layout macros are undefined right
// after it, which keeps them out of the sources that include this header, so a new page that uses
// one has to be added above that point.
inline constexpr ControlTemplate kSplotMainControls[] = {
    TBK_VARIABLE_LIST_PAIR(kGroupSplotVariables, "Variables:", 7),
};

#undef TBK_VARIABLE_LIST_PAIR
#undef TBK_PLOT_LIMITS
#undef TBK_PLOT_LINE_ROW

}  // namespace tbk::res

#endif  // TBK_RES_COMMAND_BUILDER_TEMPLATES
