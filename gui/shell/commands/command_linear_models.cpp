/*
 * Turns dialog pages into command text for two-stage and three-stage least squares, seemingly
 * unrelated equations, regressions with a variance function, and panel and time-series models.
 * Pages check input in Exchange and open or close controls through their Update methods;
 * GetCommandText then reads fields and controls and writes from the keyword to the closing "$".
 * The equations of a system live only as rows of a tree widget, which the dialogs edit in place
 * and EquationsText reads back. A value typed beside an unticked check box generally stays in its
 * field without reaching the command.
 */
#include "gui/shell/commands/command_linear_models.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTreeWidget>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/linear_model_dialogs.h"

namespace tbk {

namespace {

// The equations' icon: a small sheet with an equals sign.
QIcon EquationIcon() {
  // The coordinates suit the 16 by 16 icon size set in SetUpEquations. The sheet runs from 2.5 to
  // 13.5 each way, and the two strokes, 6 units long at heights 6.5 and 9.5, lie evenly about the
  // centre at 8.
  return SheetIcon(QColor(235, 240, 250), QRectF(2.5, 2.5, 11, 11),
                   {QLineF(5, 6.5, 11, 6.5), QLineF(5, 9.5, 11, 9.5)});
}

}  // namespace

// ---------------------------------------------------------------- 2SLS

CCB_2SLS_Autocorr_Page::CCB_2SLS_Autocorr_Page()
    : CCB_REGRESS_Autocorr_Page(res::kDialog2slsAutocorrelation) {}

bool CCB_2SLS_Autocorr_Page::Exchange(CDataExchange& dx) {
  // The base page's fields go first; if one of them fails, hatanaka keeps its earlier value.
  if (!CCB_REGRESS_Autocorr_Page::Exchange(dx)) return false;
  CCBPage::DDX_Check(dx, res::kCheck2slsHatanaka, hatanaka);
  return true;
}

// Serves 2SLS, whose second list holds the instruments, and HREG, whose second list holds the
// variance function's variables. what_ is the word used for the second list when it is empty.
bool CCB_DependentTwoLists_Page::Exchange(CDataExchange& dx) {
  if (!DDX_DependentAndList(dx, with_weight_)) return false;
  return DDV_ListNotEmpty(dx, second_.list, what_);
}

void CCB_DependentTwoLists_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpCopiedLists({chosen_, second_});
  // Both lists are named, so the dependent variable is kept apart from the instruments or variance
  // variables as well as from the regressors.
  SetUpDependent(res::kComboDependent, res::kListAvailable, {chosen_.list, second_.list});
  // The same flag steers Exchange, so the weight is set up just where it is also checked. HREG
  // passes false.
  if (with_weight_) SetUpWeight();
}

CCB_2SLS_Page::CCB_2SLS_Page()
    : CCB_DependentTwoLists_Page(
          res::kDialog2slsMain, /*with_weight=*/true,
          {res::kListChosen, res::kButtonCopyChosen, res::kButtonDeleteChosen},
          {res::kListInstruments, res::kButtonCopyInstruments, res::kButtonDeleteInstruments},
          "instrumental variable") {}

CCB_2SLS_Options_Page::CCB_2SLS_Options_Page() : CCBPage(res::kDialog2slsOptions) {}

bool CCB_2SLS_Options_Page::Exchange(CDataExchange& dx) {
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  // Of the three exchanges here only this one can end the method early, and robust_kind then keeps
  // its earlier value.
  if (!DDX_Int(dx, res::kEditRobustPeriods, periods)) return false;
  DDX_CBIndex(dx, res::kListRobustKind, robust_kind);
  return true;
}

// Works down a chain: the check box opens the kind list, and the list's second entry opens the
// periods. The list must be set first, because the second call asks whether it is enabled. With
// the box unticked and entry 1 still selected, the list is closed and so the periods close too.
void CCB_2SLS_Options_Page::UpdateRobust() {
  EnableControl(*this, res::kListRobustKind, IsChecked(*this, res::kCheck2slsRobust));
  EnableControl(*this, res::kEditRobustPeriods,
                IsControlEnabled(*this, res::kListRobustKind) &&
                    SelectedIndex(*this, res::kListRobustKind) == 1);
}

void CCB_2SLS_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowCheck(*this, res::kCheckRestrictions, res::kEditRestrictions);
  UpdateRobust();
  // The periods depend on both the box and the list, so a change in either runs the whole rule
  // again.
  OnClicked(res::kCheck2slsRobust, [this] { UpdateRobust(); });
  connect(DialogControl<QComboBox>(*this, res::kListRobustKind), &QComboBox::currentIndexChanged,
          this, [this] { UpdateRobust(); });
  OpenOnClick(res::kButtonAutocorrelation, autocorrelation);
}

CCB_2SLS_Output_Page::CCB_2SLS_Output_Page() : CCB_REGRESS_Output_Page(res::kDialog2slsOutput) {}

CCommand2SLS::CCommand2SLS() : CThreePageCommand("2SLS", 76) {}

QString CCommand2SLS::GetCommandText() const {
  QString text = "2SLS";
  text += LhsRhs(main);
  text += ";Inst=" + Items(main, res::kListInstruments);
  text += CCBPage::WeightText(main);
  if (IsChecked(main, res::kCheck2slsMainDfc)) text += ";DFC";
  if (IsChecked(options, res::kCheck2slsRobust)) {
    // Kind 0 gives ";Het" and kind 1 gives the period count, so 4 periods become ";Pds=4". The
    // count is ignored for kind 0, and any other position adds nothing.
    const int kind = SelectedIndex(options, res::kListRobustKind);
    if (kind == 0) text += ";Het";
    if (kind == 1) text += ";Pds=" + Int(options.periods);
  }
  if (IsChecked(options, res::kCheck2slsOptionsDfc)) text += ";DFC";
  // The restrictions follow a colon instead of an equals sign and are copied as typed. 3SLS uses
  // the same keyword, while SURE, HREG, TSCS and ARMAX write theirs after ";Test:".
  if (IsChecked(options, res::kCheckRestrictions)) text += ";Cls:" + options.restrictions;
  const CCB_2SLS_Autocorr_Page& a = options.autocorrelation;
  text += a.CorrectionText("MLE");
  // The autocorrelation page has its own dialog, opened by a button, so these options are read
  // from its fields and not from its controls.
  if (a.differences) text += ";Dfr=" + a.coefficient_vector;
  if (a.hatanaka) text += ";Hatanaka";
  return text + output.OptionText() + "$";
}

// ---------------------------------------------------------------- the equations of a system

CEquationsPage::CEquationsPage(int template_id) : CCBPage(template_id) {}

// Called by the 3SLS and SURE pages from their own OnInitDialog, once CCBPage has done its part.
// It connects the buttons to the handlers below, which all work on the same tree widget.
void CEquationsPage::SetUpEquations() {
  auto* list = DialogControl<QTreeWidget>(*this, res::kListEquations);
  InitVariableListColumn(*list);
  list->setIconSize(QSize(16, 16));
  OnClicked(res::kButtonAddEquation, [this] { OnAddEquation(); });
  OnClicked(res::kButtonRemoveEquation, [this] { OnRemoveEquation(); });
  OnClicked(res::kButtonEditEquation, [this] { OnEditEquation(); });
  // A plain double click has already selected its row, so OnEditEquation can find the row from the
  // selection and needs nothing from the signal.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditEquation(); });
}

// Numbers come from the row positions and start at 1: rows "ONE,X" and "ONE,Z" give
// ";Eq1=ONE,X;Eq2=ONE,Z". Removing a row therefore renumbers the ones below it, and an empty list
// gives an empty string.
QString CEquationsPage::EquationsText() const {
  QString text;
  const QStringList equations = ListItemTexts(*this, res::kListEquations);
  for (int k = 0; k < equations.size(); ++k) text += QString(";Eq%1=").arg(k + 1) + equations[k];
  return text;
}

void CEquationsPage::OnAddEquation() {
  auto* list = DialogControl<QTreeWidget>(*this, res::kListEquations);
  CEquationDlg equation;
  equation.SetEngine(engine());
  // Leaves before a row is created, so cancelling the dialog does not change the list.
  if (equation.DoModal(window()) != QDialog::Accepted) return;
  auto* item = new QTreeWidgetItem;
  item->setText(0, equation.GetVariableList());
  item->setIcon(0, EquationIcon());
  // The tree widget takes ownership of the item here, so nothing else has to delete it.
  list->addTopLevelItem(item);
  // Drops a selection made before the dialog opened, so that a following Edit or Remove does not
  // act on that older row.
  list->clearSelection();
  list->setFocus();
}

void CEquationsPage::OnRemoveEquation() {
  DeleteSelectedItems(*DialogControl<QTreeWidget>(*this, res::kListEquations));
}

// Edits one row even when several are selected: the loop stops at the topmost, so with rows 2 and
// 4 selected, row 2 opens. With no selection the method returns without a dialog.
void CEquationsPage::OnEditEquation() {
  auto* list = DialogControl<QTreeWidget>(*this, res::kListEquations);
  QTreeWidgetItem* first = nullptr;
  for (int i = 0; i < list->topLevelItemCount() && first == nullptr; ++i)
    if (list->topLevelItem(i)->isSelected()) first = list->topLevelItem(i);
  if (first == nullptr) return;
  list->setFocus();
  // The dialog receives the row's present text, and an accepted result overwrites the same row, so
  // the equation keeps its position and with it its number.
  CEquationDlg equation(first->text(0));
  equation.SetEngine(engine());
  if (equation.DoModal(window()) == QDialog::Accepted)
    first->setText(0, equation.GetVariableList());
}

// ---------------------------------------------------------------- 3SLS

CCB_3SLS_Page::CCB_3SLS_Page() : CEquationsPage(res::kDialog3slsMain) {}

// A system needs at least one dependent variable, one instrument and one equation; the first check
// that fails ends the exchange.
bool CCB_3SLS_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListChosen, "dependent variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListInstruments, "instrumental variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListEquations, "equation");
}

void CCB_3SLS_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpCopiedLists(
      {{res::kListChosen, res::kButtonCopyChosen, res::kButtonDeleteChosen},
       {res::kListInstruments, res::kButtonCopyInstruments, res::kButtonDeleteInstruments}});
  SetUpWeight();
  // The base class does not do this by itself. Without the call, the Add, Remove and Edit buttons
  // would have no handlers.
  SetUpEquations();
}

CCB_3SLS_Options_Page::CCB_3SLS_Options_Page() : CCBPage(res::kDialog3slsOptions) {}

bool CCB_3SLS_Options_Page::Exchange(CDataExchange& dx) {
  // The matrix is only checked here; its name is read from the combo when the command is built.
  if (!DDX_VariableInCombo(dx, res::kComboWeightMatrix, "weight matrix")) return false;
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  if (!DDX_Text(dx, res::kEditTableName, table_name, 8)) return false;
  return DDX_Int(dx, res::kEditIterationsLimit, max_iterations);
}

void CCB_3SLS_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // These are the same check boxes that GetCommandText tests before it writes each value.
  FollowChecks(*this, {{res::kCheckRestrictions, res::kEditRestrictions},
                       {res::kCheckWeightMatrix, res::kComboWeightMatrix},
                       {res::kCheckIterationsLimit, res::kEditIterationsLimit},
                       {res::kCheckKeepTable, res::kEditTableName}});
  // Filled once, from the engine the page has at this moment.
  FillMatrixCombo(*DialogControl<QComboBox>(*this, res::kComboWeightMatrix), engine());
}

CCommand3SLS::CCommand3SLS() : CTwoPageCommand("3SLS", 77) {}

QString CCommand3SLS::GetCommandText() const {
  QString text = "3SLS";
  // Takes a whole list, since a system has a dependent variable for each equation. The equations
  // follow as numbered pieces.
  text += ";Lhs=" + Items(main, res::kListChosen);
  text += main.EquationsText();
  text += ";Inst=" + Items(main, res::kListInstruments);
  text += CCBPage::WeightText(main);
  if (IsChecked(options, res::kCheckIterationsLimit))
    text += ";Maxit=" + Int(options.max_iterations);
  if (IsChecked(options, res::kCheckWeightMatrix))
    text += ";Sigma=" + ControlText(options, res::kComboWeightMatrix);
  if (IsChecked(options, res::kCheckRestrictions)) text += ";Cls:" + options.restrictions;
  if (IsChecked(options, res::kCheckDisplaySigma)) text += ";List";
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";Printvc";
  if (IsChecked(options, res::kCheckKeepTable)) text += ";Table=" + options.table_name;
  return text + "$";
}

// ---------------------------------------------------------------- SURE

CCB_SURE_Page::CCB_SURE_Page() : CEquationsPage(res::kDialogSureMain) {}

// The same checks as for 3SLS, but without instruments, which this page does not have.
bool CCB_SURE_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListSureDependent, "dependent variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListEquations, "equation");
}

void CCB_SURE_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListSureDependent);
  SetUpWeight();
  SetUpEquations();
}

CCB_SURE_Options_Page::CCB_SURE_Options_Page() : CCBPage(res::kDialogSureOptions) {}

bool CCB_SURE_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboWeightMatrix, "weight matrix")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListChosen, "independent variable")) return false;
  if (!DDX_Int(dx, res::kEditIterationsLimit, max_iterations)) return false;
  // The position is what the other methods branch on: 0 is GLS, and 1 is the form with labels and
  // a pattern.
  DDX_CBIndex(dx, res::kListSureEstimator, estimator);
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  DDX_Text(dx, res::kEditSureLabels, labels);
  DDX_Text(dx, res::kEditSurePattern, pattern);
  return DDX_Text(dx, res::kEditTableName, table_name, 8);
}

// Tests that the box is enabled as well as ticked, so a tick left in a closed box does not keep
// the edit open. Call it after every change to the box's enabled state.
void CCB_SURE_Options_Page::UpdateIterations() {
  EnableControl(*this, res::kEditIterationsLimit,
                EnabledAndChecked(*this, res::kCheckIterationsLimit));
}

// A weighting matrix fixes one iteration: the iterations are open with GLS and no matrix.
void CCB_SURE_Options_Page::UpdateWeightMatrix() {
  // With GLS chosen and the matrix box ticked, matrix is true: the iterations box closes, its edit
  // closes with it, and the matrix combo opens. Unticking the box reverses all three, with the
  // edit open only if the iterations box is ticked.
  const bool matrix = EnabledAndChecked(*this, res::kCheckWeightMatrix);
  EnableControl(*this, res::kCheckIterationsLimit,
                SelectedIndex(*this, res::kListSureEstimator) == 0 && !matrix);
  // Has to follow the line above, because it reads the enabled state just set there.
  UpdateIterations();
  EnableControl(*this, res::kComboWeightMatrix, matrix);
}

// Opens one group of controls and closes the other, according to the estimator. The later calls
// then work out again the controls that hang on a check box, since a box can be ticked and yet
// have just been disabled.
void CCB_SURE_Options_Page::UpdateEstimator() {
  const bool gls = SelectedIndex(*this, res::kListSureEstimator) == 0;
  for (int id :
       {res::kListSureAutocorrelation, res::kCheckSureAutocorrelation, res::kCheckWeightMatrix,
        res::kCheckRestrictions, res::kCheckIterationsLimit, res::kCheckDisplaySigma})
    EnableControl(*this, id, gls);
  for (int id : {res::kListAvailable, res::kListChosen, res::kEditSurePattern, res::kButtonChoose,
                 res::kButtonRelease, res::kEditSureLabels})
    EnableControl(*this, id, !gls);
  UpdateIterations();
  EnableControl(*this, res::kEditRestrictions, EnabledAndChecked(*this, res::kCheckRestrictions));
  // The table's check box belongs to neither group, because the table can be kept with either
  // estimator.
  EnableControl(*this, res::kEditTableName, EnabledAndChecked(*this, res::kCheckKeepTable));
  // The loop above opened this list for GLS whether or not its box was ticked; this narrows it to
  // a ticked box.
  EnableControl(*this, res::kListSureAutocorrelation,
                EnabledAndChecked(*this, res::kCheckSureAutocorrelation));
  // Comes last because the first loop opens the iterations box for GLS without regard to the
  // matrix. This call closes it again when a matrix is in use.
  UpdateWeightMatrix();
}

void CCB_SURE_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListChosen);
  // Ties a control to its check box: the rule runs once for the starting state and again at each
  // click. The ids are captured by value because the click handlers outlive this call.
  auto pair = [this](int check, int control) {
    auto rule = [this, check, control] {
      EnableControl(*this, control, EnabledAndChecked(*this, check));
    };
    rule();
    OnClicked(check, rule);
  };
  pair(res::kCheckIterationsLimit, res::kEditIterationsLimit);
  pair(res::kCheckRestrictions, res::kEditRestrictions);
  pair(res::kCheckKeepTable, res::kEditTableName);
  pair(res::kCheckSureAutocorrelation, res::kListSureAutocorrelation);
  // The matrix box does not go through pair, since its tick governs the iterations as well as its
  // own combo.
  UpdateWeightMatrix();
  OnClicked(res::kCheckWeightMatrix, [this] { UpdateWeightMatrix(); });
  FillMatrixCombo(*DialogControl<QComboBox>(*this, res::kComboWeightMatrix), engine());
  DialogControl<QComboBox>(*this, res::kListSureAutocorrelation)->setCurrentIndex(0);
  auto* estimators = DialogControl<QComboBox>(*this, res::kListSureEstimator);
  // Selected before the signal is connected, so the explicit call below sets the state and the
  // slot does not run during setup.
  estimators->setCurrentIndex(0);
  UpdateEstimator();
  connect(estimators, &QComboBox::currentIndexChanged, this, [this] { UpdateEstimator(); });
}

CCommandSURE::CCommandSURE() : CTwoPageCommand("SURE", 162) {}

QString CCommandSURE::GetCommandText() const {
  QString text = "SURE";
  text += ";Lhs=" + Items(main, res::kListSureDependent);
  text += main.EquationsText();
  text += CCBPage::WeightText(main);
  if (options.estimator == 0) {
    // The enabled state counts here. Ticking the matrix box closes the iterations box without
    // clearing its tick, and the matrix brings its own limit below. With 50 typed and matrix M,
    // the text has ";Sigma=M;Maxit=1" and no ";Maxit=50".
    if (EnabledAndChecked(options, res::kCheckIterationsLimit))
      text += ";Maxit=" + Int(options.max_iterations);
    // List positions start at 0 but the command's models at 1, so the first entry gives
    // ";Model=1".
    if (IsChecked(options, res::kCheckSureAutocorrelation))
      text += ";Model=" + Int(SelectedIndex(options, res::kListSureAutocorrelation) + 1);
    if (IsChecked(options, res::kCheckWeightMatrix))
      text += ";Sigma=" + ControlText(options, res::kComboWeightMatrix) + ";Maxit=1";
    if (IsChecked(options, res::kCheckRestrictions)) text += ";Test:" + options.restrictions;
    if (IsChecked(options, res::kCheckDisplaySigma)) text += ";List";
  } else if (options.estimator == 1) {
    // Boxes of the GLS group can still be ticked while disabled. Their options stay out because
    // this branch does not look at them.
    text += ";Rhs=" + Items(options, res::kListChosen);
    text += ";Labels=" + options.labels;
    text += ";Pattern=" + options.pattern;
  }
  // Covariance and table options stand outside the branches, as they apply to both estimators.
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";Printvc";
  if (IsChecked(options, res::kCheckKeepTable)) text += ";Table=" + options.table_name;
  return text + "$";
}

// ---------------------------------------------------------------- HREG

// The regressors are copied by "<<" and deleted by ">>".
CCB_HREG_Page::CCB_HREG_Page()
    : CCB_DependentTwoLists_Page(res::kDialogHregMain, /*with_weight=*/false,
                                 {res::kListChosen, res::kButtonChoose, res::kButtonRelease},
                                 {res::kListVarianceFunction, res::kButtonCopyVarianceFunction,
                                  res::kButtonDeleteVarianceFunction},
                                 "variance function variable") {}

CCB_HREG_Options_Page::CCB_HREG_Options_Page() : CCBPage(res::kDialogHregOptions) {}

bool CCB_HREG_Options_Page::Exchange(CDataExchange& dx) {
  // Runs first, so a bad iteration limit leaves the restrictions field as it was.
  if (!DDX_Int(dx, res::kEditIterationsLimit, max_iterations)) return false;
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  return true;
}

void CCB_HREG_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckIterationsLimit, res::kEditIterationsLimit},
                       {res::kCheckRestrictions, res::kEditRestrictions}});
  OpenOnClick(res::kButtonFittedValues, fitted_values);
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandHREG::CCommandHREG() : CTwoPageCommand("HREG", 107) {}

QString CCommandHREG::GetCommandText() const {
  QString text = "HREG";
  text += LhsRhs(main);
  // The regressors have already been written by LhsRhs; the second list holds the variables of the
  // variance function.
  text += ";Rh2=" + Items(main, res::kListVarianceFunction);
  if (IsChecked(options, res::kCheckRestrictions)) text += ";Test:" + options.restrictions;
  if (IsChecked(options, res::kCheckIterationsLimit))
    text += ";Maxit=" + Int(options.max_iterations);
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- TSCS

CCB_TSCS_Page::CCB_TSCS_Page() : CCBDependentPage(res::kDialogTscsMain, /*with_weight=*/true) {}

bool CCB_TSCS_Page::Exchange(CDataExchange& dx) {
  // The base page handles the dependent variable, its list and the weight; only the period count
  // is added here, after those have passed.
  if (!CCBDependentPage::Exchange(dx)) return false;
  return DDX_Int(dx, res::kEditTscsPeriods, periods);
}

CCB_TSCS_Options_Page::CCB_TSCS_Options_Page() : CCBPage(res::kDialogTscsOptions) {}

bool CCB_TSCS_Options_Page::Exchange(CDataExchange& dx) {
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  DDX_Text(dx, res::kEditTscsLabels, group_labels);
  // Stores 0 for all models and 1 for a specific one. Only 1 makes the command write ";Model=".
  DDX_Radio(dx, {res::kRadioTscsAllModels, res::kRadioTscsSpecificModel}, estimate);
  return true;
}

// The covariance list needs only the specific-model radio, but the autocorrelation list needs the
// AR1 box as well. GetCommandText follows the same rule by writing R0 when AR1 is off.
void CCB_TSCS_Options_Page::UpdateEstimate() {
  const bool specific = IsChecked(*this, res::kRadioTscsSpecificModel);
  EnableControl(*this, res::kListTscsCovariance, specific);
  EnableControl(*this, res::kListTscsAutocorrelation,
                specific && IsChecked(*this, res::kCheckTscsAr1));
}

void CCB_TSCS_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckRestrictions, res::kEditRestrictions},
                       {res::kCheckTscsLabels, res::kEditTscsLabels}});
  UpdateEstimate();
  for (int id : {res::kRadioTscsAllModels, res::kRadioTscsSpecificModel, res::kCheckTscsAr1})
    OnClicked(id, [this] { UpdateEstimate(); });
  // Gives both lists a valid position, so that choosing a specific model without touching them
  // gives ";Model=S0,R0".
  for (int id : {res::kListTscsCovariance, res::kListTscsAutocorrelation})
    DialogControl<QComboBox>(*this, id)->setCurrentIndex(0);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

CCommandTSCS::CCommandTSCS() : CTwoPageCommand("TSCS", 169) {}

QString CCommandTSCS::GetCommandText() const {
  QString text = "TSCS";
  text += LhsRhs(main);
  text += ";Pds=" + Int(main.periods);
  text += CCBPage::WeightText(main);
  // Kept in a variable because it decides two things: the ";AR1" keyword and the R number of a
  // specific model.
  const bool ar1 = IsChecked(options, res::kCheckTscsAr1);
  if (ar1) text += ";AR1";
  if (IsChecked(options, res::kCheckTscsMle)) text += ";MLE";
  if (IsChecked(options, res::kCheckTscsRobust)) text += ";Robust";
  // Positions go in as they are, counted from 0, unlike the models of SURE. Covariance entry 2
  // with autocorrelation entry 1 gives ";Model=S2,R1" when AR1 is ticked and ";Model=S2,R0" when
  // it is not, whatever the closed list still shows.
  if (options.estimate == 1)
    text += QString(";Model=S%1,R%2")
                .arg(SelectedIndex(options, res::kListTscsCovariance))
                .arg(ar1 ? SelectedIndex(options, res::kListTscsAutocorrelation) : 0);
  if (IsChecked(options, res::kCheckTscsLabels)) text += ";Labels=" + options.group_labels;
  if (IsChecked(options, res::kCheckRestrictions)) text += ";Test:" + options.restrictions;
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";PrintVC";
  text += options.fitted_values.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- IDENTIFY/SPECTRAL

CCB_IDENTIFY_Page::CCB_IDENTIFY_Page()
    : CCBCombosPage(res::kDialogIdentifyMain, {{res::kComboIdentifyVariable, nullptr}}) {}

// Adds the lag count to the base page's combo check. The count reaches the command only in the
// IDENTIFY form.
bool CCB_IDENTIFY_Page::Exchange(CDataExchange& dx) {
  if (!CCBCombosPage::Exchange(dx)) return false;
  return DDX_Int(dx, res::kEditIdentifyLags, lags);
}

// The base class is built before the page, so its constructor may keep this pointer but must not
// use the page yet.
CCommandIDENTIFY::CCommandIDENTIFY() : CCommand("IDENTIFY/SPECTRAL", 108, {&main}) {}

QString CCommandIDENTIFY::GetCommandText() const {
  // One check box picks both the keyword and the set of options. Ticks that belong to the other
  // form are passed over, so Burg has no effect on SPECTRAL and a window none on IDENTIFY.
  const bool spectral = IsChecked(main, res::kCheckSpectral);
  QString text = spectral ? "SPECTRAL" : "IDENTIFY";
  text += ";Rhs=" + ControlText(main, res::kComboIdentifyVariable);
  if (!spectral) {
    text += ";Pds=" + Int(main.lags);
    if (IsChecked(main, res::kCheckIdentifyBurg)) text += ";Alg=Burg";
  } else {
    if (IsChecked(main, res::kCheckSpectralTruncate)) text += ";Truncate";
    // A window is named only when exactly one of the two boxes is ticked; with both or neither, no
    // ";Window=" is written.
    const bool tukey = IsChecked(main, res::kCheckSpectralTukey);
    const bool parzen = IsChecked(main, res::kCheckSpectralParzen);
    if (tukey && !parzen) text += ";Window=Tukey";
    if (parzen && !tukey) text += ";Window=Parzen";
  }
  return text + "$";
}

// ---------------------------------------------------------------- ARMAX

CCB_ARMAX_Page::CCB_ARMAX_Page() : CCBDependentPage(res::kDialogArmaxMain, /*with_weight=*/false) {}

// The three orders are exchanged as real numbers after the base page has passed, and a failure in
// one leaves those after it unchanged.
bool CCB_ARMAX_Page::Exchange(CDataExchange& dx) {
  if (!CCBDependentPage::Exchange(dx)) return false;
  if (!DDX_Float(dx, res::kEditArmaxP, p)) return false;
  if (!DDX_Float(dx, res::kEditArmaxD, d)) return false;
  return DDX_Float(dx, res::kEditArmaxQ, q);
}

CCB_ARMAX_Options_Page::CCB_ARMAX_Options_Page() : CCBPage(res::kDialogArmaxOptions) {}

bool CCB_ARMAX_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Int(dx, res::kEditArmaxForecast, forecast_periods)) return false;
  if (!DDX_Int(dx, res::kEditArmaxIterations, max_iterations)) return false;
  DDX_Text(dx, res::kEditArmaxRestrictions, restrictions);
  // The names for the kept predictions and residuals are limited to 8 characters and can fail the
  // exchange, whereas the result for the restrictions is not tested.
  if (!DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  return DDX_Text(dx, res::kEditResidualName, residual_name, 8);
}

void CCB_ARMAX_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Each edit goes with the box that GetCommandText tests before using the value, so the pairs
  // here and the tests there must be changed together.
  FollowChecks(*this, {{res::kCheckArmaxForecast, res::kEditArmaxForecast},
                       {res::kCheckArmaxIterations, res::kEditArmaxIterations},
                       {res::kCheckArmaxRestrictions, res::kEditArmaxRestrictions},
                       {res::kCheckKeepPredictions, res::kEditPredictionName},
                       {res::kCheckKeepResiduals, res::kEditResidualName}});
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandARMAX::CCommandARMAX() : CTwoPageCommand("ARMAX", 79) {}

QString CCommandARMAX::GetCommandText() const {
  QString text = "ARMAX";
  text += ";Lhs=" + ControlText(main, res::kComboDependent);
  // With no regressors chosen, ";Rhs=" is left out altogether instead of being written with an
  // empty list.
  if (!ListItemTexts(main, res::kListChosen).isEmpty())
    text += ";Rhs=" + Items(main, res::kListChosen);
  // Always written, in the order p, d, q, because the position alone tells the three numbers
  // apart.
  text += ";Model=" + Real(main.p) + "," + Real(main.d) + "," + Real(main.q);
  if (IsChecked(options, res::kCheckArmaxForecast)) text += ";Pds=" + Int(options.forecast_periods);
  if (IsChecked(options, res::kCheckArmaxIterations))
    text += ";Maxit=" + Int(options.max_iterations);
  if (IsChecked(options, res::kCheckArmaxRestrictions)) text += ";Test:" + options.restrictions;
  if (IsChecked(options, res::kCheckListPredictions)) text += ";List";
  if (IsChecked(options, res::kCheckArmaxPlot)) text += ";Plot";
  // Listing and plotting are plain switches, while keeping a series also needs the name typed
  // beside its box.
  if (IsChecked(options, res::kCheckKeepPredictions))
    text += Named(";Keep", options.prediction_name);
  if (IsChecked(options, res::kCheckKeepResiduals)) text += Named(";Res", options.residual_name);
  text += options.model_estimates.GetOptionText();
  return text + "$";
}

}  // namespace tbk
