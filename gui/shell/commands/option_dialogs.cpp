/*
 * Turns the settings of several option dialogs into pieces of command text, and one equation's
 * variable list into a comma-joined string. In each dialog Exchange moves values between controls
 * and fields, OnInitDialog sets which controls depend on which boxes, and the text functions read
 * fields without touching a control. Each option brings its own leading semicolon, so the pieces
 * can be appended in a row with no separator, and a dialog with nothing switched on adds an empty
 * string. CCBEstimationPage joins two of these dialogs for the pages derived from it.
 */
#include "gui/shell/commands/option_dialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTreeWidget>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

namespace {

// A check box usable only while allowed, its edit enabled while it is usable and checked, now
// and on every click of the box.
void FollowAllowedCheck(QWidget& dialog, int check, int edit, const bool& allowed) {
  // allowed is captured by reference, so a click sees its current value and not the one at set-up.
  // It must therefore be a variable that lives as long as the dialog's connections, such as a
  // member of the dialog; a temporary would dangle. With allowed false and the box checked, both
  // the box and its edit are disabled.
  RuleOnClicks(dialog, {check}, [&dialog, check, edit, &allowed] {
    EnableControl(dialog, check, allowed);
    EnableControl(dialog, edit, allowed && IsChecked(dialog, check));
  });
}

}  // namespace

// ---------------------------------------------------------------- Optimization

COptimizationDlg::COptimizationDlg() : CBuilderDialog(res::kDialogOptimization) {}

// Appends the options in a fixed order. For example, use_algorithm with algorithm 2, and
// iterations_on with max_iterations 50, give ";Alg=BFGS;Maxit=50". A value whose flag is off stays
// in its field but leaves no trace in the text.
QString COptimizationDlg::GetOptionText() const {
  static const char* const kAlgorithms[] = {"DFP", "BHHH", "BFGS", "Newton", "SteDes"};
  QString text;
  // The range test keeps the index inside the five names; a combo box without a selection has
  // index -1, and then no algorithm is written.
  if (use_algorithm && algorithm >= 0 && algorithm < 5)
    text += QString(";Alg=") + kAlgorithms[algorithm];
  // start can still be true from earlier when start values are switched off, so the permission is
  // tested here as well as on the controls.
  if (start_values_allowed && start) text += ";Start=" + start_values;
  if (function_tolerance_on) text += ";Tlf=" + Real(function_tolerance);
  if (parameter_tolerance_on) text += ";Tlb=" + Real(parameter_tolerance);
  if (gradient_tolerance_on) text += ";Tlg=" + Real(gradient_tolerance);
  if (set_permanently) text += ";Set";
  if (hermite_on) text += ";Hpt=" + Real(hermite_points);
  if (laguerre_on) text += ";Lpt=" + Real(laguerre_points);
  if (iterations_on) text += ";Maxit=" + Int(max_iterations);
  // The level written is the position in the list, counted from 0: the third entry gives
  // ";Output=2".
  if (output_on) text += ";Output=" + Int(output_level);
  return text;
}

// The first number that fails ends the exchange with false, and the controls after it are not
// visited. The numbers are exchanged whether their boxes are checked or not; it is GetOptionText
// that looks at the flags. A new option needs a line here, one in GetOptionText and usually a pair
// in OnInitDialog.
bool COptimizationDlg::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckAlgorithm, use_algorithm);
  CCBPage::DDX_CBIndex(dx, res::kListAlgorithm, algorithm);
  CCBPage::DDX_Check(dx, res::kCheckStartValues, start);
  CCBPage::DDX_Text(dx, res::kEditStartValues, start_values);
  CCBPage::DDX_Check(dx, res::kCheckFunctionTolerance, function_tolerance_on);
  if (!CCBPage::DDX_Float(dx, res::kEditFunctionTolerance, function_tolerance)) return false;
  CCBPage::DDX_Check(dx, res::kCheckParameterTolerance, parameter_tolerance_on);
  if (!CCBPage::DDX_Float(dx, res::kEditParameterTolerance, parameter_tolerance)) return false;
  CCBPage::DDX_Check(dx, res::kCheckGradientTolerance, gradient_tolerance_on);
  if (!CCBPage::DDX_Float(dx, res::kEditGradientTolerance, gradient_tolerance)) return false;
  CCBPage::DDX_Check(dx, res::kCheckSetPermanently, set_permanently);
  CCBPage::DDX_Check(dx, res::kCheckHermite, hermite_on);
  if (!CCBPage::DDX_Float(dx, res::kEditHermite, hermite_points)) return false;
  CCBPage::DDX_Check(dx, res::kCheckLaguerre, laguerre_on);
  if (!CCBPage::DDX_Float(dx, res::kEditLaguerre, laguerre_points)) return false;
  CCBPage::DDX_Check(dx, res::kCheckMaxIterations, iterations_on);
  if (!CCBPage::DDX_Int(dx, res::kEditMaxIterations, max_iterations)) return false;
  CCBPage::DDX_Check(dx, res::kCheckOutputLevel, output_on);
  CCBPage::DDX_CBIndex(dx, res::kListOutputLevel, output_level);
  return true;
}

void COptimizationDlg::OnInitDialog() {
  FollowChecks(*this, {{res::kCheckAlgorithm, res::kListAlgorithm},
                       {res::kCheckFunctionTolerance, res::kEditFunctionTolerance},
                       {res::kCheckParameterTolerance, res::kEditParameterTolerance},
                       {res::kCheckGradientTolerance, res::kEditGradientTolerance},
                       {res::kCheckHermite, res::kEditHermite},
                       {res::kCheckLaguerre, res::kEditLaguerre},
                       {res::kCheckMaxIterations, res::kEditMaxIterations},
                       {res::kCheckOutputLevel, res::kListOutputLevel}});
  // The start values need both the permission and the check mark, which a plain pair cannot
  // express. The rule runs here and on clicks of the box; EnableStartValues sets the flag without
  // updating the controls.
  FollowAllowedCheck(*this, res::kCheckStartValues, res::kEditStartValues, start_values_allowed);
  ConnectHelp();
}

// ---------------------------------------------------------------- Model Estimates

CModelEstimatesDlg::CModelEstimatesDlg() : CBuilderDialog(res::kDialogModelEstimates) {}

// With parameters on, and table on with the name T1, the text is ";Parameters;Table=T1".
QString CModelEstimatesDlg::GetOptionText() const {
  QString text;
  if (parameters) text += ";Parameters";
  if (covariance) text += ";PrintVC";
  if (table) text += ";Table=" + table_name;
  if (cluster) text += ";Cluster=" + cluster_text;
  return text;
}

// A refused table name returns before the cluster controls are exchanged; otherwise the result of
// the cluster text decides.
bool CModelEstimatesDlg::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckPrintCovariance, covariance);
  CCBPage::DDX_Check(dx, res::kCheckKeepParameters, parameters);
  CCBPage::DDX_Check(dx, res::kCheckKeepTable, table);
  if (!CCBPage::DDX_Text(dx, res::kEditTableName, table_name, 8)) return false;
  CCBPage::DDX_Check(dx, res::kCheckCluster, cluster);
  return CCBPage::DDX_Text(dx, res::kEditCluster, cluster_text, 8);
}

void CModelEstimatesDlg::OnInitDialog() {
  FollowChecks(*this, {{res::kCheckKeepTable, res::kEditTableName},
                       {res::kCheckCluster, res::kEditCluster}});
}

// ---------------------------------------------------------------- Hypothesis Tests

CHypothesisTestsDlg::CHypothesisTestsDlg() : CBuilderDialog(res::kDialogHypothesisTests) {}

// The texts go out as typed, after ";Test:", ";Rst=" or ";CML:". The Lagrange multiplier box
// carries no text of its own: it asks for zero iterations.
QString CHypothesisTestsDlg::GetOptionText() const {
  QString text;
  if (test) text += ";Test:" + test_text;
  if (lagrange_multiplier) text += ";Maxit=0";
  if (restrictions) text += ";Rst=" + restrictions_text;
  if (linear_restrictions) text += ";CML:" + linear_restrictions_text;
  return text;
}

bool CHypothesisTestsDlg::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckTestRestrictions, test);
  CCBPage::DDX_Text(dx, res::kEditTestRestrictions, test_text);
  CCBPage::DDX_Check(dx, res::kCheckLagrangeMultiplier, lagrange_multiplier);
  CCBPage::DDX_Check(dx, res::kCheckFixedRestrictions, restrictions);
  CCBPage::DDX_Text(dx, res::kEditFixedRestrictions, restrictions_text);
  CCBPage::DDX_Check(dx, res::kCheckLinearRestrictions, linear_restrictions);
  CCBPage::DDX_Text(dx, res::kEditLinearRestrictions, linear_restrictions_text);
  return true;
}

// The Lagrange multiplier box is in neither rule because no other control depends on it.
void CHypothesisTestsDlg::OnInitDialog() {
  FollowChecks(*this, {{res::kCheckTestRestrictions, res::kEditTestRestrictions},
                       {res::kCheckLinearRestrictions, res::kEditLinearRestrictions}});
  FollowAllowedCheck(*this, res::kCheckFixedRestrictions, res::kEditFixedRestrictions,
                     restrictions_allowed);
  ConnectHelp();
}

// ---------------------------------------------------------------- Fitted Values

CFittedValuesDlg::CFittedValuesDlg() : CBuilderDialog(res::kDialogFittedValues) {}

// Named drops the "=" for an empty name: keep with the name YHAT, and residuals with no name, give
// ";Keep=YHAT;Res".
QString CFittedValuesDlg::GetOptionText() const {
  QString text;
  if (list) text += ";List";
  if (keep) text += Named(";Keep", prediction_name);
  if (residuals) text += Named(";Res", residual_name);
  if (fill == 1) text += ";Fill";
  return text;
}

bool CFittedValuesDlg::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckListPredictions, list);
  CCBPage::DDX_Check(dx, res::kCheckKeepPredictions, keep);
  if (!CCBPage::DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  CCBPage::DDX_Check(dx, res::kCheckKeepResiduals, residuals);
  if (!CCBPage::DDX_Text(dx, res::kEditResidualName, residual_name, 8)) return false;
  // fill is the position in this list of buttons, and GetOptionText writes ";Fill" for 1, so the
  // order of the two ids matters.
  CCBPage::DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  return true;
}

void CFittedValuesDlg::OnInitDialog() {
  FollowChecks(*this, {{res::kCheckKeepPredictions, res::kEditPredictionName},
                       {res::kCheckKeepResiduals, res::kEditResidualName}});
}

// ---------------------------------------------------------------- Equation

CEquationDlg::CEquationDlg(const QString& list)
    : CBuilderDialog(res::kDialogEquation), list_(list) {}

// Nothing is loaded here, because OnInitDialog fills the lists from list_. When saving, a
// check_only pass tests the chosen list and leaves list_ unchanged.
bool CEquationDlg::Exchange(CDataExchange& dx) {
  if (!dx.save) return true;
  if (!dx.check_only) list_ = Items(*this, res::kListChosen);
  return CCBPage::DDV_ListNotEmpty(dx, res::kListChosen, nullptr);
}

// Fills the chosen list first, because the available list is then built from the engine's
// variables without the names already chosen. In the other order a chosen variable would be
// offered a second time.
void CEquationDlg::OnInitDialog() {
  auto* chosen = DialogControl<QTreeWidget>(*this, res::kListChosen);
  auto* available = DialogControl<QTreeWidget>(*this, res::kListAvailable);
  CCBPage::InitVariableListColumn(*chosen);
  CCBPage::InitVariableListColumn(*available);
  // Splitting an empty string gives one empty part, which would appear as a blank item. The list
  // "X1,X2" gives two items.
  if (!list_.isEmpty()) {
    for (const QString& name : list_.split(',')) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, name);
      chosen->addTopLevelItem(item);
    }
  }
  CCBPage::FillVariableListExcept(*available, engine(), ListItemTexts(*this, res::kListChosen));
  CCBPage::ConnectMoves(*this, *available, *chosen, res::kButtonChoose, res::kButtonRelease);
}

// With max_iterations 50 switched on and the Lagrange multiplier box checked, the text holds
// ";Maxit=50" and later ";Maxit=0", so exchanging the two calls would change which comes last.
QString CCBEstimationPage::EstimationText() const {
  return optimization.GetOptionText() + hypothesis_tests.GetOptionText();
}

// The dialogs are members of the page, so their fields keep the settings from one opening to the
// next.
void CCBEstimationPage::OpenEstimationDialogs() {
  OpenOnClick(res::kButtonOptimization, optimization);
  OpenOnClick(res::kButtonHypothesisTests, hypothesis_tests);
}

}  // namespace tbk
