/*
 * Builds the command text for estimating, optimizing, integrating, plotting and testing functions
 * that the user types in. A page's OnInitDialog fills its lists and connects the enabling rules,
 * its Exchange moves typed values between the edits and the page's fields and stops at the first
 * refusal, and the command's GetCommandText joins the pieces and closes them with a dollar sign.
 * GetCommandText takes texts and numbers mostly from those fields but reads check boxes, list
 * choices and some combos straight from the controls, so an exchange has to come before it for the
 * two to agree. Shared base pages hold the function list, the typed function, the estimator
 * options and the function range, and the concrete pages add their own controls. List choices are
 * handled by index, so the order of entries in a dialog's list is part of the contract with the
 * code here.
 */
#include "gui/shell/commands/command_user_functions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QTreeWidget>

#include <initializer_list>
#include <utility>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/user_function_dialogs.h"

namespace tbk {

namespace {

// The periods follow "Newey-West" while the robust list is enabled.
void UpdatePeriods(QWidget& page) {
  // The enabled state of the robust list is read here, not worked out again, so a caller must
  // settle that list first. Both UpdateEstimator methods therefore call this as their last step.
  EnableControl(page, res::kEditUserPeriods,
                IsControlEnabled(page, res::kListUserRobust) &&
                    SelectedIndex(page, res::kListUserRobust) == 1);
}

// ";Inst=" and the instruments.
QString InstrumentsText(const QWidget& page) {
  return ";Inst=" + Items(page, res::kListUserInstruments);
}

// ";Pds=0" for White, ";Pds=" and the periods for Newey-West.
QString RobustText(const QWidget& page, int periods) {
  // The choice is read from the list while the periods come from the caller's exchanged field.
  // With index 1 and 4 periods the result is ;Pds=4, and an index other than 0 or 1 adds nothing.
  const int robust = SelectedIndex(page, res::kListUserRobust);
  if (robust == 0) return ";Pds=0";
  if (robust == 1) return ";Pds=" + Int(periods);
  return {};
}

// The typed function, names and start values, each written even when empty.
QString FunctionTexts(const QString& function, const QString& labels, const QString& start) {
  // An empty box still leaves its keyword in the command: a function b1*x with no labels or start
  // values gives ;Fcn=b1*x;Labels=;Start=
  return ";Fcn=" + function + ";Labels=" + labels + ";Start=" + start;
}

// The same three fields with their edits (texts of any length: none is refused).
void ExchangeFunction(CDataExchange& dx, QString& function, QString& labels, QString& start) {
  // The list holds pointers because its pairs are copied on each pass; through them the exchange
  // still reaches the caller's own strings.
  for (auto [id, value] : {std::pair{res::kEditUserFunction, &function},
                           {res::kEditUserLabels, &labels},
                           {res::kEditUserStart, &start}})
    CCBPage::DDX_Text(dx, id, *value);
}

}  // namespace

// ---------------------------------------------------------------- the function list

CCB_FunctionList_Page::CCB_FunctionList_Page(int template_id) : CCBPage(template_id) {}

// Connects the three buttons to the tree of functions. The base class is initialized first, and
// the tree is prepared for editing in place before a button can start an edit.
void CCB_FunctionList_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  auto* list = DialogControl<QTreeWidget>(*this, res::kListUserFunctions);
  InitVariableListColumn(*list);
  EditItemsInPlace(*list);
  OnClicked(res::kButtonAddUserFunction, [this] { OnAddFunction(); });
  OnClicked(res::kButtonRemoveUserFunction, [list] { DeleteSelectedItems(*list); });
  OnClicked(res::kButtonEditUserFunction, [list] {
    // Looks for the first selected row from the top and returns once its editor is open, so with
    // several rows selected only that one is edited. With no selection the click does nothing.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->isSelected()) {
        list->setFocus();
        list->editItem(list->topLevelItem(i), 0);
        return;
      }
  });
}

// Appends a row with a prompt text and opens it for typing at once. The order matters: the item
// must be in the tree before it can be made current or edited, and from then on the tree owns it.
void CCB_FunctionList_Page::OnAddFunction() {
  auto* list = DialogControl<QTreeWidget>(*this, res::kListUserFunctions);
  auto* item = new QTreeWidgetItem(QStringList{"Enter function"});
  // Tree widget items are not editable by default, so without this flag the editItem call below
  // would open no editor.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
  list->addTopLevelItem(item);
  list->clearSelection();
  list->setFocus();
  // NoUpdate makes the row current without selecting it, so after the clearSelection above no row
  // is left selected.
  list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  list->editItem(item, 0);
}

// Numbers the functions from 1 in list order, so rows b1*b2 and b1/b2 give ;Fn1=b1*b2;Fn2=b1/b2
// and an empty list gives an empty text. Moving or removing a row renumbers those after it.
QString CCB_FunctionList_Page::FunctionsText() const {
  QString text;
  const QStringList functions = ListItemTexts(*this, res::kListUserFunctions);
  // The number is put into the literal before the function is appended, so a percent sign in the
  // user's function is never taken for a placeholder.
  for (qsizetype k = 0; k < functions.size(); ++k)
    text += QString(";Fn%1=").arg(k + 1) + functions[k];
  return text;
}

// ---------------------------------------------------------------- estimator options

CCB_EstimatorOptions_Page::CCB_EstimatorOptions_Page(int template_id, bool robust_for_least_squares)
    : CCBEstimationPage(template_id), robust_for_least_squares_(robust_for_least_squares) {}

bool CCB_EstimatorOptions_Page::Exchange(CDataExchange& dx) {
  // A refused number of periods ends the exchange here, before the instrument list is looked at.
  if (!DDX_Int(dx, res::kEditUserPeriods, periods)) return false;
  return DDV_ListNotEmpty(dx, res::kListUserInstruments, "instrumental variable");
}

// Sets which controls the chosen estimator can use. Indices 1 and 2 open the instrument list with
// its source list and buttons, and index 2 also opens the robust list. At index 0 the
// constructor's flag decides: the robust list is on for NLSQ, which passes true, and off for
// MINIMIZE and MAXIMIZE, which pass false.
void CCB_EstimatorOptions_Page::UpdateEstimator() {
  const int estimator = SelectedIndex(*this, res::kListUserEstimator);
  EnableControl(*this, res::kListUserRobust,
                estimator == 2 || (robust_for_least_squares_ && estimator == 0));
  EnableAll(
      *this,
      {res::kListUserInstruments, res::kListAvailable, res::kButtonChoose, res::kButtonRelease},
      estimator == 1 || estimator == 2);
  // Must stay last, since the periods edit depends on the enabled state that the robust list was
  // given above.
  UpdatePeriods(*this);
}

void CCB_EstimatorOptions_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListUserInstruments);
  for (int id : {res::kListUserEstimator, res::kListUserRobust})
    DialogControl<QComboBox>(*this, id)->setCurrentIndex(0);
  // The first choices are set before the handlers below are connected, so the matching enabled
  // states have to be applied by an explicit call.
  UpdateEstimator();
  OnSelectionChanged(*this, res::kListUserEstimator, [this] { UpdateEstimator(); });
  OnSelectionChanged(*this, res::kListUserRobust, [this] { UpdatePeriods(*this); });
  // The edit for fixed values is open only while fixing is on and fixing all is off, and the
  // second box is open only while the first is ticked. Unticking the first therefore closes both,
  // even if the second keeps its tick.
  RuleOnClicks(*this, {res::kCheckUserFix, res::kCheckUserFixAll}, [this] {
    const bool fix = IsChecked(*this, res::kCheckUserFix);
    EnableControl(*this, res::kEditUserFix, fix && !IsChecked(*this, res::kCheckUserFixAll));
    EnableControl(*this, res::kCheckUserFixAll, fix);
  });
  // The start values come from the Main page.
  optimization.EnableStartValues(false);
  OpenEstimationDialogs();
}

// Writes the instruments and the fixing options for whichever command uses the page. Index 0 adds
// no estimator text, index 1 adds the instruments, and index 2 adds the instruments followed by
// the periods.
QString CCB_EstimatorOptions_Page::EstimatorText() const {
  QString text;
  const int estimator = SelectedIndex(*this, res::kListUserEstimator);
  if (estimator == 1) text += InstrumentsText(*this);
  // The robust covariance and its periods serve GMM only.
  if (estimator == 2) text += InstrumentsText(*this) + RobustText(*this, periods);
  // The first box is tested before the second, so a tick left in the disabled second box has no
  // effect. When both count, ;FixAll replaces the list of fixed values.
  if (IsChecked(*this, res::kCheckUserFix))
    text += IsChecked(*this, res::kCheckUserFixAll)
                ? QString(";FixAll")
                : ";Fix=" + ControlText(*this, res::kEditUserFix);
  return text;
}

// ---------------------------------------------------------------- the typed function

CCB_UserFunction_Page::CCB_UserFunction_Page(int template_id, bool with_dependent)
    : CCBPage(template_id), with_dependent_(with_dependent) {}

// The flag is tested first so that a page built without a dependent variable never touches that
// combo. The three function texts cannot fail, so only the dependent and weight variables can stop
// the exchange.
bool CCB_UserFunction_Page::Exchange(CDataExchange& dx) {
  ExchangeFunction(dx, function, labels, start_values);
  if (with_dependent_ && !DDX_VariableInCombo(dx, res::kComboDependent, "dependent variable"))
    return false;
  return DDX_VariableInCombo(dx, res::kComboWeight, "weight variable");
}

void CCB_UserFunction_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  if (with_dependent_) SetUpDependent(res::kComboDependent, 0, {});
  SetUpWeight();
}

// ---------------------------------------------------------------- NLSQ

CCB_NLSQ_Page::CCB_NLSQ_Page() : CCB_UserFunction_Page(res::kDialogNlsqMain, true) {}

CCB_NLSQ_Options_Page::CCB_NLSQ_Options_Page()
    : CCB_EstimatorOptions_Page(res::kDialogNlsqOptions, true) {}

// The table name is exchanged ahead of the base class's fields, so a refusal here leaves the
// periods and instruments unexamined.
bool CCB_NLSQ_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditUserTable, table_name, 8)) return false;
  return CCB_EstimatorOptions_Page::Exchange(dx);
}

void CCB_NLSQ_Options_Page::OnInitDialog() {
  CCB_EstimatorOptions_Page::OnInitDialog();
  FollowCheck(*this, res::kCheckUserTable, res::kEditUserTable);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

CCommandNLSQ::CCommandNLSQ() : CTwoPageCommand("NLSQ", 126) {}

// Each option's text brings its own leading semicolon, so an option that is off can be left out
// without repairing separators.
QString CCommandNLSQ::GetCommandText() const {
  QString text = "NLSQ;Lhs=" + ControlText(main, res::kComboDependent);
  text += FunctionTexts(main.function, main.labels, main.start_values);
  text += CCBPage::WeightText(main);
  if (IsChecked(main, res::kCheckNlsqDegrees)) text += ";DFC";
  if (IsChecked(main, res::kCheckNlsqWhite)) text += ";Het";
  text += options.EstimatorText();
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";PrintVC";
  // The box decides, not the name: a table name still held after the box is unticked stays out of
  // the command.
  if (IsChecked(options, res::kCheckUserTable)) text += ";Table=" + options.table_name;
  text += options.fitted_values.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- NLSURE

CCB_NLSURE_Page::CCB_NLSURE_Page() : CCB_FunctionList_Page(res::kDialogNlsureMain) {}

// Labels and start values are exchanged first, then both lists must hold an entry. The dependent
// variables are checked before the functions, so when both lists are empty it is the dependent
// variables that are reported.
bool CCB_NLSURE_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditNlsureLabels, labels)) return false;
  if (!DDX_Text(dx, res::kEditNlsureStart, start_values)) return false;
  if (!DDV_ListNotEmpty(dx, res::kListNlsureDependent, "dependent variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListUserFunctions, "function");
}

void CCB_NLSURE_Page::OnInitDialog() {
  CCB_FunctionList_Page::OnInitDialog();
  SetUpVariableLists(res::kListNlsureDependent);
}

CCB_NLSURE_Options_Page::CCB_NLSURE_Options_Page() : CCBEstimationPage(res::kDialogNlsureOptions) {}

bool CCB_NLSURE_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Int(dx, res::kEditUserPeriods, periods)) return false;
  return DDV_ListNotEmpty(dx, res::kListUserInstruments, "instrumental variable");
}

// Indices 1 and 3 use the sigma matrix, 2, 3, 5 and 6 use instruments, and 6 alone uses the robust
// list. CCommandNLSURE::GetCommandText switches on the same indices, so an entry added or moved in
// the list means changing both.
void CCB_NLSURE_Options_Page::UpdateEstimator() {
  const int estimator = SelectedIndex(*this, res::kListUserEstimator);
  EnableControl(*this, res::kComboNlsureSigma, estimator == 1 || estimator == 3);
  EnableControl(*this, res::kListUserRobust, estimator == 6);
  EnableAll(
      *this,
      {res::kListUserInstruments, res::kListAvailable, res::kButtonChoose, res::kButtonRelease},
      estimator == 2 || estimator == 3 || estimator == 5 || estimator == 6);
  UpdatePeriods(*this);
}

void CCB_NLSURE_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListUserInstruments);
  FillMatrixCombo(*DialogControl<QComboBox>(*this, res::kComboNlsureSigma), engine());
  // Nonlinear GLS and White.
  DialogControl<QComboBox>(*this, res::kListUserEstimator)->setCurrentIndex(4);
  DialogControl<QComboBox>(*this, res::kListUserRobust)->setCurrentIndex(0);
  // Index 4 is in neither the sigma, instrument nor robust group, so the dialog opens with all of
  // those controls disabled.
  UpdateEstimator();
  OnSelectionChanged(*this, res::kListUserEstimator, [this] { UpdateEstimator(); });
  OnSelectionChanged(*this, res::kListUserRobust, [this] { UpdatePeriods(*this); });
  optimization.EnableStartValues(false);
  OpenEstimationDialogs();
}

CCommandNLSURE::CCommandNLSURE() : CTwoPageCommand("NLSURE", 127) {}

QString CCommandNLSURE::GetCommandText() const {
  QString text = "NLSURE";
  const QStringList dependent = ListItemTexts(main, res::kListNlsureDependent);
  // The keyword is dropped along with an empty list. Variables y1 and y2 give ;Lhs=y1,y2.
  if (!dependent.isEmpty()) text += ";Lhs=" + dependent.join(',');
  text += main.FunctionsText();
  text += ";Labels=" + main.labels + ";Start=" + main.start_values;
  const QString sigma = ";Sigma=" + ControlText(options, res::kComboNlsureSigma);
  switch (SelectedIndex(options, res::kListUserEstimator)) {
    case 0:
      text += ";Sigma=I";
      break;
    case 1:
      text += sigma;
      break;
    case 2:
      text += ";Sigma=I" + InstrumentsText(options);
      break;
    case 3:
      text += sigma + InstrumentsText(options);
      break;
    case 5:
      text += InstrumentsText(options);
      break;
    case 6:
      text += InstrumentsText(options) + RobustText(options, options.periods);
      break;
    // Index 4, the dialog's starting choice, ends here: it adds neither a sigma nor an instrument
    // text.
    default:
      break;
  }
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";PrintVC";
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- MINIMIZE and MAXIMIZE

CCB_MINMAXIMISE_Page::CCB_MINMAXIMISE_Page()
    : CCB_UserFunction_Page(res::kDialogMinMaxMain, false) {}

CCB_MINMAXIMISE_Options_Page::CCB_MINMAXIMISE_Options_Page()
    : CCB_EstimatorOptions_Page(res::kDialogMinMaxOptions, false) {}

bool CCB_MINMAXIMISE_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditMinMaxKeep, kept_values, 8)) return false;
  // Numbers the radio buttons by their place in this list, so 0 is the sample and 1 is all
  // observations. GetCommandText writes ;Fill only for 1, so swapping the two would reverse the
  // option.
  DDX_Radio(dx, {res::kRadioMinMaxFillSample, res::kRadioMinMaxFillAll}, fill);
  return CCB_EstimatorOptions_Page::Exchange(dx);
}

void CCB_MINMAXIMISE_Options_Page::OnInitDialog() {
  CCB_EstimatorOptions_Page::OnInitDialog();
  FollowCheck(*this, res::kCheckMinMaxKeep, res::kEditMinMaxKeep);
  // The function's own restrictions take no equality or fixed values.
  hypothesis_tests.EnableRestrictions(false);
}

// One class serves both commands, which differ only in the keyword that opens the text and in the
// help context. The keyword is kept in a field because GetCommandText starts from it.
CCommandMINMAXIMISE::CCommandMINMAXIMISE(const char* keyword, int help_context_id)
    : CTwoPageCommand(keyword, help_context_id), keyword_(keyword) {}

QString CCommandMINMAXIMISE::GetCommandText() const {
  QString text = keyword_ + FunctionTexts(main.function, main.labels, main.start_values);
  text += CCBPage::WeightText(main);
  text += options.EstimatorText();
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";PrintVC";
  if (IsChecked(options, res::kCheckMinMaxList)) text += ";List";
  if (IsChecked(options, res::kCheckMinMaxKeep))
    text += ";Keep=" + ControlText(options, res::kEditMinMaxKeep);
  if (options.fill == 1) text += ";Fill";
  text += options.EstimationText();
  return text + "$";
}

CCommandMINIMISE::CCommandMINIMISE() : CCommandMINMAXIMISE("MINIMIZE", 117) {}

CCommandMAXIMISE::CCommandMAXIMISE() : CCommandMINMAXIMISE("MAXIMIZE", 118) {}

// ---------------------------------------------------------------- FINTEGRATE

CCB_FunctionRange_Page::CCB_FunctionRange_Page(int template_id, int parameter_id)
    : CCBPage(template_id), parameter_id_(parameter_id) {}

// Shared by the FINTEGRATE and FPLOT pages, whose edit for the parameter has a different id on
// each template; the constructor supplies that id. The numbers come first, so a refused one leaves
// the texts unexchanged.
bool CCB_FunctionRange_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Float(dx, res::kEditFunctionLower, lower)) return false;
  if (!DDX_Float(dx, res::kEditFunctionUpper, upper)) return false;
  if (!DDX_Int(dx, res::kEditFunctionPoints, points)) return false;
  DDX_Text(dx, parameter_id_, parameter);
  ExchangeFunction(dx, function, labels, start_values);
  return true;
}

CCB_FINTEGRATE_Page::CCB_FINTEGRATE_Page()
    : CCB_FunctionRange_Page(res::kDialogFintegrateMain, res::kEditIntegrateParameter) {}

bool CCB_FINTEGRATE_Page::Exchange(CDataExchange& dx) {
  if (!CCB_FunctionRange_Page::Exchange(dx)) return false;
  return DDX_Int(dx, res::kEditQuadraturePoints, quadrature_points);
}

// Index 0 uses the limits and the number of points, and the other methods use the optional
// quadrature points instead. At index 0 a ticked quadrature box is disabled and its edit closes
// too; at index 3 with the box ticked the edit opens and the limits close.
void CCB_FINTEGRATE_Page::UpdateMethod() {
  const bool simpson = SelectedIndex(*this, res::kListIntegrateMethod) == 0;
  EnableAll(*this, {res::kEditFunctionPoints, res::kEditFunctionLower, res::kEditFunctionUpper},
            simpson);
  EnableControl(*this, res::kCheckQuadraturePoints, !simpson);
  // Reads the enabled state set by the statement just above, so the two must keep this order.
  EnableControl(*this, res::kEditQuadraturePoints,
                IsControlEnabled(*this, res::kCheckQuadraturePoints) &&
                    IsChecked(*this, res::kCheckQuadraturePoints));
}

void CCB_FINTEGRATE_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  DialogControl<QComboBox>(*this, res::kListIntegrateMethod)->setCurrentIndex(0);
  RuleOnClicks(*this, {res::kCheckQuadraturePoints}, [this] { UpdateMethod(); });
  OnSelectionChanged(*this, res::kListIntegrateMethod, [this] { UpdateMethod(); });
}

CCommandFINTEGRATE::CCommandFINTEGRATE() : CCommand("FINTEGRATE", 101, {&main}) {}

// Only the options of the chosen method are written, whatever values the disabled edits still
// hold. The case numbers follow the order of the method list, as UpdateMethod does.
QString CCommandFINTEGRATE::GetCommandText() const {
  QString text = "FINTEGRATE" + FunctionTexts(main.function, main.labels, main.start_values);
  text += ";Vary(" + main.parameter + ")";
  const QString quadrature_points = Int(main.quadrature_points);
  const bool set_points = IsChecked(main, res::kCheckQuadraturePoints);
  switch (SelectedIndex(main, res::kListIntegrateMethod)) {
    case 0:
      text += ";Pts=" + Int(main.points) + ";Limits=" + Real(main.lower) + "," + Real(main.upper);
      break;
    // The paired cases differ only in the final digit of the keyword and share the points option,
    // which appears only when its box is ticked. Index 2 with 20 points gives ;Hf2;Hpt=20, and
    // index 4 gives ;Gl2;Lpt=20.
    case 1:
    case 2:
      text += SelectedIndex(main, res::kListIntegrateMethod) == 1 ? ";Hf1" : ";Hf2";
      if (set_points) text += ";Hpt=" + quadrature_points;
      break;
    case 3:
    case 4:
      text += SelectedIndex(main, res::kListIntegrateMethod) == 3 ? ";Gl1" : ";Gl2";
      if (set_points) text += ";Lpt=" + quadrature_points;
      break;
    default:
      break;
  }
  return text + "$";
}

// ---------------------------------------------------------------- FPLOT

CCB_FPLOT_Page::CCB_FPLOT_Page()
    : CCB_FunctionRange_Page(res::kDialogFplotMain, res::kEditPlotParameter) {}

CCommandFPLOT::CCommandFPLOT() : CCommand("FPLOT", 102, {&main}) {}

// There is no method to choose here, so limits and points are always written. The parameter goes
// inside the parentheses of ;Plot, where FINTEGRATE puts it in ;Vary.
QString CCommandFPLOT::GetCommandText() const {
  QString text = "FPLOT" + FunctionTexts(main.function, main.labels, main.start_values);
  text += ";Limits=" + Real(main.lower) + "," + Real(main.upper);
  text += ";Pts=" + Int(main.points);
  text += ";Plot(" + main.parameter + ")";
  return text + "$";
}

// ---------------------------------------------------------------- WALD

CCB_WALD_Page::CCB_WALD_Page() : CCB_FunctionList_Page(res::kDialogWaldMain) {}

// Only checks that a function was entered. The functions have no field of their own, as
// FunctionsText reads them from the list when the command is built.
bool CCB_WALD_Page::Exchange(CDataExchange& dx) {
  return DDV_ListNotEmpty(dx, res::kListUserFunctions, "function");
}

CCB_WALD_Options_Page::CCB_WALD_Options_Page() : CCBPage(res::kDialogWaldOptions) {}

bool CCB_WALD_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditWaldLabels, labels)) return false;
  if (!DDX_Text(dx, res::kEditWaldStart, start_values)) return false;
  return DDX_VariableInCombo(dx, res::kComboWaldCovariance, "covariance matrix");
}

void CCB_WALD_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Ties each optional entry to its own box, the same three boxes that GetCommandText tests before
  // it writes the entry.
  FollowChecks(*this, {{res::kCheckWaldLabels, res::kEditWaldLabels},
                       {res::kCheckWaldStart, res::kEditWaldStart},
                       {res::kCheckWaldCovariance, res::kComboWaldCovariance}});
  FillMatrixCombo(*DialogControl<QComboBox>(*this, res::kComboWaldCovariance), engine());
}

CCommandWALD::CCommandWALD() : CTwoPageCommand("WALD", 171) {}

// The functions are the only required part. With one function b1*b2 and only the labels box
// ticked, labels b1,b2 give WALD;Fn1=b1*b2;Labels=b1,b2$
QString CCommandWALD::GetCommandText() const {
  QString text = "WALD" + main.FunctionsText();
  if (IsChecked(options, res::kCheckWaldLabels)) text += ";Labels=" + options.labels;
  if (IsChecked(options, res::kCheckWaldStart)) text += ";Start=" + options.start_values;
  if (IsChecked(options, res::kCheckWaldCovariance))
    text += ";Var=" + ControlText(options, res::kComboWaldCovariance);
  return text + "$";
}

}  // namespace tbk
