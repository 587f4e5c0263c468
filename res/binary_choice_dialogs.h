// The command builder's pages of the binary choice models: PROBIT and the binomial LOGIT
// (Main, Options, Output), BIVARIATE PROBIT and MPROBIT (Main, Options), and MSCORE or
// SEMIPARAMETRIC (Main, Options). The ids shared by every builder page (1084, 1086, 1202, the
// weight, the stratification ...) are in res/command_builder_dialogs.h, the equations' in
// res/linear_model_dialogs.h.
//
// The identifiers come first and need nothing else; the templates need the control types of
// res/dialog_templates.h, which includes this file again after those types.
#ifndef TBK_RES_BINARY_CHOICE_IDS
#define TBK_RES_BINARY_CHOICE_IDS

namespace tbk::res {

// PROBIT and LOGIT (Binomial).
inline constexpr int kDialogProbitMain = 561;
inline constexpr int kDialogProbitOptions = 562;
// PROBIT's pages are not numbered in a row: Main is 561, Options 562 and Output 663. Code that
// moves from page to page has to name each constant, since Options plus 1 gives 563, which is no
// page of this header.
inline constexpr int kDialogProbitOutput = 663;
// LOGIT's Main page has a dialog number of its own but no control array: the table at the end
// pairs 673 with kProbitMainControls. A control added to or moved in that array therefore changes
// both commands' Main pages.
inline constexpr int kDialogBlogitMain = 673;
inline constexpr int kDialogBlogitOptions = 674;
inline constexpr int kDialogBlogitOutput = 675;
// Placed on the Main page that PROBIT and LOGIT share and on BIVARIATE PROBIT's, so a handler for
// this id has to suit all three dialogs.
inline constexpr int kCheckChoiceBased = 1291;
// The two pages fill this list with different entries, so a position means nothing without the
// dialog: the third entry is "Bivariate probit, Abowd" on PROBIT's Options page and "Partial
// observability" on BIVARIATE PROBIT's.
inline constexpr int kListBinaryModel = 1290;  // PROBIT's model form; BIVARIATE PROBIT's type
// On the Options pages of PROBIT and LOGIT this box starts enabled, while the list, the "<<" and
// ">>" buttons and the available names in the frame below it start with kStyleDisabled.
inline constexpr int kCheckHeteroscedastic = 1417;
inline constexpr int kGroupHeteroscedastic = 1141;
// 1277 is also kListRegressors2. That is possible because ids need to be distinct only within one
// dialog, and no template holds both: this list is on the two Options pages, the other on
// BIVARIATE PROBIT's Main page.
inline constexpr int kListHeteroscedastic = 1277;
// 1280 and 1281 serve again as kButtonCopyRegressors2 and kButtonDeleteRegressors2, again on
// another dialog. Giving BIVARIATE PROBIT's Main page this heteroscedasticity block as well would
// make the ids collide.
inline constexpr int kButtonHeteroscedastic = 1280;
inline constexpr int kButtonUnheteroscedastic = 1281;
// PROBIT's Options page only. The frame lies over the same area as kGroupHeteroscedastic, so the
// two sets of controls are alternatives and cannot both be visible in a readable page.
inline constexpr int kGroupCovariates = 1142;
// The number is a list view here and a push button (kButtonCopyRegressors1) on BIVARIATE PROBIT's
// Main page. Code that picks a control's kind by id alone would mix them up; it has to know the
// dialog too.
inline constexpr int kListCovariates = 1278;
// The covariates need a list of available names with its own id because PROBIT's Options page
// already holds kListAvailable for the heteroscedasticity variables, and one dialog cannot tell
// two controls with the same id apart.
inline constexpr int kListCovariatesAvailable = 1085;
inline constexpr int kButtonCovariate = 1282;
inline constexpr int kButtonUncovariate = 1283;
// On PROBIT's page this box alone stands for random effects, and the two alternatives are further
// check boxes. On LOGIT's page the model, random effects included, is picked from
// kListLogitPanelModel.
inline constexpr int kCheckPanelData = 1568;
// The two radio buttons exclude each other, and each has its own field beside it: this one goes
// with the count in kEditPanelPeriods, kRadioVaryingPeriods with the variable in
// kComboPeriodIndicator.
inline constexpr int kRadioFixedPeriods = 1271;
inline constexpr int kRadioVaryingPeriods = 1272;
inline constexpr int kComboPeriodIndicator = 1273;
// 1131 has four names in this header, each for another dialog: this one on PROBIT's Options page,
// kCheckBurr on LOGIT's Options page, kCheckReplications on MPROBIT's Main page and
// kCheckMscoreProbabilities on MSCORE's Options page. Before moving one of them to another page,
// check that the page does not already use the number.
inline constexpr int kCheckFixedEffects = 1131;
// An alternative to kCheckFixedEffects: the page's text asks for only one of the two, but they are
// independent check boxes, so the template by itself does not keep both from being ticked. 1190 is
// also kCheckNormalKernel on MSCORE's Main page.
inline constexpr int kCheckLatentClasses = 1190;
// The number of classes has a separate id for each command, 1598 here and 1599 for LOGIT, although
// both fields start with "5". Code that reads the number has to pick the one of its own page.
inline constexpr int kEditProbitClasses = 1598;
// Fills the place of PROBIT's kCheckFixedEffects and kCheckLatentClasses with one list, so on
// LOGIT's page exactly one panel model can be chosen at a time. Only its latent class entry has a
// use for kEditLogitClasses.
inline constexpr int kListLogitPanelModel = 1444;
inline constexpr int kEditLogitClasses = 1599;
inline constexpr int kCheckBurr = 1131;
// Appears in three templates: the Output pages of PROBIT and LOGIT and the Options page of
// BIVARIATE PROBIT, where the label speaks of a selection regression instead of a selection model.
inline constexpr int kCheckHold = 1418;
// PROBIT's Output page only. It starts disabled and is indented below kCheckHold, as an addition
// to the held results; its name field kEditImrName starts disabled too.
inline constexpr int kCheckKeepImr = 1419;
inline constexpr int kEditImrName = 1420;
// Used by the Output pages of PROBIT and LOGIT and by MPROBIT's Options page. MSCORE has a similar
// row under other ids, kCheckMscoreProbabilities and kEditMscoreProbability, so code written for
// this pair does not reach that page.
inline constexpr int kCheckKeepProbabilities = 1349;
inline constexpr int kEditProbabilityName = 1350;
// Stands above the stratification rows on the Output pages and on BIVARIATE PROBIT's Options page,
// but alone on MPROBIT's. Code that enables the stratification with it has to allow for a page
// without those controls.
inline constexpr int kCheckMarginalEffects = 1286;
// Labels make sense only with a stratification, so this box starts disabled like kCheckStratify
// above it, and kEditStrataLabels in turn starts disabled as well.
inline constexpr int kCheckLabelStrata = 1287;
inline constexpr int kEditStrataLabels = 1288;

// BIVARIATE PROBIT: two equations, each with its dependent variable, regressors and
// heteroscedasticity variables, copied from the available names.
inline constexpr int kDialogBivariateMain = 592;
inline constexpr int kDialogBivariateOptions = 622;
// Equation 2 only. Equation 1 takes the kComboDependent of the other builder pages, so code that
// handles that id fills equation 1's variable and leaves this one to be handled separately.
inline constexpr int kComboDependent2 = 1203;
// The page has four such target lists, regressors and heteroscedasticity variables for two
// equations, each with its own two buttons, but a single list of available names. The button
// pressed therefore decides which list a name goes to.
inline constexpr int kListRegressors1 = 1276;
inline constexpr int kButtonCopyRegressors1 = 1278;
inline constexpr int kButtonDeleteRegressors1 = 1279;
inline constexpr int kListHetero1 = 1289;
inline constexpr int kButtonCopyHetero1 = 1186;
inline constexpr int kButtonDeleteHetero1 = 1187;
// The ids do not follow a fixed step from equation 1 to equation 2: the regressor list goes from
// 1276 to 1277 and its copy button from 1278 to 1280. Look each one up by name instead of adding
// an offset.
inline constexpr int kListRegressors2 = 1277;
inline constexpr int kButtonCopyRegressors2 = 1280;
inline constexpr int kButtonDeleteRegressors2 = 1281;
inline constexpr int kListHetero2 = 1088;
inline constexpr int kButtonCopyHetero2 = 1188;
inline constexpr int kButtonDeleteHetero2 = 1189;
// The ids are grouped by kind, not by equation: the boxes are 1293 and 1294, the name fields 1295
// and 1296. A box and its field are thus 2 apart, and 1294 is the second box, not the first field.
inline constexpr int kCheckKeepFitted1 = 1293;
inline constexpr int kEditFitted1 = 1295;
inline constexpr int kCheckKeepFitted2 = 1294;
inline constexpr int kEditFitted2 = 1296;

// MPROBIT: the dependent variables, the equations and the replications.
inline constexpr int kDialogMprobitMain = 593;
inline constexpr int kDialogMprobitOptions = 648;
// Ticking this box is what gives kEditReplications a purpose: the field starts empty and disabled,
// so the template itself proposes no number.
inline constexpr int kCheckReplications = 1131;
inline constexpr int kEditReplications = 1558;
// Unlike the probabilities, which go to one named variable, the utilities go to the variables of a
// namelist, hence a combo box to choose it from and not a plain name field.
inline constexpr int kCheckKeepUtilities = 1351;
inline constexpr int kComboUtilities = 1352;

// MSCORE and SEMIPARAMETRIC.
inline constexpr int kDialogMscoreMain = 575;
inline constexpr int kDialogMscoreOptions = 647;
// Heads a frame of its own on MSCORE's Main page. The smoothing, kernel and marginal effects boxes
// in that frame refine this model, but the template starts them enabled; only kEditSmoothing
// starts disabled.
inline constexpr int kCheckKleinSpady = 1132;
inline constexpr int kCheckSmoothing = 1590;
inline constexpr int kEditSmoothing = 1591;
// A single box covers both kernels: ticked means normal, unticked the logistic one, which the text
// below it names as the default.
inline constexpr int kCheckNormalKernel = 1190;
// The marginal effects of the Klein/Spady frame have their own id, apart from
// kCheckMarginalEffects, so a handler that ties kCheckMarginalEffects to the stratification
// controls is not triggered on this page, which has none.
inline constexpr int kCheckKleinSpadyMargins = 1194;
// The box and its field are neighbours in number (1335 and 1336), as are the bootstraps (1333 and
// 1334) and the endgame iterations (1331 and 1332). In each pair the field shows "0" and starts
// disabled.
inline constexpr int kCheckQuantile = 1335;
inline constexpr int kEditQuantile = 1336;
inline constexpr int kCheckBootstraps = 1333;
inline constexpr int kEditBootstraps = 1334;
// The only box of the MSCORE model settings without a field of its own: it is a plain yes or no.
inline constexpr int kCheckTies = 1330;
inline constexpr int kCheckEndgame = 1331;
inline constexpr int kEditEndgame = 1332;
// Shares 1131 with PROBIT's fixed effects, LOGIT's Burr and MPROBIT's replications boxes, so the
// dialog has to be known before the id is interpreted.
inline constexpr int kCheckMscoreProbabilities = 1131;
inline constexpr int kEditMscoreProbability = 1592;

// The frames around groups of controls, and labels a page shows twice.
inline constexpr int kGroupBinaryPanel = 1950;
// The frames "Model" and "Output" (this id and the next) are used again on the Options pages of
// BIVARIATE PROBIT, MPROBIT and MSCORE. Each dialog has at most one of either, so one id is enough
// for all three.
inline constexpr int kGroupBinaryModel = 1951;
inline constexpr int kGroupBinaryOutput = 1952;
// Used through TBK_BINARY_OUTPUT_ROWS on the Output pages of PROBIT and LOGIT, and on MSCORE's
// Options page, where this frame lies inside the "Output" frame.
inline constexpr int kGroupBinaryPredictions = 1953;
inline constexpr int kGroupBinaryEquation1 = 1954;
inline constexpr int kGroupBinaryEquation2 = 1955;
inline constexpr int kGroupBinaryDependent = 1956;
// For the commands with a single list of regressors: the Main page shared by PROBIT and LOGIT, and
// MSCORE's. BIVARIATE PROBIT shows two such lists and labels them with kTextBivariateRegressors
// instead.
inline constexpr int kGroupBinaryIndependent = 1957;
inline constexpr int kGroupKleinSpady = 1958;
// Arrays, so that TBK_BIVARIATE_EQUATION can take the label's id by its equation number k: k = 0
// gives 1960 and k = 1 gives 1961. With the common kIdStatic the two equal labels could not be
// told apart. Only 0 and 1 are valid for k; as the arrays are constexpr, another value in a
// template fails to compile.
inline constexpr int kTextBivariateDependent[2] = {1960, 1961};
inline constexpr int kTextBivariateRegressors[2] = {1962, 1963};
inline constexpr int kTextBivariateHetero[2] = {1964, 1965};

}  // namespace tbk::res

#endif  // TBK_RES_BINARY_CHOICE_IDS

#include "res/dialog_templates.h"

#ifndef TBK_RES_BINARY_CHOICE_TEMPLATES
#define TBK_RES_BINARY_CHOICE_TEMPLATES

// The ids these templates share with the other builder pages.
#include "res/command_builder_dialogs.h"
#include "res/linear_model_dialogs.h"

namespace tbk::res {

// PROBIT's and LOGIT's Main page.
inline constexpr ControlTemplate kProbitMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupBinaryIndependent, "Independent variables:", 7, 34, 100, 90},
    {ControlKind::kListView, kListChosen, "", 13, 45, 88, 74},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 38, 84, 86},
    {ControlKind::kCheckBox, kCheckChoiceBased, "Use choice based sampling", 7, 131, 120, 10},
    {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 7, 149, 90, 10},
    {ControlKind::kComboBox, kComboWeight, "", 98, 148, 76, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 178, 149, 48, 10, kStyleDisabled},
};

// Each row gives kind, id, text, then x, y, width and height, and optional styles. A drop list's
// text holds its entries separated by "\n"; adjacent literals are joined first, so "Complementary
// log " and "log" form one entry and the list has six. Two sets of controls share the left half:
// the heteroscedasticity frame runs from y 36 to 90 and the covariates frame from 24 to 90, over
// the check box at 24 as well. Moving one set means moving the other and checking the panel frame,
// which begins at 90.
inline constexpr ControlTemplate kProbitOptionsControls[] = {
    {ControlKind::kText, kIdStatic, "     Model:", 7, 9, 40, 8},
    {ControlKind::kDropList, kListBinaryModel,
     "Binary probit\nBivariate probit, Poirier\nBivariate probit, Abowd\nComplementary log "
     "log\nGompertz, extreme value\nArctangent",
     50, 7, 110, 12},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 262, 7, 76, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 262, 25, 76, 14},
    {ControlKind::kCheckBox, kCheckHeteroscedastic, "Use heteroscedastic model:", 7, 24, 110, 10},
    {ControlKind::kGroupBox, kGroupHeteroscedastic, "Covariates", 7, 36, 200, 54},
    {ControlKind::kListView, kListHeteroscedastic, "", 13, 46, 84, 40, kStyleDisabled},
    {ControlKind::kPushButton, kButtonHeteroscedastic, "<<", 101, 50, 20, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonUnheteroscedastic, ">>", 101, 66, 20, 12, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 125, 46, 76, 40, kStyleDisabled},
    {ControlKind::kGroupBox, kGroupCovariates, "Covariate variables:", 7, 24, 200, 66},
    {ControlKind::kListView, kListCovariates, "", 13, 35, 84, 51},
    {ControlKind::kPushButton, kButtonCovariate, "<<", 101, 44, 20, 12},
    {ControlKind::kPushButton, kButtonUncovariate, ">>", 101, 60, 20, 12},
    {ControlKind::kListView, kListCovariatesAvailable, "", 125, 35, 76, 51},
    {ControlKind::kGroupBox, kGroupBinaryPanel,
     "Panel data models (REM is for probit only, FEM and LCM are for all except partial "
     "observability)",
     7, 90, 334, 80},
    {ControlKind::kCheckBox, kCheckPanelData,
     "Use panel data (Default is random effects model):", 13, 101, 200, 10},
    {ControlKind::kText, kIdStatic, "Specify the number of periods:", 13, 115, 104, 8},
    {ControlKind::kRadioButton, kRadioFixedPeriods, "Fixed number of periods", 120, 114, 98, 10,
     kStyleGroup},
    {ControlKind::kRadioButton, kRadioVaryingPeriods, "Varies, indicated by variable:", 120, 127,
     112, 10},
    {ControlKind::kEdit, kEditPanelPeriods, "0", 220, 113, 30, 12, kStyleGroup},
    {ControlKind::kComboBox, kComboPeriodIndicator, "", 234, 126, 64, 12, kStyleEditable},
    {ControlKind::kText, kIdStatic, "Alternatives to random effects:", 13, 141, 104, 8},
    {ControlKind::kText, kIdStatic, "(Specify only one of these.)", 120, 141, 120, 8},
    {ControlKind::kCheckBox, kCheckFixedEffects, "Fixed effects model", 244, 140, 90, 10},
    {ControlKind::kCheckBox, kCheckLatentClasses,
     "Latent classes model: Specify number of support points (classes)", 13, 154, 250, 10},
    {ControlKind::kEdit, kEditProbitClasses, "5", 266, 153, 24, 12},
};

// The Output page's rows after "Keep IMR as variable:", which LOGIT's page has not.
#define TBK_BINARY_OUTPUT_ROWS                                                                      \
  {ControlKind::kCheckBox,                                                                          \
   kCheckKeepProbabilities,                                                                         \
   "Keep probabilities as variable:",                                                               \
   7,                                                                                               \
   36,                                                                                              \
   120,                                                                                             \
   10},                                                                                             \
      {ControlKind::kEdit, kEditProbabilityName, "", 130, 35, 50, 12, kStyleDisabled},              \
      {ControlKind::kCheckBox, kCheckMarginalEffects, "Display marginal effects", 7, 51, 120, 10},  \
      {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 17, 64, 92, 10,          \
       kStyleDisabled},                                                                             \
      {ControlKind::kComboBox,         kComboStratify, "", 110, 62, 70, 12,                         \
       kStyleEditable | kStyleDisabled},                                                            \
      {ControlKind::kCheckBox, kCheckLabelStrata, "Label strata:", 17, 78, 92, 10, kStyleDisabled}, \
      {ControlKind::kEdit, kEditStrataLabels, "", 110, 77, 120, 12, kStyleDisabled},                \
      {ControlKind::kGroupBox, kGroupBinaryPredictions, "Predictions", 7, 94, 334, 56},             \
      {ControlKind::kCheckBox,                                                                      \
       kCheckListPredictions,                                                                       \
       "Display predictions and residuals",                                                         \
       13,                                                                                          \
       105,                                                                                         \
       170,                                                                                         \
       10},                                                                                         \
      {ControlKind::kCheckBox,                                                                      \
       kCheckKeepPredictions,                                                                       \
       "Keep predictions as variable:",                                                             \
       13,                                                                                          \
       118,                                                                                         \
       112,                                                                                         \
       10},                                                                                         \
      {ControlKind::kEdit, kEditPredictionName, "", 128, 117, 50, 12, kStyleDisabled},              \
      {ControlKind::kCheckBox,                                                                      \
       kCheckKeepResiduals,                                                                         \
       "Keep residuals as variable:",                                                               \
       13,                                                                                          \
       131,                                                                                         \
       112,                                                                                         \
       10},                                                                                         \
      {ControlKind::kEdit, kEditResidualName, "", 128, 130, 50, 12, kStyleDisabled},                \
      {ControlKind::kText, kIdStatic, "Data fill:", 200, 106, 40, 8}, {ControlKind::kRadioButton,   \
                                                                       kRadioFillSample,            \
                                                                       "Current sample",            \
                                                                       200,                         \
                                                                       117,                         \
                                                                       80,                          \
                                                                       10,                          \
                                                                       kStyleGroup},                \
      {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 200, 129, 80, 10}, {           \
    ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 7, 154, 74, 14,          \
        kStyleGroup                                                                                 \
  }

// The three rows above the macro end at y 32, just before the shared rows begin at 36, so another
// row does not fit between them without moving the shared part, and with it LOGIT's page. The
// macro ends without a comma, so it is written here like a single row, followed by one.
inline constexpr ControlTemplate kProbitOutputControls[] = {
    {ControlKind::kCheckBox, kCheckHold, "Keep results for sample selection model", 7, 8, 160, 10},
    {ControlKind::kCheckBox, kCheckKeepImr, "Keep IMR as variable:", 17, 21, 90, 10,
     kStyleDisabled},
    {ControlKind::kEdit, kEditImrName, "", 110, 20, 50, 12, kStyleDisabled},
    TBK_BINARY_OUTPUT_ROWS,
};

// The panel controls start disabled here, unlike on PROBIT's page, and wait for kCheckPanelData.
// kStyleGroup stands on the first radio button and again on the control right after the last one,
// which marks where the set of exclusive buttons begins and ends; a control inserted between them,
// or the style dropped from the edit field, would change that set. The heteroscedasticity block
// uses PROBIT's ids at other positions, so the same handling can serve both pages. The drop list
// has four entries, the last joined from "Latent " and "class model".
inline constexpr ControlTemplate kBlogitOptionsControls[] = {
    {ControlKind::kCheckBox, kCheckPanelData, "Use panel data, with:", 7, 8, 90, 10},
    {ControlKind::kDropList, kListLogitPanelModel,
     "Fixed effects (conditional MLE)\nFixed effects (unconditional MLE)\nRandom effects\nLatent "
     "class model",
     100, 6, 140, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Number of periods:", 17, 24, 80, 8},
    {ControlKind::kRadioButton, kRadioFixedPeriods, "Fixed number:", 17, 35, 80, 10,
     kStyleGroup | kStyleDisabled},
    {ControlKind::kRadioButton, kRadioVaryingPeriods, "Varies, indicated by variable:", 17, 48, 114,
     10, kStyleDisabled},
    {ControlKind::kEdit, kEditPanelPeriods, "0", 134, 34, 30, 12, kStyleGroup | kStyleDisabled},
    {ControlKind::kComboBox, kComboPeriodIndicator, "", 134, 47, 64, 12,
     kStyleEditable | kStyleDisabled},
    {ControlKind::kText, kIdStatic,
     "Specify the number of supports (classes) for the latent class model:", 17, 64, 250, 8},
    {ControlKind::kEdit, kEditLogitClasses, "5", 270, 62, 24, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckHeteroscedastic, "Use heteroscedastic model:", 7, 80, 110, 10},
    {ControlKind::kGroupBox, kGroupHeteroscedastic, "Heteroscedasticity:", 7, 92, 200, 64},
    {ControlKind::kListView, kListHeteroscedastic, "", 13, 103, 84, 48, kStyleDisabled},
    {ControlKind::kPushButton, kButtonHeteroscedastic, "<<", 101, 110, 20, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonUnheteroscedastic, ">>", 101, 126, 20, 12, kStyleDisabled},
    {ControlKind::kListView, kListAvailable, "", 125, 103, 76, 48, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckBurr, "Burr (Scobit) Model", 214, 94, 100, 10},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 214, 120, 76, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 214, 138, 76, 14},
};

// The shared rows have fixed coordinates, so they stand where they stand on PROBIT's page: the gap
// between the first row, ending at y 18, and the next one at 36 is the place of the IMR row, which
// is absent here. Code that serves both Output pages has to cope with kCheckKeepImr and
// kEditImrName not being there.
inline constexpr ControlTemplate kBlogitOutputControls[] = {
    {ControlKind::kCheckBox, kCheckHold, "Keep results for sample selection model", 7, 8, 160, 10},
    TBK_BINARY_OUTPUT_ROWS,
};

// One equation of BIVARIATE PROBIT in its group from top: the dependent variable, then the
// regressors and the heteroscedasticity variables, each list with its "<<" and ">>".
#define TBK_BIVARIATE_EQUATION(k, group, title, top, combo, regressors, copy_r, delete_r, hetero,  \
                               copy_h, delete_h)                                                   \
  {ControlKind::kGroupBox, group, title, 7, (top), 208, 82}, {ControlKind::kText,                  \
                                                              kTextBivariateDependent[k],          \
                                                              "Dependent variable:",               \
                                                              13,                                  \
                                                              (top) + 12,                          \
                                                              70,                                  \
                                                              8},                                  \
      {ControlKind::kComboBox, combo, "", 84, (top) + 10, 70, 12, kStyleEditable},                 \
      {ControlKind::kText,                                                                         \
       kTextBivariateRegressors[k],                                                                \
       "Independent variables:",                                                                   \
       13,                                                                                         \
       (top) + 26,                                                                                 \
       90,                                                                                         \
       8},                                                                                         \
      {ControlKind::kListView, regressors, "", 13, (top) + 36, 66, 42},                            \
      {ControlKind::kPushButton, copy_r, "<<", 82, (top) + 40, 18, 12},                            \
      {ControlKind::kPushButton, delete_r, ">>", 82, (top) + 56, 18, 12},                          \
      {ControlKind::kText, kTextBivariateHetero[k], "Hetero. variables:", 108, (top) + 26, 80, 8}, \
      {ControlKind::kListView, hetero, "", 108, (top) + 36, 66, 42},                               \
      {ControlKind::kPushButton, copy_h, "<<", 177, (top) + 40, 18, 12}, {                         \
    ControlKind::kPushButton, delete_h, ">>", 177, (top) + 56, 18, 12                              \
  }

// The macro lays out one equation relative to its top edge. With top = 4 the frame covers y 4 to
// 86 and its lists start at 40; with top = 88 it covers 88 to 170 and they start at 124, so the
// frames stay 2 apart. A frame made taller than 84 would run into the second one unless its top
// moves too. The available names to the right, from x 220, serve both equations, since the frames
// end at 215.
inline constexpr ControlTemplate kBivariateMainControls[] = {
    TBK_BIVARIATE_EQUATION(0, kGroupBinaryEquation1, "Equation 1:", 4, kComboDependent,
                           kListRegressors1, kButtonCopyRegressors1, kButtonDeleteRegressors1,
                           kListHetero1, kButtonCopyHetero1, kButtonDeleteHetero1),
    TBK_BIVARIATE_EQUATION(1, kGroupBinaryEquation2, "Equation 2:", 88, kComboDependent2,
                           kListRegressors2, kButtonCopyRegressors2, kButtonDeleteRegressors2,
                           kListHetero2, kButtonCopyHetero2, kButtonDeleteHetero2),
    {ControlKind::kListView, kListAvailable, "", 220, 7, 120, 118},
    {ControlKind::kCheckBox, kCheckChoiceBased, "Use choice based sampling", 220, 128, 120, 10},
    {ControlKind::kCheckBox, kCheckWeight, "Weight using variable:", 220, 141, 120, 10},
    {ControlKind::kComboBox, kComboWeight, "", 220, 154, 64, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckNoScaling, "No scaling", 288, 155, 52, 10, kStyleDisabled},
};

// This command has no Output page, so its output choices are here, in a frame from y 32 to 140.
// The stratification rows repeat ids of TBK_BINARY_OUTPUT_ROWS at other positions and are written
// out, so a change to the macro does not reach them. kCheckHold carries kStyleGroup because it
// follows the two "Data fill" radio buttons and has to end their set.
inline constexpr ControlTemplate kBivariateOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupBinaryModel, "Model", 7, 4, 334, 26},
    {ControlKind::kText, kIdStatic, "Model type:", 13, 16, 44, 8},
    {ControlKind::kDropList, kListBinaryModel, "Normal\nSample selection\nPartial observability",
     60, 14, 120, 12},
    {ControlKind::kGroupBox, kGroupBinaryOutput, "Ouput", 7, 32, 334, 108},
    {ControlKind::kCheckBox, kCheckMarginalEffects, "Display marginal effects", 13, 43, 120, 10},
    {ControlKind::kCheckBox, kCheckStratify, "Stratify using variable:", 23, 56, 92, 10,
     kStyleDisabled},
    {ControlKind::kComboBox, kComboStratify, "", 118, 54, 70, 12, kStyleEditable | kStyleDisabled},
    {ControlKind::kCheckBox, kCheckLabelStrata, "Label strata:", 23, 70, 92, 10, kStyleDisabled},
    {ControlKind::kEdit, kEditStrataLabels, "", 118, 69, 120, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 13, 85,
     160, 10},
    {ControlKind::kCheckBox, kCheckKeepFitted1, "Keep fitted y1 as variable:", 13, 98, 104, 10},
    {ControlKind::kEdit, kEditFitted1, "", 118, 97, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepFitted2, "Keep fitted y2 as variable:", 13, 111, 104, 10},
    {ControlKind::kEdit, kEditFitted2, "", 118, 110, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 13, 126, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 56, 125, 70, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 130, 125, 80, 10},
    {ControlKind::kCheckBox, kCheckHold, "Hold results for sample selection regression", 7, 143,
     200, 10, kStyleGroup},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 7, 156, 74, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 85, 156, 74, 14},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 163, 156, 74, 14},
};

// The left list holds several dependent variables, where the other commands have one combo box for
// each. It has its own id, kListSureDependent, but uses the common kButtonChoose and
// kButtonRelease, so the handling of those two buttons has to know that the target on this page is
// not kListChosen. The equations are kept in a list with buttons to add, edit and remove them,
// under the ids of the linear model pages; regressors are therefore not chosen directly on this
// page.
inline constexpr ControlTemplate kMprobitMainControls[] = {
    {ControlKind::kGroupBox, kGroupBinaryDependent, "Dependent variables:", 7, 7, 100, 145},
    {ControlKind::kListView, kListSureDependent, "", 13, 18, 88, 129},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 62, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 82, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 7, 90, 145},
    {ControlKind::kGroupBox, kGroupLinearEquations, "Equations:", 236, 7, 104, 145},
    {ControlKind::kListView, kListEquations, "", 242, 18, 92, 96},
    {ControlKind::kPushButton, kButtonAddEquation, "Add Eqn...", 242, 118, 44, 14},
    {ControlKind::kPushButton, kButtonRemoveEquation, "Remove Eqn", 242, 135, 44, 14},
    {ControlKind::kPushButton, kButtonEditEquation, "Edit Eqn...", 290, 118, 44, 14},
    {ControlKind::kCheckBox, kCheckReplications, "Number of replications in simulations:", 7, 158,
     150, 10},
    {ControlKind::kEdit, kEditReplications, "", 160, 157, 40, 12, kStyleDisabled},
};

// The keep rows follow one pattern: a check box that starts enabled and, to its right, a field
// that starts disabled, so that no name can be typed for something that is not kept. No data fill
// buttons and no prediction rows are here, so code shared with the Output pages must not count on
// them.
inline constexpr ControlTemplate kMprobitOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupBinaryModel, "Model", 7, 4, 334, 30},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 13, 14, 74, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 91, 14, 74, 14},
    {ControlKind::kGroupBox, kGroupBinaryOutput, "Output", 7, 38, 334, 70},
    {ControlKind::kCheckBox, kCheckPrintCovariance, "Display covariance matrix", 13, 50, 120, 10},
    {ControlKind::kCheckBox, kCheckMarginalEffects, "Display marginal effects", 13, 63, 120, 10},
    {ControlKind::kCheckBox, kCheckKeepProbabilities, "Keep probabilities as variable:", 13, 76,
     140, 10},
    {ControlKind::kEdit, kEditProbabilityName, "", 156, 75, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepUtilities, "Keep utilities in variables of namelist:", 13,
     90, 140, 10},
    {ControlKind::kComboBox, kComboUtilities, "", 156, 89, 70, 12, kStyleEditable | kStyleDisabled},
};

// The upper left follows PROBIT's Main page with the same ids, but the regressor frame is 120 high
// instead of 90, because no sampling or weighting rows follow below it. Shared code therefore
// finds the variable lists here, but not kCheckChoiceBased, kCheckWeight or kComboWeight. The
// Klein/Spady frame takes x 216 to 340, so the list of available names, which ends at 211, is
// narrower than PROBIT's.
inline constexpr ControlTemplate kMscoreMainControls[] = {
    {ControlKind::kText, kIdStatic, "Dependent variable:", 7, 7, 90, 8},
    {ControlKind::kComboBox, kComboDependent, "", 7, 17, 90, 12, kStyleEditable},
    {ControlKind::kGroupBox, kGroupBinaryIndependent, "Independent variables:", 7, 34, 100, 120},
    {ControlKind::kListView, kListChosen, "", 13, 45, 88, 104},
    {ControlKind::kPushButton, kButtonChoose, "<<", 112, 72, 24, 14},
    {ControlKind::kPushButton, kButtonRelease, ">>", 112, 92, 24, 14},
    {ControlKind::kListView, kListAvailable, "", 141, 38, 70, 116},
    {ControlKind::kGroupBox, kGroupKleinSpady, "Klein/Spady Semiparametric", 216, 34, 124, 100},
    {ControlKind::kCheckBox, kCheckKleinSpady, "Fit Klein/Spady Model", 222, 46, 114, 10},
    {ControlKind::kCheckBox, kCheckSmoothing, "Set Smoothing Parameter", 222, 60, 114, 10},
    {ControlKind::kEdit, kEditSmoothing, "0", 234, 72, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckNormalKernel, "Use Normal Kernel Function", 222, 90, 114, 10},
    {ControlKind::kText, kIdStatic, "(Default is Logistic)", 234, 101, 90, 8},
    {ControlKind::kCheckBox, kCheckKleinSpadyMargins, "Display marginal effects", 222, 116, 114,
     10},
};

// Holds both the model settings and the output choices, as this command has no Output page. The
// prediction and residual rows use the ids of TBK_BINARY_OUTPUT_ROWS with y smaller by 14, from
// 105 to 91 for the first one, but the probabilities row inside the same frame has ids of its own.
// The "Predictions" frame ends at y 146, and "Model Estimates..." lies below it within "Output",
// with kStyleGroup to close the set of radio buttons before it.
inline constexpr ControlTemplate kMscoreOptionsControls[] = {
    {ControlKind::kGroupBox, kGroupBinaryModel, "Model", 7, 4, 334, 64},
    {ControlKind::kCheckBox, kCheckQuantile, "Set quantile value:", 13, 15, 140, 10},
    {ControlKind::kEdit, kEditQuantile, "0", 156, 14, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckBootstraps, "Set number of bootstraps:", 13, 29, 140, 10},
    {ControlKind::kEdit, kEditBootstraps, "0", 156, 28, 40, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckTies, "Analyze ties", 13, 43, 140, 10},
    {ControlKind::kCheckBox, kCheckEndgame, "Set number of endgame iterations:", 13, 55, 140, 10},
    {ControlKind::kEdit, kEditEndgame, "0", 156, 54, 40, 12, kStyleDisabled},
    {ControlKind::kPushButton, kButtonOptimization, "Optimization...", 262, 14, 74, 14},
    {ControlKind::kPushButton, kButtonHypothesisTests, "Hypothesis Tests...", 262, 32, 74, 14},
    {ControlKind::kGroupBox, kGroupBinaryOutput, "Output", 7, 70, 334, 98},
    {ControlKind::kGroupBox, kGroupBinaryPredictions, "Predictions", 13, 80, 322, 66},
    {ControlKind::kCheckBox, kCheckListPredictions, "Display predictions and residuals", 19, 91,
     170, 10},
    {ControlKind::kCheckBox, kCheckKeepPredictions, "Keep predictions as variable:", 19, 104, 112,
     10},
    {ControlKind::kEdit, kEditPredictionName, "", 134, 103, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckKeepResiduals, "Keep residuals as variable:", 19, 117, 112, 10},
    {ControlKind::kEdit, kEditResidualName, "", 134, 116, 50, 12, kStyleDisabled},
    {ControlKind::kCheckBox, kCheckMscoreProbabilities, "Keep probabilities as variable", 19, 130,
     112, 10},
    {ControlKind::kEdit, kEditMscoreProbability, "", 134, 129, 50, 12, kStyleDisabled},
    {ControlKind::kText, kIdStatic, "Data fill:", 200, 92, 40, 8},
    {ControlKind::kRadioButton, kRadioFillSample, "Current sample", 200, 103, 80, 10, kStyleGroup},
    {ControlKind::kRadioButton, kRadioFillAll, "All Observations", 200, 115, 80, 10},
    {ControlKind::kPushButton, kButtonModelEstimates, "Model Estimates...", 13, 150, 74, 14,
     kStyleGroup},
};

#undef TBK_BINARY_OUTPUT_ROWS
#undef TBK_BIVARIATE_EQUATION

// The templates' rows of the table of every dialog (res/dialog_templates.h).
#define TBK_BINARY_CHOICE_DIALOG_TEMPLATES                                                         \
  {kDialogProbitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kProbitMainControls},         \
      {kDialogProbitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                     \
       kProbitOptionsControls},                                                                    \
      {kDialogProbitOutput, "Output", kBuilderPageWidth, kBuilderPageHeight,                       \
       kProbitOutputControls},                                                                     \
      {kDialogBlogitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kProbitMainControls},     \
      {kDialogBlogitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                     \
       kBlogitOptionsControls},                                                                    \
      {kDialogBlogitOutput, "Output", kBuilderPageWidth, kBuilderPageHeight,                       \
       kBlogitOutputControls},                                                                     \
      {kDialogBivariateMain, "Main", kBuilderPageWidth, kBuilderPageHeight,                        \
       kBivariateMainControls},                                                                    \
      {kDialogBivariateOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                  \
       kBivariateOptionsControls},                                                                 \
      {kDialogMprobitMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMprobitMainControls},   \
      {kDialogMprobitOptions, "Options", kBuilderPageWidth, kBuilderPageHeight,                    \
       kMprobitOptionsControls},                                                                   \
      {kDialogMscoreMain, "Main", kBuilderPageWidth, kBuilderPageHeight, kMscoreMainControls}, {   \
    kDialogMscoreOptions, "Options", kBuilderPageWidth, kBuilderPageHeight, kMscoreOptionsControls \
  }

}  // namespace tbk::res

#endif  // TBK_RES_BINARY_CHOICE_TEMPLATES
