/*
 * Builds the command text for six regression commands from two-page dialogs. Exchange moves the
 * numbers and typed text between controls and page fields and stops at the first entry that fails.
 * OnInitDialog fills lists and combos, sets the enabling rules and hooks up the handlers.
 * GetCommandText then joins the pieces, reading checks, combos and lists straight from the
 * controls and most numbers and typed text from the fields, so those fields must have been saved
 * by an exchange first. The truncated and censored option pages share CCB_Limits_Page for limits
 * and marginal effects.
 */
#include "gui/shell/commands/command_censored.h"

#include <QComboBox>
#include <QGroupBox>
#include <QTreeWidget>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"

namespace tbk {

namespace {

// On an Options page the available names start with none selected.
void ClearSelection(QWidget& page, int id) {
  // The lookup result is tested first, so a page on which the list is not found is simply left
  // alone.
  if (auto* list = DialogControl<QTreeWidget>(page, id)) list->clearSelection();
}

}  // namespace

// ---------------------------------------------------------------- BOXCOX

CCB_BOXCOX_Page::CCB_BOXCOX_Page()
    : CCBDependentPage(res::kDialogBoxcoxMain, /*with_weight=*/false) {}

// The base page goes first, so a problem with the variables stops the exchange before lambda is
// touched.
bool CCB_BOXCOX_Page::Exchange(CDataExchange& dx) {
  if (!CCBDependentPage::Exchange(dx)) return false;
  return DDX_Float(dx, res::kEditBoxcoxLambda, lambda);
}

CCB_BOXCOX_Options_Page::CCB_BOXCOX_Options_Page() : CCBPage(res::kDialogBoxcoxOptions) {}

// The heteroscedastic variable is exchanged before the numbers. A false return leaves the fields
// further down as they were.
bool CCB_BOXCOX_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboBoxcoxHet, "heteroscedastic variable")) return false;
  if (!DDX_Float(dx, res::kEditBoxcoxLower, lower)) return false;
  if (!DDX_Float(dx, res::kEditBoxcoxUpper, upper)) return false;
  if (!DDX_Float(dx, res::kEditBoxcoxTheta, theta)) return false;
  if (!DDX_Int(dx, res::kEditBoxcoxPoints, points)) return false;
  return DDX_Text(dx, res::kEditBoxcoxTest, restrictions);
}

// Index 3 is the one entry that needs Theta. GetCommandText writes ;Theta= for the same index, so
// the two must change together if the list is reordered.
void CCB_BOXCOX_Options_Page::UpdateTransform() {
  EnableControl(*this, res::kEditBoxcoxTheta, SelectedIndex(*this, res::kListBoxcoxTransform) == 3);
}

// Index 1 is the grid search, the one method that uses a range and a number of points. With index
// 0 or 2 the three boxes are disabled and GetCommandText writes the single lambda of the Main page
// instead.
void CCB_BOXCOX_Options_Page::UpdateMethod() {
  const bool grid = SelectedIndex(*this, res::kListBoxcoxMethod) == 1;
  for (int id : {res::kEditBoxcoxLower, res::kEditBoxcoxUpper, res::kEditBoxcoxPoints})
    EnableControl(*this, id, grid);
}

void CCB_BOXCOX_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckBoxcoxTest, res::kEditBoxcoxTest},
                       {res::kCheckBoxcoxHet, res::kComboBoxcoxHet}});
  // Both lists get an entry before UpdateTransform and UpdateMethod run, because those read the
  // selected index. The change handlers are connected further down, so the first state has to be
  // set by calling them directly.
  DialogControl<QComboBox>(*this, res::kListBoxcoxMethod)->setCurrentIndex(0);
  DialogControl<QComboBox>(*this, res::kListBoxcoxTransform)->setCurrentIndex(0);
  UpdateTransform();
  UpdateMethod();
  SetUpVariableLists(res::kListAvailable, res::kListBoxcoxUntransformed,
                     res::kButtonBoxcoxUntransform, res::kButtonBoxcoxTransform);
  ClearSelection(*this, res::kListAvailable);
  FillCombo(*this, res::kComboBoxcoxHet);
  OnSelectionChanged(*this, res::kListBoxcoxTransform, [this] { UpdateTransform(); });
  OnSelectionChanged(*this, res::kListBoxcoxMethod, [this] { UpdateMethod(); });
  OpenOnClick(res::kButtonOptimization, optimization);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandBOXCOX::CCommandBOXCOX() : CTwoPageCommand("BOXCOX REGRESSION", 81) {}

// The order of the pieces is fixed here: model, transform, method, checks, then the texts of the
// three option dialogs and the closing "$".
QString CCommandBOXCOX::GetCommandText() const {
  const int method = SelectedIndex(options, res::kListBoxcoxMethod);
  QString text = "BOXCOX";
  text += LhsRhs(main);
  // The grid method writes its own ;Lambda=lower,upper below, so the single value is left out here
  // to keep one ;Lambda= in the command. Method 2 keeps the single value and adds ;MLE.
  if (method != 1) text += ";Lambda=" + Real(main.lambda);
  const QString untransformed = Items(options, res::kListBoxcoxUntransformed);
  // An empty list drops the whole ;Rh2= piece, so no keyword is left without names.
  if (!ListItemTexts(options, res::kListBoxcoxUntransformed).isEmpty())
    text += ";Rh2=" + untransformed;
  // The model number is the list index plus one: index 1 gives ;Model=2 and index 3 gives ;Model=4
  // with Theta in front. Index 0 writes nothing.
  switch (SelectedIndex(options, res::kListBoxcoxTransform)) {
    case 1:
      text += ";Model=2";
      break;
    case 2:
      text += ";Model=3";
      break;
    case 3:
      text += ";Theta=" + Real(options.theta) + ";Model=4";
      break;
    default:
      break;
  }
  if (method == 1)
    text += ";Lambda=" + Real(options.lower) + "," + Real(options.upper) +
            ";Pts=" + Int(options.points);
  if (method == 2) text += ";MLE";
  if (IsChecked(options, res::kCheckBoxcoxFixed)) text += ";Fixed";
  if (IsChecked(options, res::kCheckBoxcoxHet))
    text += ";Wts=" + ControlText(options, res::kComboBoxcoxHet);
  if (IsChecked(options, res::kCheckBoxcoxTest)) text += ";Test:" + options.restrictions;
  if (IsChecked(options, res::kCheckBoxcoxMarginal)) text += ";Marginal";
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  text += options.optimization.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- the regression Main pages

CCB_Regression_Page::CCB_Regression_Page(int template_id, bool weight_first)
    : CCBPage(template_id), weight_first_(weight_first) {}

// The weight is exchanged once in either case, before the dependent variable and the list or
// together with them. The order decides which problem stops the exchange first. Of the pages here,
// only TRUNCATION asks for the weight first.
bool CCB_Regression_Page::Exchange(CDataExchange& dx) {
  if (weight_first_ && !DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  return DDX_DependentAndList(dx, /*with_weight=*/!weight_first_);
}

// The weight is set up whatever weight_first_ says, since that flag changes only the order in
// Exchange.
void CCB_Regression_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/true);
}

// ---------------------------------------------------------------- LOGNORMAL

CCB_LOGNORMAL_Page::CCB_LOGNORMAL_Page() : CCB_Regression_Page(res::kDialogLognormalMain) {}

CCB_LOGNORMAL_Options_Page::CCB_LOGNORMAL_Options_Page()
    : CCBEstimationPage(res::kDialogLognormalOptions) {}

bool CCB_LOGNORMAL_Options_Page::Exchange(CDataExchange& dx) {
  return DDX_Float(dx, res::kEditLognormalLimit, limit);
}

// The limit box is tied to the truncation check, the same check under which GetCommandText writes
// ;Limits=. The buttons hooked here open the dialogs whose texts are appended to the command.
void CCB_LOGNORMAL_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowCheck(*this, res::kCheckLognormalTruncate, res::kEditLognormalLimit);
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

CCommandLOGNORMAL::CCommandLOGNORMAL() : CTwoPageCommand("LOGNORMAL REGRESSION", 115) {}

// With truncation checked the limit is written even when it is 0, unlike
// CCB_Limits_Page::LimitText, which leaves a zero limit out.
QString CCommandLOGNORMAL::GetCommandText() const {
  QString text = ModelStart("LOGNORMAL", main);
  if (IsChecked(options, res::kCheckLognormalTruncate)) text += ";Limits=" + Real(options.limit);
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- KERNEL

CCB_NPREG_Page::CCB_NPREG_Page() : CCBPage(res::kDialogKernelMain) {}

// The page keeps no fields of its own, so the exchange only requires at least one independent
// variable in the chosen list.
bool CCB_NPREG_Page::Exchange(CDataExchange& dx) {
  return DDV_ListNotEmpty(dx, res::kListChosen, "independent variable");
}

void CCB_NPREG_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/false);
}

CCB_NPREG_Options_Page::CCB_NPREG_Options_Page() : CCBPage(res::kDialogKernelOptions) {}

// The lengths passed here, 48 for the title and 8 for the kernel name, are the ones noted at the
// fields in the header. The kernel is exchanged as the entry's text, not as an index, because that
// text goes into the command.
bool CCB_NPREG_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditKernelTitle, title, 48)) return false;
  if (!DDX_Float(dx, res::kEditKernelSmooth, smooth)) return false;
  if (!DDX_Int(dx, res::kEditKernelPoints, points)) return false;
  if (!DDX_Float(dx, res::kEditKernelUpper, upper)) return false;
  if (!DDX_Float(dx, res::kEditKernelLower, lower)) return false;
  if (!DDX_Text(dx, res::kListKernelFunction, kernel, 8)) return false;
  return DDX_Text(dx, res::kEditKernelStart, start_values);
}

void CCB_NPREG_Options_Page::OnInitDialog() {
  // No kernel is chosen until the user picks one (the exchange then shows the one kept).
  DialogControl<QComboBox>(*this, res::kListKernelFunction)->setCurrentIndex(-1);
  // This has to come after the reset above: clearing the list once the exchange has run would wipe
  // out the kernel it had just shown.
  CCBPage::OnInitDialog();
  // The range check appears twice because it governs two boxes, the lower and the upper limit.
  FollowChecks(*this, {{res::kCheckKernelStart, res::kEditKernelStart},
                       {res::kCheckKernelSmooth, res::kEditKernelSmooth},
                       {res::kCheckKernelRange, res::kEditKernelLower},
                       {res::kCheckKernelRange, res::kEditKernelUpper},
                       {res::kCheckKernelPoints, res::kEditKernelPoints},
                       {res::kCheckKernelFunction, res::kListKernelFunction},
                       {res::kCheckKernelTitle, res::kEditKernelTitle}});
}

CCommandNPREG::CCommandNPREG() : CTwoPageCommand("KERNEL", 131) {}

// Each optional piece depends on its own check, so a value typed under a check that is now off
// stays in its field but does not reach the command.
QString CCommandNPREG::GetCommandText() const {
  QString text = "KERNEL";
  text += LhsRhs(main);
  if (IsChecked(options, res::kCheckKernelStart)) text += ";Start=" + options.start_values;
  if (IsChecked(options, res::kCheckKernelMse)) text += ";MSE";
  if (IsChecked(options, res::kCheckKernelSmooth)) text += ";Smooth=" + Real(options.smooth);
  if (IsChecked(options, res::kCheckKernelRange))
    text += ";Limits=" + Real(options.lower) + "," + Real(options.upper);
  if (IsChecked(options, res::kCheckKernelPoints)) text += ";Pts=" + Int(options.points);
  if (IsChecked(options, res::kCheckKernelList)) text += ";List";
  // A checked title with no text gives a bare ;Title, while "Fit" gives ;Title=Fit.
  if (IsChecked(options, res::kCheckKernelTitle))
    text += ";Title" + (options.title.isEmpty() ? QString() : "=" + options.title);
  if (IsChecked(options, res::kCheckKernelFunction)) text += ";Kernel=" + options.kernel;
  return text + "$";
}

// ---------------------------------------------------------------- TOBIT

CCB_TOBIT_Page::CCB_TOBIT_Page() : CCBPage(res::kDialogTobitMain) {}

// The indicator combo is checked along with the dependent variable, the list and the weight. The
// radio exchange comes last and returns nothing that could stop the page; the order of its two ids
// gives period_choice its meaning, 0 for the fixed number and 1 for the indicator.
bool CCB_TOBIT_Page::Exchange(CDataExchange& dx) {
  if (!DDX_DependentAndList(dx, /*with_weight=*/true,
                            {{res::kComboTobitIndicator, "period indicator variable"}}))
    return false;
  if (!DDX_Int(dx, res::kEditTobitPeriods, periods)) return false;
  DDX_Radio(dx, {res::kRadioTobitFixedPeriods, res::kRadioTobitIndicator}, period_choice);
  return true;
}

// The two radio buttons depend on the panel check alone, while the combo and the periods box also
// need their own radio button. With the panel and the indicator both checked, the combo is enabled
// and the periods box is disabled.
void CCB_TOBIT_Page::UpdatePanel() {
  const bool panel = IsChecked(*this, res::kCheckTobitPanel);
  EnableControl(*this, res::kRadioTobitFixedPeriods, panel);
  EnableControl(*this, res::kRadioTobitIndicator, panel);
  EnableControl(*this, res::kComboTobitIndicator,
                panel && IsChecked(*this, res::kRadioTobitIndicator));
  EnableControl(*this, res::kEditTobitPeriods,
                panel && IsChecked(*this, res::kRadioTobitFixedPeriods));
}

// The weight is left out of the list setup because SetUpWeight handles it separately, although
// Exchange does include it. UpdatePanel is called once here, since the handlers run only on later
// clicks.
void CCB_TOBIT_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/false);
  FillCombo(*this, res::kComboTobitIndicator);
  SetUpWeight();
  UpdatePanel();
  for (int id : {res::kCheckTobitPanel, res::kRadioTobitFixedPeriods, res::kRadioTobitIndicator})
    OnClicked(id, [this] { UpdatePanel(); });
}

// side_list is the id of the control that chooses the side. It differs between the TOBIT and
// TRUNCATION dialogs, while the ids of the limit boxes are shared.
CCB_Limits_Page::CCB_Limits_Page(int template_id, int side_list)
    : CCBEstimationPage(template_id), side_list_(side_list) {}

bool CCB_Limits_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  return ExchangeNumbers(dx);
}

// Kept apart from Exchange so that the TOBIT page can put its own variable checks in front and
// still use the same numbers.
bool CCB_Limits_Page::ExchangeNumbers(CDataExchange& dx) {
  if (!DDX_Float(dx, res::kEditTobitLimit, limit)) return false;
  if (!DDX_Float(dx, res::kEditTobitLower, lower)) return false;
  if (!DDX_Float(dx, res::kEditTobitUpper, upper)) return false;
  return DDX_Text(dx, res::kEditTobitStrataLabels, strata_labels);
}

// Index 2 means both tails, which need a lower and an upper limit; the other sides use the single
// limit. LimitText reads the same indices.
void CCB_Limits_Page::UpdateSide() {
  const bool both = SelectedIndex(*this, side_list_) == 2;
  EnableControl(*this, res::kEditTobitLimit, !both);
  EnableControl(*this, res::kEditTobitLower, both);
  EnableControl(*this, res::kEditTobitUpper, both);
}

namespace {

// SetUpLimits and MarginText both use this one set of ids, so the controls that are set up are the
// ones the text is made from. TRUNCATION uses it as well.
constexpr MarginControls kTobitMargins{res::kCheckTobitMargin, res::kCheckTobitLabelStrata,
                                       res::kEditTobitStrataLabels};

}  // namespace

// Called by both derived pages after CCBPage::OnInitDialog. The side is set to the first entry
// before UpdateSide reads it, and the handler is connected afterwards, so UpdateSide has to be
// called once by hand.
void CCB_Limits_Page::SetUpLimits() {
  SetUpMargins(*this, kTobitMargins);
  DialogControl<QComboBox>(*this, side_list_)->setCurrentIndex(0);
  UpdateSide();
  OnSelectionChanged(*this, side_list_, [this] { UpdateSide(); });
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

// With a limit of 0 the first side gives an empty text and the second just ;Upper. Both tails
// write their two numbers even when they are 0. No selection gives an empty text.
QString CCB_Limits_Page::LimitText() const {
  switch (SelectedIndex(*this, side_list_)) {
    case 0:
      return limit != 0 ? ";Limit=" + Real(limit) : QString();
    case 1:
      return (limit != 0 ? ";Limit=" + Real(limit) : QString()) + ";Upper";
    case 2:
      return ";Limits=" + Real(lower) + "," + Real(upper);
    default:
      return {};
  }
}

QString CCB_Limits_Page::MarginText() const {
  // The tbk:: is needed: inside the class the member MarginText hides the namespace function of
  // the same name, and the call would not compile without it.
  return tbk::MarginText(*this, kTobitMargins, strata_labels);
}

QString CCB_Limits_Page::OptionTexts() const {
  return model_estimates.GetOptionText() + fitted_values.GetOptionText() + EstimationText();
}

CCB_TOBIT_Options_Page::CCB_TOBIT_Options_Page()
    : CCB_Limits_Page(res::kDialogTobitOptions, res::kListTobitCensoring) {}

// Replaces the base exchange instead of calling it, so the stratify check is repeated here between
// the page's own checks. A further check added to CCB_Limits_Page::Exchange would not reach this
// page.
bool CCB_TOBIT_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboTobitDependent2, "dependent variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListTobitSecond, "independent variable")) return false;
  return ExchangeNumbers(dx);
}

// The second equation and the variance equation share one pair of lists, so only one can be
// active. Turning this on disables the Het check and renames the group; turning it off hands the
// lists, buttons and title to UpdateHet. The second dependent variable is set only here.
void CCB_TOBIT_Options_Page::UpdateSimultaneous() {
  const bool on = IsChecked(*this, res::kCheckTobitSimultaneous);
  for (int id : {res::kListAvailable, res::kListTobitSecond, res::kComboTobitDependent2,
                 res::kButtonTobitChooseSecond, res::kButtonTobitReleaseSecond})
    EnableControl(*this, id, on);
  EnableControl(*this, res::kCheckTobitHet, !on);
  if (on)
    DialogControl<QGroupBox>(*this, res::kGroupTobitSecondList)->setTitle("Independent variables:");
  else
    UpdateHet();
}

// Gives the shared group its heteroscedastic title and lets the Het check decide whether the lists
// and their buttons can be used.
void CCB_TOBIT_Options_Page::UpdateHet() {
  DialogControl<QGroupBox>(*this, res::kGroupTobitSecondList)
      ->setTitle("Heteroscedastic variables:");
  const bool on = IsChecked(*this, res::kCheckTobitHet);
  for (int id : {res::kListAvailable, res::kListTobitSecond, res::kButtonTobitChooseSecond,
                 res::kButtonTobitReleaseSecond})
    EnableControl(*this, id, on);
}

// CCB_Limits_Page has no OnInitDialog of its own, so its part is done through SetUpLimits once the
// CCBPage setup has run.
void CCB_TOBIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpLimits();
  UpdateSimultaneous();
  FillCombo(*this, res::kComboTobitDependent2);
  SetUpVariableLists(res::kListAvailable, res::kListTobitSecond, res::kButtonTobitChooseSecond,
                     res::kButtonTobitReleaseSecond);
  ClearSelection(*this, res::kListAvailable);
  UpdateHet();
  OnClicked(res::kCheckTobitSimultaneous, [this] { UpdateSimultaneous(); });
  OnClicked(res::kCheckTobitHet, [this] { UpdateHet(); });
}

CCommandTOBIT::CCommandTOBIT() : CTwoPageCommand("TOBIT", 167) {}

QString CCommandTOBIT::GetCommandText() const {
  const bool simultaneous = IsChecked(options, res::kCheckTobitSimultaneous);
  QString text = "TOBIT";
  text += LhsRhs(main, simultaneous, ControlText(options, res::kComboTobitDependent2));
  text += CCBPage::WeightText(main);
  if (IsChecked(main, res::kCheckTobitPanel)) {
    // The radio button itself picks the source of ;Pds=, not period_choice. The indicator gives a
    // variable name, otherwise the number typed is used.
    if (IsChecked(main, res::kRadioTobitIndicator))
      text += ";Pds=" + ControlText(main, res::kComboTobitIndicator);
    else
      text += ";Pds=" + Int(main.periods);
    // Written only for panel data, where one of the two forms is required: an unchecked fixed
    // effects box means random effects.
    text += IsChecked(main, res::kCheckTobitFixedEffects) ? ";FixedEffects" : ";RandomEffects";
  }
  if (simultaneous) text += ";Rh2=" + Items(options, res::kListTobitSecond);
  // The Het box can stay checked while it is disabled by the simultaneous form. Testing that it is
  // enabled as well keeps the same list from being written as ;Rh2= a second time.
  if (IsControlEnabled(options, res::kCheckTobitHet) && IsChecked(options, res::kCheckTobitHet))
    text += ";Het;Rh2=" + Items(options, res::kListTobitSecond);
  text += options.LimitText();
  text += options.MarginText();
  text += options.OptionTexts();
  return text + "$";
}

// ---------------------------------------------------------------- TRUNCATION

CCB_TRUNCATION_Page::CCB_TRUNCATION_Page()
    : CCB_Regression_Page(res::kDialogTruncationMain, true) {}

CCB_TRUNCATION_Options_Page::CCB_TRUNCATION_Options_Page()
    : CCB_Limits_Page(res::kDialogTruncationOptions, res::kListTruncationSide) {}

// The page adds no fields, so the inherited exchange serves unchanged and only the shared setup
// has to be called.
void CCB_TRUNCATION_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpLimits();
}

CCommandTRUNCATION::CCommandTRUNCATION() : CTwoPageCommand("TRUNCATED REGRESSION", 168) {}

QString CCommandTRUNCATION::GetCommandText() const {
  QString text = ModelStart("TRUNCATION", main);
  text += options.LimitText();
  text += options.MarginText();
  text += options.OptionTexts();
  return text + "$";
}

// ---------------------------------------------------------------- GROUPEDDATA

CCB_GROUPEDDATA_Page::CCB_GROUPEDDATA_Page() : CCB_Regression_Page(res::kDialogGroupedMain) {}

// The variables and weight are exchanged before the limits, which are kept as text and go into the
// command as typed.
bool CCB_GROUPEDDATA_Page::Exchange(CDataExchange& dx) {
  if (!CCB_Regression_Page::Exchange(dx)) return false;
  return DDX_Text(dx, res::kEditGroupedLimits, limits);
}

CCB_GROUPEDDATA_Options_Page::CCB_GROUPEDDATA_Options_Page()
    : CCBEstimationPage(res::kDialogGroupedOptions) {}

// The order of the radio ids gives fill its value, 1 for all observations, and GetCommandText
// tests for exactly that value.
bool CCB_GROUPEDDATA_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboGroupedBinary, "binary variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListGroupedSelection, "selection equation variable"))
    return false;
  if (!DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  return true;
}

// One check switches the whole selection equation: its binary variable, both lists and the two
// buttons between them.
void CCB_GROUPEDDATA_Options_Page::UpdateSelection() {
  const bool on = IsChecked(*this, res::kCheckGroupedSelection);
  for (int id : {res::kComboGroupedBinary, res::kListGroupedSelection, res::kListAvailable,
                 res::kButtonGroupedChoose, res::kButtonGroupedRelease})
    EnableControl(*this, id, on);
}

void CCB_GROUPEDDATA_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FillCombo(*this, res::kComboGroupedBinary);
  UpdateSelection();
  OnClicked(res::kCheckGroupedSelection, [this] { UpdateSelection(); });
  SetUpVariableLists(res::kListAvailable, res::kListGroupedSelection, res::kButtonGroupedChoose,
                     res::kButtonGroupedRelease);
  ClearSelection(*this, res::kListAvailable);
  FollowCheck(*this, res::kCheckKeepPredictions, res::kEditPredictionName);
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandGROUPEDDATA::CCommandGROUPEDDATA() : CTwoPageCommand("GROUPED DATA REGRESSION", 105) {}

// The selection check is read once and used twice, for the left side and for ;Rh2=, so the two
// equations cannot disagree.
QString CCommandGROUPEDDATA::GetCommandText() const {
  const bool selection = IsChecked(options, res::kCheckGroupedSelection);
  QString text = "GROUPEDDATA";
  text += LhsRhs(main, selection, ControlText(options, res::kComboGroupedBinary));
  text += ";Limits=" + main.limits;
  text += CCBPage::WeightText(main);
  if (selection) text += ";Rh2=" + Items(options, res::kListGroupedSelection);
  if (IsChecked(options, res::kCheckListPredictions)) text += ";List";
  if (IsChecked(options, res::kCheckKeepPredictions))
    text +=
        ";Keep" + (options.prediction_name.isEmpty() ? QString() : "=" + options.prediction_name);
  // Taken from the field and not from the radio button, so it shows the choice as of the last
  // saving exchange.
  if (options.fill == 1) text += ";Fill";
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

}  // namespace tbk
