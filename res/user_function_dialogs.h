// The command builder's pages of the commands on user functions: NLSQ and NLSURE (nonlinear
// regressions), MINIMIZE and MAXIMIZE, FINTEGRATE, FPLOT and WALD. Controls of one role keep
// their id on every page (res/command_builder_dialogs.h); the ids below are those of these
// pages.
//
// The identifiers come first and need nothing else; the templates need the control types of
// res/dialog_templates.h, which includes this file again after those types.
#ifndef TBK_RES_USER_FUNCTION_IDS
#define TBK_RES_USER_FUNCTION_IDS

namespace tbk::res {

// MINIMIZE and MAXIMIZE share one pair of pages, so the page id alone does not tell which of the
// two commands is being built. FINTEGRATE and FPLOT have a Main page and no Options page among
// these ids.
inline constexpr int kDialogNlsqMain = 591;
inline constexpr int kDialogNlsqOptions = 643;
inline constexpr int kDialogNlsureMain = 589;
inline constexpr int kDialogNlsureOptions = 641;
inline constexpr int kDialogMinMaxMain = 604;
inline constexpr int kDialogMinMaxOptions = 633;
inline constexpr int kDialogFintegrateMain = 607;
inline constexpr int kDialogFplotMain = 582;
inline constexpr int kDialogWaldMain = 600;
inline constexpr int kDialogWaldOptions = 644;

// The typed texts.
inline constexpr int kEditUserFunction = 1011;
// Set by TBK_USER_FUNCTION_TEXTS on the pages that take a single function. NLSURE's Main page,
// where the functions stand in a list, has kEditNlsureLabels and kEditNlsureStart for the names
// and start values instead.
inline constexpr int kEditUserLabels = 1261;
inline constexpr int kEditUserStart = 1262;
// NLSQ's Main page.
inline constexpr int kCheckNlsqDegrees = 1131;
inline constexpr int kCheckNlsqWhite = 1190;
// The estimator, the robust covariance and the instruments; the fixed parameters.
inline constexpr int kListUserEstimator = 1238;
// Holds the same two entries in the same order, White and Newey-West, on every page here that
// shows it, so one reading of the choice fits them all.
inline constexpr int kListUserRobust = 1239;
inline constexpr int kEditUserPeriods = 1240;
inline constexpr int kListUserInstruments = 1233;
// The fixed parameters come with TBK_USER_ESTIMATOR. This check box starts usable, while
// kEditUserFix and kCheckUserFixAll start disabled until the page's code enables them.
inline constexpr int kCheckUserFix = 1242;
inline constexpr int kEditUserFix = 1243;
inline constexpr int kCheckUserFixAll = 1241;
// Of these pages only NLSQ's Options has this check box and its edit; the edit starts disabled.
inline constexpr int kCheckUserTable = 1301;
inline constexpr int kEditUserTable = 1302;
// NLSURE.
inline constexpr int kListNlsureDependent = 1395;
// The Main pages of NLSURE and WALD share this list and its three buttons. 1074 and 1075 are also
// kListDialogFunctions and kButtonAddFunction in res/project_dialogs.h, where the list offers
// functions to insert into an expression.
inline constexpr int kListUserFunctions = 1074;
inline constexpr int kButtonAddUserFunction = 1075;
inline constexpr int kButtonRemoveUserFunction = 1305;
inline constexpr int kButtonEditUserFunction = 1306;
// 1307 and 1308 are edits on NLSURE's Main page but check boxes on WALD's Options page
// (kCheckWaldLabels and kCheckWaldStart), so code that looks up a control by number must know the
// page first.
inline constexpr int kEditNlsureLabels = 1307;
inline constexpr int kEditNlsureStart = 1308;
inline constexpr int kComboNlsureSigma = 1310;
// MINIMIZE and MAXIMIZE: the function values.
inline constexpr int kCheckMinMaxList = 1269;
inline constexpr int kCheckMinMaxKeep = 1244;
inline constexpr int kEditMinMaxKeep = 1245;
// The same numbers, captions and order as the "Data fill" pair of New Variable(s).
inline constexpr int kRadioMinMaxFillSample = 1085;
inline constexpr int kRadioMinMaxFillAll = 1086;
// FINTEGRATE and FPLOT.
inline constexpr int kEditIntegrateParameter = 1263;
inline constexpr int kEditPlotParameter = 1268;
inline constexpr int kListIntegrateMethod = 1259;
// The number of points and the two bounds keep one id on both pages, through TBK_USER_RANGE, while
// the parameter that is varied has a different id on each.
inline constexpr int kEditFunctionPoints = 1264;
inline constexpr int kEditFunctionLower = 1265;
inline constexpr int kEditFunctionUpper = 1266;
// Shares 1131 with kCheckNlsqDegrees; the two never meet, as one is on FINTEGRATE's page and the
// other on NLSQ's Main page.
inline constexpr int kCheckQuadraturePoints = 1131;
inline constexpr int kEditQuadraturePoints = 1267;
// WALD's Options.
inline constexpr int kCheckWaldLabels = 1307;
inline constexpr int kEditWaldLabels = 1313;
inline constexpr int kCheckWaldStart = 1308;
inline constexpr int kEditWaldStart = 1314;
inline constexpr int kCheckWaldCovariance = 1315;
inline constexpr int kComboWaldCovariance = 1316;

// The frames these pages name by id.
inline constexpr int kGroupUserModel = 1970;
// WALD's Options page has a "Model" frame but none for output; the other three Options pages have
// both.
inline constexpr int kGroupUserOutput = 1971;
inline constexpr int kGroupUserInstruments = 1972;
inline constexpr int kGroupUserFunctions = 1973;
inline constexpr int kGroupNlsureDependent = 1974;
inline constexpr int kGroupMinMaxValues = 1975;

}  // namespace tbk::res

#endif  // TBK_RES_USER_FUNCTION_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_USER_FUNCTION_TEMPLATES
#define TBK_RES_USER_FUNCTION_TEMPLATES

namespace tbk::res {

// The function, its parameters' names and their start values, from top.
#define TBK_USER_FUNCTION_TEXTS(top)                                                      \
  {ControlKind::kText, kIdStatic, "Function:", 7, (top) + 2, 90, 8},                      \
      {ControlKind::kEdit, kEditUserFunction, "", 100, (top), 238, 12},                   \
      {ControlKind::kText, kIdStatic, "Parameter names:", 7, (top) + 20, 90, 8},          \
      {ControlKind::kEdit, kEditUserLabels, "", 100, (top) + 18, 238, 12},                \
      {ControlKind::kText, kIdStatic, "Parameter start values:", 7, (top) + 38, 90, 8}, { \
    ControlKind::kEdit, kEditUserStart, "", 100, (top) + 36, 238, 12                      \
  }

// The weight row as three array entries. The combo box is drawn 2 units above the check box to
// bring their texts level: with top 82 it starts at 80. The combo box and "No scaling" start
// disabled, as they matter only once a weight is asked for. The last entry has no comma after it,
// so the line that uses the macro must supply one.
#define TBK_USER_WEIGHT(top)                                                                  \
  {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, (top), 90, 10},         \
      {ControlKind::kComboBox,         kComboWeight, "", 100, (top)-2, 80, 12,                \
       kStyleEditable | kStyleDisabled},                                                      \
  {                                                                                           \
    ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 190, (top), 80, 10, kStyleDisabled \
  }

// The estimator, the robust covariance with its periods, the instruments and the two
// sub-dialogs' buttons, in the group "Model"; then the fixed parameters.
#define TBK_USER_ESTIMATOR(label, estimators)                                                      \
  {ControlKind::kGroupBox, kGroupUserModel, "Model", 7, 2, 331, 96},                               \
      {ControlKind::kText, kIdStatic, label, 14, 15, 64, 8},                                       \
      {ControlKind::kDropList, kListUserEstimator, estimators, 80, 13, 150, 12},                   \
      {ControlKind::kText, kIdStatic, "Robust estimator:", 14, 31, 64, 8},                         \
      {ControlKind::kDropList, kListUserRobust, "White\nNewey-West", 80, 29, 80, 12},              \
      {ControlKind::kText, kIdStatic, "Number of periods:", 170, 31, 68, 8},                       \
      {ControlKind::kEdit, kEditUserPeriods, "", 240, 29, 30, 12},                                 \
      {ControlKind::kGroupBox, kGroupUserInstruments, "Instrumental variables:", 14, 44, 94, 50},  \
      {ControlKind::kListView, kListUserInstruments, "", 19, 55, 84, 35},                          \
      {ControlKind::kPushButton, kButtonChoose, "<<", 112, 54, 20, 14},                            \
      {ControlKind::kPushButton, kButtonRelease, ">>", 112, 72, 20, 14},                           \
      {ControlKind::kListView, kListAvailable, "", 136, 46, 80, 48},                               \
      {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 226, 46, 76, 14},         \
      {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 226, 64, 76, 14},  \
      {ControlKind::kCheckBox, kCheckUserFix, "Fix parameters at start values:", 7, 103, 122, 10}, \
      {ControlKind::kEdit, kEditUserFix, "", 130, 102, 120, 12, kStyleDisabled}, {                 \
    ControlKind::kCheckBox, kCheckUserFixAll, "Fix all parameters", 256, 103, 82, 10,              \
        kStyleDisabled                                                                             \
  }

// TBK_USER_FUNCTION_TEXTS(25) puts its edits at 25, 43 and 61, the last one ending at 73, and the
// weight row begins at 80. The macros do not push later rows down: a taller text block means
// raising the 82 and the fixed 100 and 114 by hand.
inline constexpr ControlTemplate kNlsqMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 9, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 100, 7, 90, 12, kStyleEditable},
    TBK_USER_FUNCTION_TEXTS(25),
    TBK_USER_WEIGHT(82),
    {ControlKind::kCheckBox, kCheckNlsqDegrees,
     "Use e'e/(n-K) instead of e'e/n to estimate variance", 7, 100, 250, 10},
    {ControlKind::kCheckBox, kCheckNlsqWhite,
     "Use White's heteroscedasticity robust covariance matrix", 7, 114, 250, 10},
};

// The estimators are one string with a line break between entries, so their order fixes the
// position of each choice; inserting one in the middle shifts those after it for any code that
// works by position. The macro's last row ends at 102 + 12 = 114, which leaves 4 units before the
// "Output" frame at 118.
inline constexpr ControlTemplate kNlsqOptionsControls[] = {
    TBK_USER_ESTIMATOR("Estimator:",
                       "Nonlinear least squares\nNonlinear two stage least squares\nGMM"),
    {ControlKind::kGroupBox, kGroupUserOutput, "Output", 7, 118, 331, 52},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 14, 130, 150, 10},
    {ControlKind::kCheckBox, kCheckUserTable, "Keep model results for table as:", 14, 146, 124, 10},
    {ControlKind::kEdit, kEditUserTable, "", 140, 145, 60, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonFittedValues, "Fitted Values...", 226, 128, 76, 14},
};

// kButtonChoose, kButtonRelease and kListAvailable move dependent variables on this page but
// instruments on the Options page, so their handling depends on the page that holds them. The
// three function buttons are 12 high instead of WALD's 14 and start at 97, 110 and 123, one unit
// apart, to fit the 50-unit frame.
inline constexpr ControlTemplate kNlsureMainControls[] = {
    {ControlKind::kGroupBox, kGroupNlsureDependent, "Dependent variables:", 7, 2, 90, 84},
    {ControlKind::kListView, kListNlsureDependent, "", 12, 13, 80, 69},
    {ControlKind::kPushButton, kButtonChoose, "<<", 101, 28, 22, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 101, 46, 22, 14},
    {ControlKind::kListView, kListAvailable, "", 127, 6, 80, 80},
    {ControlKind::kGroupBox, kGroupUserFunctions, "Functions", 7, 88, 331, 50},
    {ControlKind::kListView, kListUserFunctions, "", 12, 98, 250, 36},
    {ControlKind::kPushButton, kButtonAddUserFunction, "Add Fcn.", 268, 97, 64, 12},
    {ControlKind::kPushButton, kButtonRemoveUserFunction, "Remove Fcn.", 268, 110, 64, 12},
    {ControlKind::kPushButton, kButtonEditUserFunction, "Edit Fcn.", 268, 123, 64, 12},
    {ControlKind::kText, kIdStatic, "Parameter names:", 7, 144, 90, 8},
    {ControlKind::kEdit, kEditNlsureLabels, "", 100, 142, 238, 12},
    {ControlKind::kText, kIdStatic, "Parameter starting values:", 7, 158, 92, 8},
    {ControlKind::kEdit, kEditNlsureStart, "", 100, 156, 238, 12},
};

// Written out instead of using TBK_USER_ESTIMATOR, because the "Diagonal matrix:" row pushes the
// instruments' frame down from 44 to 62 and the fixed parameters are absent. The adjacent string
// pieces join into seven estimators: "Nonlinear IV systems " and "(NL3SLS)" are one entry, so the
// space before the closing quote matters, and a line break added there would make an eighth.
inline constexpr ControlTemplate kNlsureOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupUserModel, "Model", 7, 2, 331, 126},
    {ControlKind::kText, kIdStatic, "Estimator:", 14, 15, 64, 8},
    {ControlKind::kDropList, kListUserEstimator,
     "OLS eqn. by eqn. (NLOLS)\nWeighted LS eqn. by eqn. (NLWLS)\nIV eqn. by eqn. (NL2SLS)\n"
     "Weighted IV eqn. by eqn. [WNL2SLS]\nNonlinear GLS (NLSURE)\nNonlinear IV systems "
     "(NL3SLS)\nGMM",
     80, 13, 160, 12},
    {ControlKind::kText, kIdStatic, "Robust estimator:", 14, 31, 64, 8},
    {ControlKind::kDropList, kListUserRobust, "White\nNewey-West", 80, 29, 80, 12},
    {ControlKind::kText, kIdStatic, "Number of periods:", 170, 31, 68, 8},
    {ControlKind::kEdit, kEditUserPeriods, "", 240, 29, 30, 12},
    {ControlKind::kText, kIdStatic, "Diagonal matrix:", 14, 47, 64, 8},
    {ControlKind::kComboBox, kComboNlsureSigma, "", 80, 45, 80, 12, kStyleEditable},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 226, 66, 76, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 226, 84, 76, 14},
    {ControlKind::kGroupBox, kGroupUserInstruments, "Instrumental variables:", 14, 62, 94, 62},
    {ControlKind::kListView, kListUserInstruments, "", 19, 73, 84, 47},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 78, 20, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 96, 20, 14},
    {ControlKind::kListView, kListAvailable, "", 136, 64, 80, 60},
    {ControlKind::kGroupBox, kGroupUserOutput, "Output", 7, 132, 331, 28},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 14, 144, 150, 10},
};

// With top 7 the three edits start at 7, 25 and 43 and end at 55; the weight row follows with its
// combo box at 64 - 2 = 62, leaving 7 units between the blocks.
inline constexpr ControlTemplate kMinMaxMainControls[] = {
    TBK_USER_FUNCTION_TEXTS(7),
    TBK_USER_WEIGHT(64),
};

// Only the first criterion differs from NLSQ's estimators; two stage least squares and GMM keep
// the second and third positions. The lower frames stand side by side, 7 to 127 and 132 to 338,
// and the second ends with the "Model" frame above it. The edit for the kept values starts
// disabled. The fill pair closes the list, so no later kStyleGroup is needed to end its group; a
// control added after it would need one.
inline constexpr ControlTemplate kMinMaxOptionsControls[] = {
    TBK_USER_ESTIMATOR("Criterion:", "Sum of terms\nNonlinear two stage least squares\nGMM"),
    {ControlKind::kGroupBox, kGroupUserOutput, "Output", 7, 118, 120, 52},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 14, 130, 108, 10},
    {ControlKind::kGroupBox, kGroupMinMaxValues, "Function values", 132, 118, 206, 52},
    {ControlKind::kCheckBox, kCheckMinMaxList, "Display function values", 138, 129, 120, 10},
    {ControlKind::kCheckBox, kCheckMinMaxKeep, "Keep function values as variable:", 138, 142, 126,
     10},
    {ControlKind::kEdit, kEditMinMaxKeep, "", 266, 141, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 138, 157, 34, 8},
    {ControlKind::kRadioButton, kRadioMinMaxFillSample, "Current sample", 174, 156, 66, 10,
     kStyleGroup},
    {ControlKind::kRadioButton, kRadioMinMaxFillAll, "All Observations", 242, 156, 72, 10},
};

// The parameter a command varies, its number of points and its range, from top.
#define TBK_USER_RANGE(top)                                                      \
  {ControlKind::kText, kIdStatic, "Num. of points:", 7, (top) + 2, 90, 8},       \
      {ControlKind::kEdit, kEditFunctionPoints, "", 100, (top), 40, 12},         \
      {ControlKind::kText, kIdStatic, "Range of values:", 7, (top) + 20, 90, 8}, \
      {ControlKind::kText, kIdStatic, "Lower:", 100, (top) + 20, 24, 8},         \
      {ControlKind::kEdit, kEditFunctionLower, "", 126, (top) + 18, 50, 12},     \
      {ControlKind::kText, kIdStatic, "Upper:", 184, (top) + 20, 24, 8}, {       \
    ControlKind::kEdit, kEditFunctionUpper, "", 210, (top) + 18, 50, 12          \
  }

// The blocks are stacked by hand: the function texts end at 55, the parameter is at 61, the method
// at 79, and TBK_USER_RANGE(97) puts the points at 97 and the bounds at 115, ending at 127, before
// the quadrature row at 135. The method list holds five entries; its string is split inside
// "Gauss-Laguerre quadrature type 1", so the space at the end of the first piece belongs to that
// entry.
inline constexpr ControlTemplate kFintegrateMainControls[] = {
    TBK_USER_FUNCTION_TEXTS(7),
    {ControlKind::kText, kIdStatic, "Parameter to integrate:", 7, 63, 90, 8},
    {ControlKind::kEdit, kEditIntegrateParameter, "", 100, 61, 80, 12},
    {ControlKind::kText, kIdStatic, "Integration method:", 7, 81, 90, 8},
    {ControlKind::kDropList, kListIntegrateMethod,
     "Simpson's rule\nHermite quadrature type 1\nHermite quadrature type 2\nGauss-Laguerre "
     "quadrature type 1\nGauss-Laguerre quadrature type 2",
     100, 79, 150, 12},
    TBK_USER_RANGE(97),
    {ControlKind::kCheckBox, kCheckQuadraturePoints, "Set number of quadrature points:", 7, 136,
     130, 10},
    {ControlKind::kEdit, kEditQuadraturePoints, "", 140, 135, 40, 12},
};

// Without a method row the range block moves up by 18 units against FINTEGRATE: TBK_USER_RANGE(79)
// puts the points at 79 and both bounds at 97.
inline constexpr ControlTemplate kFplotMainControls[] = {
    TBK_USER_FUNCTION_TEXTS(7),
    {ControlKind::kText, kIdStatic, "Parameter to plot:", 7, 63, 90, 8},
    {ControlKind::kEdit, kEditPlotParameter, "", 100, 61, 80, 12},
    TBK_USER_RANGE(79),
};

// Uses the function list and buttons of NLSURE's Main page under the same ids, so the same
// handling of adding, removing and editing can serve both. Only the places and sizes differ, as
// the list has the whole page to itself here.
inline constexpr ControlTemplate kWaldMainControls[] = {
    {ControlKind::kGroupBox, kGroupUserFunctions, "Functions", 7, 4, 331, 130},
    {ControlKind::kListView, kListUserFunctions, "", 14, 16, 248, 112},
    {ControlKind::kPushButton, kButtonAddUserFunction, "Add Fcn.", 268, 16, 64, 14},
    {ControlKind::kPushButton, kButtonRemoveUserFunction, "Remove Fcn.", 268, 34, 64, 14},
    {ControlKind::kPushButton, kButtonEditUserFunction, "Edit Fcn.", 268, 52, 64, 14},
};

// Three optional inputs, each a check box with its field listed right after it. The fields start
// disabled, matching check boxes that start clear, so code that presets a check box must enable
// its field as well. The names and start values have ids of their own here, apart from
// kEditUserLabels and kEditUserStart.
inline constexpr ControlTemplate kWaldOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupUserModel, "Model", 7, 4, 331, 62},
    {ControlKind::kCheckBox, kCheckWaldLabels, "Use parameter names:", 14, 16, 104, 10},
    {ControlKind::kEdit, kEditWaldLabels, "", 120, 15, 210, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckWaldStart, "Use parameter start values:", 14, 32, 104, 10},
    {ControlKind::kEdit, kEditWaldStart, "", 120, 31, 210, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckWaldCovariance, "Use covariance matrix:", 14, 48, 104, 10},
    {ControlKind::kComboBox, kComboWaldCovariance, "", 120, 46, 80, 12,
     kStyleEditable | kStyleDisabled},
};

#undef TBK_USER_FUNCTION_TEXTS
#undef TBK_USER_WEIGHT
#undef TBK_USER_ESTIMATOR
#undef TBK_USER_RANGE

}  // namespace tbk::res

#endif  // TBK_RES_USER_FUNCTION_TEMPLATES
