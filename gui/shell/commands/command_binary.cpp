/*
 * Shows, checks and turns into one command line the dialog pages of the binary choice models. A
 * page's OnInitDialog fills its lists and combos from the engine and ties controls to the boxes
 * that open them; its Exchange moves names, numbers and radio choices between controls and fields,
 * stopping at the first refusal. GetCommandText joins the parts and closes them with "$". It reads
 * check boxes, lists and combo texts from the controls but typed names and numbers from the
 * fields, so the pages need their windows and a saving exchange first. LOGIT reuses PROBIT's Main
 * and Output pages on its own templates.
 */
#include "gui/shell/commands/command_binary.h"

#include <QComboBox>
#include <QTreeWidget>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/binary_choice_dialogs.h"

namespace tbk {

namespace {

// The effects box, the label box and the labels' text. The Output pages of PROBIT and LOGIT wire
// them with SetUpMargins; BIVARIATE PROBIT hands them only to MarginText and opens its controls in
// UpdateMargins.
constexpr MarginControls kBinaryMargins{res::kCheckMarginalEffects, res::kCheckLabelStrata,
                                        res::kEditStrataLabels};

}  // namespace

// Works out every state afresh from the boxes, so it may run at any time and after any click. With
// the panel box off both the number and the indicator are shut, whichever radio button is checked.
// Because DDX_VariableInCombo passes a disabled combo, an indicator is demanded only while its
// combo is open.
void UpdatePeriods(QWidget& page, std::initializer_list<int> with_panel) {
  const bool panel = IsChecked(page, res::kCheckPanelData);
  for (int id : with_panel) EnableControl(page, id, panel);
  EnableControl(page, res::kEditPanelPeriods, panel && IsChecked(page, res::kRadioFixedPeriods));
  EnableControl(page, res::kComboPeriodIndicator,
                panel && IsChecked(page, res::kRadioVaryingPeriods));
}

// Any kind but 0 takes the combo's text, including the -1 that DDX_Radio stores when neither
// button is checked. Kind 0 with 5 periods gives ";Pds=5"; kind 1 with the variable T chosen gives
// ";Pds=T".
QString PeriodsText(const QWidget& page, int kind, int periods) {
  return ";Pds=" + (kind == 0 ? Int(periods) : ControlText(page, res::kComboPeriodIndicator));
}

// ---------------------------------------------------------------- the binary Options pages

QString CCBBinaryOptionsPage::PeriodsText() const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  return tbk::PeriodsText(*this, period_kind, periods);
}

// The first refusal ends the exchange, so the user meets one message at a time. The radio buttons
// cannot fail and come last: a refused number leaves period_kind as it was. The derived pages must
// pass a false on before touching their own fields.
bool CCBBinaryOptionsPage::ExchangePanel(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboPeriodIndicator, "period indicator variable"))
    return false;
  // The list counts only while it is visible and enabled. Nothing is asked for when the
  // heteroscedasticity box is off or, in PROBIT, when the chosen model hides the list.
  if (!DDV_ListNotEmpty(dx, res::kListHeteroscedastic, heteroscedastic_)) return false;
  if (!DDX_Int(dx, res::kEditPanelPeriods, periods)) return false;
  DDX_Radio(dx, {res::kRadioFixedPeriods, res::kRadioVaryingPeriods}, period_kind);
  return true;
}

void CCBBinaryOptionsPage::SetUpHeteroscedastic() {
  // The lambda holds only the page and looks the controls up by id on each run, so the same code
  // sets the starting state and answers the clicks.
  auto update = [this] {
    const bool on = IsChecked(*this, res::kCheckHeteroscedastic);
    for (int id : {res::kListAvailable, res::kListHeteroscedastic, res::kButtonHeteroscedastic,
                   res::kButtonUnheteroscedastic})
      EnableControl(*this, id, on);
  };
  // Needed once by hand, because the click signal reports the user's clicks and not the state in
  // which the box starts.
  update();
  OnClicked(res::kCheckHeteroscedastic, update);
}

// ---------------------------------------------------------------- PROBIT

CCB_PROBIT_Page::CCB_PROBIT_Page()
    : CCBDependentPage(res::kDialogProbitMain, /*with_weight=*/true) {}

// Lets LOGIT's Main page bring its own template and still use the set-up of the dependent
// variable, the lists and the weight.
CCB_PROBIT_Page::CCB_PROBIT_Page(int template_id)
    : CCBDependentPage(template_id, /*with_weight=*/true) {}

CCB_PROBIT_Options_Page::CCB_PROBIT_Options_Page()
    : CCBBinaryOptionsPage(res::kDialogProbitOptions, "heteroscedasticity variable") {}

bool CCB_PROBIT_Options_Page::Exchange(CDataExchange& dx) {
  if (!ExchangePanel(dx)) return false;
  return DDX_Int(dx, res::kEditProbitClasses, classes);
}

// Binary probit has the heteroscedasticity lists, the bivariate forms the covariates; the
// hidden lists keep what they hold.
void CCB_PROBIT_Options_Page::UpdateModel() {
  // Index 0 shows the heteroscedasticity lists, 1 and 2 the covariates, 3 to 5 and -1 neither.
  // GetCommandText tests the same numbers, so the order of the combo's entries, these tests and
  // those must change together.
  const int model = SelectedIndex(*this, res::kListBinaryModel);
  // Hiding the list also takes it out of the check in ExchangePanel. The controls are used here
  // without a null test, so PROBIT's template must hold each id named in the two loops.
  for (int id : {res::kCheckHeteroscedastic, res::kGroupHeteroscedastic, res::kListHeteroscedastic,
                 res::kListAvailable, res::kButtonHeteroscedastic, res::kButtonUnheteroscedastic})
    DialogControl<QWidget>(*this, id)->setVisible(model == 0);
  for (int id : {res::kGroupCovariates, res::kListCovariates, res::kListCovariatesAvailable,
                 res::kButtonCovariate, res::kButtonUncovariate})
    DialogControl<QWidget>(*this, id)->setVisible(model == 1 || model == 2);
}

void CCB_PROBIT_Options_Page::UpdatePanel() {
  UpdatePeriods(*this, {res::kRadioFixedPeriods, res::kRadioVaryingPeriods, res::kCheckFixedEffects,
                        res::kCheckLatentClasses, res::kEditProbitClasses});
}

// The variable lists are filled before their entries are trimmed, and the model's visibility is
// set by hand before its handler is connected. The states therefore agree with the controls before
// the first click.
void CCB_PROBIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  UpdatePanel();
  auto* models = DialogControl<QComboBox>(*this, res::kListBinaryModel);
  // The page keeps no field for the model, so each new window starts with entry 0, the one that
  // adds no model option to the command.
  models->setCurrentIndex(0);
  // The heteroscedasticity variables come from the data variables alone.
  SetUpVariableLists(res::kListAvailable, res::kListHeteroscedastic, res::kButtonHeteroscedastic,
                     res::kButtonUnheteroscedastic);
  // VariableNames puts ONE first, so after the fill item 0 is ONE and the data variables follow.
  // This must stay behind SetUpVariableLists: before it there would be nothing to take.
  // takeTopLevelItem hands the item over to the caller, hence the delete.
  delete DialogControl<QTreeWidget>(*this, res::kListAvailable)->takeTopLevelItem(0);
  SetUpVariableLists(res::kListCovariatesAvailable, res::kListCovariates, res::kButtonCovariate,
                     res::kButtonUncovariate);
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboPeriodIndicator), engine());
  UpdatePanel();
  SetUpHeteroscedastic();
  UpdateModel();
  // Both radio buttons are listed because clicked comes only from the button pressed; the one that
  // loses its check sends nothing.
  for (int id : {res::kCheckPanelData, res::kRadioFixedPeriods, res::kRadioVaryingPeriods,
                 res::kCheckLatentClasses})
    OnClicked(id, [this] { UpdatePanel(); });
  connect(models, &QComboBox::currentIndexChanged, this, [this] { UpdateModel(); });
  OpenEstimationDialogs();
}

CCB_PROBIT_Output_Page::CCB_PROBIT_Output_Page() : CCBPage(res::kDialogProbitOutput) {}

CCB_PROBIT_Output_Page::CCB_PROBIT_Output_Page(int template_id) : CCBPage(template_id) {}

// The names of kept results are held to 8 characters, the strata labels to no length. A control
// that the template lacks passes, which lets LOGIT's page use this method without an IMR edit.
bool CCB_PROBIT_Output_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  if (!DDX_Text(dx, res::kEditImrName, imr_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditProbabilityName, probability_name, 8)) return false;
  DDX_Text(dx, res::kEditStrataLabels, strata_labels);
  if (!DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditResidualName, residual_name, 8)) return false;
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  return true;
}

void CCB_PROBIT_Output_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpMargins(*this, kBinaryMargins);
  FollowChecks(*this, {{res::kCheckKeepPredictions, res::kEditPredictionName},
                       {res::kCheckKeepResiduals, res::kEditResidualName}});
  // The IMR's name with the results kept (LOGIT's page has neither control).
  auto imr = [this] {
    // The order counts: the box is opened or shut first, and the next line then looks at that new
    // state. With the results no longer held, the name is shut even though its box may still be
    // checked.
    EnableControl(*this, res::kCheckKeepImr, IsChecked(*this, res::kCheckHold));
    EnableControl(*this, res::kEditImrName, EnabledAndChecked(*this, res::kCheckKeepImr));
  };
  imr();
  OnClicked(res::kCheckHold, imr);
  OnClicked(res::kCheckKeepImr, imr);
  FollowCheck(*this, res::kCheckKeepProbabilities, res::kEditProbabilityName);
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

QString CCB_PROBIT_Output_Page::OptionText() const {
  const QWidget& u = *this;
  QString text;
  // The IMR's name is a suffix of ;Hold and cannot appear alone. With both boxes checked and the
  // name MILLS the text is ";Hold(IMR=MILLS)"; on LOGIT's page the missing box reads as unchecked
  // and plain ";Hold" remains.
  if (IsChecked(u, res::kCheckHold)) {
    text += ";Hold";
    if (IsChecked(u, res::kCheckKeepImr)) text += "(IMR=" + imr_name + ")";
  }
  if (IsChecked(u, res::kCheckKeepProbabilities)) text += ";Prob=" + probability_name;
  text += MarginText(u, kBinaryMargins, strata_labels);
  if (IsChecked(u, res::kCheckListPredictions)) text += ";List";
  if (IsChecked(u, res::kCheckKeepPredictions)) text += Named(";Keep", prediction_name);
  if (IsChecked(u, res::kCheckKeepResiduals)) text += Named(";Res", residual_name);
  // Only 1 adds the option; 0, and the -1 of no checked button, leave it out.
  if (fill == 1) text += ";Fill";
  return text;
}

CCommandPROBIT::CCommandPROBIT() : CThreePageCommand("PROBIT", 140) {}

// Runs from the verb through the variables, the weight, the model and the panel to the output and
// estimation options. Model 2 with the one covariate Z, for example, contributes ";Rh2=Z;Sel".
QString CCommandPROBIT::GetCommandText() const {
  QString text = "PROBIT";
  text += LhsRhs(main);
  if (IsChecked(main, res::kCheckChoiceBased)) text += ";ChoiceBased";
  text += CCBPage::WeightText(main);
  const int model = SelectedIndex(options, res::kListBinaryModel);
  // The box can stay checked while another model hides it, so the model is tested too. Otherwise
  // model 1 or 2 would get ;Rh2 twice, once from each list.
  if (model == 0 && IsChecked(options, res::kCheckHeteroscedastic))
    text += ";Het;Rh2=" + Items(options, res::kListHeteroscedastic);
  if (model == 1 || model == 2) text += ";Rh2=" + Items(options, res::kListCovariates);
  if (model == 2) text += ";Sel";
  if (model == 3) text += ";Model=CompLogLog";
  if (model == 4) text += ";Model=Gompertz";
  if (model == 5) text += ";Model=Arctangent";
  // Fixed effects win when both boxes are checked, so at most one panel model is written. With
  // latent classes alone and classes at its initial 5, ";LCModel;Pts=5" follows the periods.
  if (IsChecked(options, res::kCheckPanelData)) {
    text += options.PeriodsText();
    if (IsChecked(options, res::kCheckFixedEffects))
      text += ";FixedEffects";
    else if (IsChecked(options, res::kCheckLatentClasses))
      text += ";LCModel;Pts=" + Int(options.classes);
  }
  text += output.OptionText();
  text += options.EstimationText();
  text += output.model_estimates.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- LOGIT (Binomial)

CCB_BLOGIT_Page::CCB_BLOGIT_Page() : CCB_PROBIT_Page(res::kDialogBlogitMain) {}

CCB_BLOGIT_Options_Page::CCB_BLOGIT_Options_Page()
    : CCBBinaryOptionsPage(res::kDialogBlogitOptions, "heteroscedastic variable") {}

bool CCB_BLOGIT_Options_Page::Exchange(CDataExchange& dx) {
  if (!ExchangePanel(dx)) return false;
  // The position in the list is the stored value, which ties the order of its entries to the tests
  // of panel_model in GetCommandText. This step cannot refuse; with nothing selected it stores -1.
  DDX_CBIndex(dx, res::kListLogitPanelModel, panel_model);
  return DDX_Int(dx, res::kEditLogitClasses, classes);
}

void CCB_BLOGIT_Options_Page::UpdatePanel() {
  UpdatePeriods(*this, {res::kRadioFixedPeriods, res::kRadioVaryingPeriods,
                        res::kListLogitPanelModel, res::kEditLogitClasses});
}

void CCB_BLOGIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  UpdatePanel();
  SetUpVariableLists(res::kListAvailable, res::kListHeteroscedastic, res::kButtonHeteroscedastic,
                     res::kButtonUnheteroscedastic);
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboPeriodIndicator), engine());
  SetUpHeteroscedastic();
  // The panel model is a single list here instead of PROBIT's boxes. Choosing an entry changes no
  // other control's state, so the list needs no handler.
  for (int id : {res::kCheckPanelData, res::kRadioFixedPeriods, res::kRadioVaryingPeriods})
    OnClicked(id, [this] { UpdatePanel(); });
  OpenEstimationDialogs();
}

CCB_BLOGIT_Output_Page::CCB_BLOGIT_Output_Page()
    : CCB_PROBIT_Output_Page(res::kDialogBlogitOutput) {}

CCommandBLOGIT::CCommandBLOGIT() : CThreePageCommand("LOGIT (Binomial)", 114) {}

QString CCommandBLOGIT::GetCommandText() const {
  QString text = "LOGIT";
  text += LhsRhs(main);
  if (IsChecked(main, res::kCheckChoiceBased)) text += ";ChoiceBased";
  text += CCBPage::WeightText(main);
  // Read once because it governs two places: ;Het stands before the Burr model, its variables
  // after it.
  const bool heteroscedastic = IsChecked(options, res::kCheckHeteroscedastic);
  if (heteroscedastic) text += ";Het";
  if (IsChecked(options, res::kCheckBurr)) text += ";Model=Burr";
  if (heteroscedastic) text += ";Rh2=" + Items(options, res::kListHeteroscedastic);
  if (IsChecked(options, res::kCheckPanelData)) {
    text += options.PeriodsText();
    // Entry 0, the conditional fixed effects, adds nothing beyond the periods. The three tests
    // exclude one another, so at most one model is named; entry 3 with 5 classes gives
    // ";LCModel;Pts=5".
    if (options.panel_model == 1) text += ";FixedEffects";
    if (options.panel_model == 2) text += ";RandomEffects";
    if (options.panel_model == 3) text += ";LCModel;Pts=" + Int(options.classes);
  }
  text += output.OptionText();
  text += options.EstimationText();
  text += output.model_estimates.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- BIVARIATE PROBIT

CCB_BIVARIATEPROBIT_Page::CCB_BIVARIATEPROBIT_Page() : CCBPage(res::kDialogBivariateMain) {}

// Checks only and stores nothing in the page: GetCommandText reads these combos and lists from
// their controls. The weight passes while its combo is shut. The two heteroscedasticity lists may
// be empty and are therefore not tested.
bool CCB_BIVARIATEPROBIT_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboDependent, "eqn1 dependent variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboDependent2, "eqn2 dependent variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListRegressors1, "eqn1 independent variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListRegressors2, "eqn2 independent variable");
}

void CCB_BIVARIATEPROBIT_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Copying leaves the available list whole, so a variable may stand in several of the four lists,
  // though only once in each. That is also why the calls below pass 0 as the available list: a
  // name taken from the regressors need not be given back.
  SetUpCopiedLists(
      {{res::kListRegressors1, res::kButtonCopyRegressors1, res::kButtonDeleteRegressors1},
       {res::kListRegressors2, res::kButtonCopyRegressors2, res::kButtonDeleteRegressors2},
       {res::kListHetero1, res::kButtonCopyHetero1, res::kButtonDeleteHetero1},
       {res::kListHetero2, res::kButtonCopyHetero2, res::kButtonDeleteHetero2}});
  // Each equation's dependent variable leaves its own regressors (the other equation may
  // hold it: a recursive model).
  SetUpDependent(res::kComboDependent, 0, {res::kListRegressors1});
  SetUpDependent(res::kComboDependent2, 0, {res::kListRegressors2});
  SetUpWeight();
}

CCB_BIVARIATEPROBIT_Options_Page::CCB_BIVARIATEPROBIT_Options_Page()
    : CCBEstimationPage(res::kDialogBivariateOptions) {}

bool CCB_BIVARIATEPROBIT_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  if (!DDX_Text(dx, res::kEditFitted2, fitted2_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditFitted1, fitted1_name, 8)) return false;
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  DDX_Text(dx, res::kEditStrataLabels, strata_labels);
  return true;
}

// The marginal effects open the stratification and the labels; the stratification opens its
// variable and the labels; the labels' text follows its box (with the effects).
void CCB_BIVARIATEPROBIT_Options_Page::UpdateMargins() {
  const bool margins = IsChecked(*this, res::kCheckMarginalEffects);
  EnableControl(*this, res::kCheckStratify, margins);
  EnableControl(*this, res::kCheckLabelStrata, margins);
  // A disabled box keeps its check, so margins has to be tested again. Without it the
  // stratification variable would stay open, and Exchange would demand one, after the effects were
  // switched off.
  const bool strata = margins && IsChecked(*this, res::kCheckStratify);
  EnableControl(*this, res::kComboStratify, strata);
  EnableControl(*this, res::kCheckLabelStrata, strata);
  EnableControl(*this, res::kEditStrataLabels, margins && IsChecked(*this, res::kCheckLabelStrata));
}

void CCB_BIVARIATEPROBIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  UpdateMargins();
  for (int id : {res::kCheckMarginalEffects, res::kCheckStratify, res::kCheckLabelStrata})
    OnClicked(id, [this] { UpdateMargins(); });
  DialogControl<QComboBox>(*this, res::kListBinaryModel)->setCurrentIndex(0);
  FollowChecks(*this, {{res::kCheckKeepFitted1, res::kEditFitted1},
                       {res::kCheckKeepFitted2, res::kEditFitted2}});
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboStratify), engine());
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandBIVARIATEPROBIT::CCommandBIVARIATEPROBIT() : CTwoPageCommand("BIVARIATE PROBIT", 80) {}

// Both equations are written in full: dependent variables Y1 and Y2 give ";Lhs=Y1,Y2", and ;Rh1
// and ;Rh2 carry the regressors. Each ;Hf option appears only when its list holds something.
QString CCommandBIVARIATEPROBIT::GetCommandText() const {
  QString text = "BIVARIATEPROBIT";
  text += ";Lhs=" + ControlText(main, res::kComboDependent) + "," +
          ControlText(main, res::kComboDependent2);
  text += ";Rh1=" + Items(main, res::kListRegressors1);
  if (!ListItemTexts(main, res::kListHetero1).isEmpty())
    text += ";Hf1=" + Items(main, res::kListHetero1);
  text += ";Rh2=" + Items(main, res::kListRegressors2);
  if (!ListItemTexts(main, res::kListHetero2).isEmpty())
    text += ";Hf2=" + Items(main, res::kListHetero2);
  if (IsChecked(main, res::kCheckChoiceBased)) text += ";Choice based sampling";
  text += CCBPage::WeightText(main);
  // Entry 0, and -1 when nothing is selected, add no model option.
  const int model = SelectedIndex(options, res::kListBinaryModel);
  if (model == 1) text += ";Selection";
  if (model == 2) text += ";Model=Partial observability";
  text += MarginText(options, kBinaryMargins, options.strata_labels);
  if (IsChecked(options, res::kCheckListPredictions)) text += ";List";
  // The first fitted name travels under ;Keep and the second under ;Res; each depends on its own
  // box.
  if (IsChecked(options, res::kCheckKeepFitted1)) text += ";Keep=" + options.fitted1_name;
  if (IsChecked(options, res::kCheckKeepFitted2)) text += ";Res=" + options.fitted2_name;
  if (options.fill == 1) text += ";Fill";
  if (IsChecked(options, res::kCheckHold)) text += ";Hold";
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- MPROBIT

CCB_MPROBIT_Page::CCB_MPROBIT_Page() : CEquationsPage(res::kDialogMprobitMain) {}

bool CCB_MPROBIT_Page::Exchange(CDataExchange& dx) {
  if (!DDV_ListNotEmpty(dx, res::kListSureDependent, "dependent variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListEquations, "equation")) return false;
  return DDX_Int(dx, res::kEditReplications, replications);
}

void CCB_MPROBIT_Page::OnInitDialog() {
  // The engine is idle while a page's window is made (the Model menu and the wizard make
  // them), and no run comes between building the command and making its pages.
  if (!replications_read_ && engine() != nullptr) {
    // The flag is set only once an engine has answered, so a page first made without one asks
    // again with its next window. After that, later windows keep the number saved from the page
    // instead of taking the engine's again.
    replications = engine()->GetSimulationReplications();
    replications_read_ = true;
  }
  CCBPage::OnInitDialog();
  SetUpVariableLists(res::kListSureDependent);
  SetUpEquations();
  FollowCheck(*this, res::kCheckReplications, res::kEditReplications);
}

CCB_MPROBIT_Options_Page::CCB_MPROBIT_Options_Page()
    : CCBEstimationPage(res::kDialogMprobitOptions) {}

// The namelist combo passes while it is shut, so a namelist is asked for only when the utilities
// are to be kept.
bool CCB_MPROBIT_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboUtilities, "namelist")) return false;
  return DDX_Text(dx, res::kEditProbabilityName, probability_name, 8);
}

void CCB_MPROBIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Without a namelist there is nothing to choose, so the box is shut. The utilities rule below
  // then shuts the combo as well, and Exchange asks for no choice. The count is taken when the
  // window is made.
  EnableControl(*this, res::kCheckKeepUtilities,
                engine() != nullptr && engine()->GetNamelistCount() > 0);
  FollowCheck(*this, res::kCheckKeepProbabilities, res::kEditProbabilityName);
  auto utilities = [this] {
    EnableControl(*this, res::kComboUtilities, EnabledAndChecked(*this, res::kCheckKeepUtilities));
  };
  utilities();
  // Only this box needs a handler, since the other condition, the number of namelists, is not
  // looked at again while the window lives.
  OnClicked(res::kCheckKeepUtilities, utilities);
  FillNamelistCombo(*DialogControl<QComboBox>(*this, res::kComboUtilities), engine());
  OpenEstimationDialogs();
}

CCommandMPROBIT::CCommandMPROBIT() : CTwoPageCommand("MPROBIT", 120) {}

QString CCommandMPROBIT::GetCommandText() const {
  QString text = "MPROBIT";
  text += ";Lhs=" + Items(main, res::kListSureDependent);
  text += main.EquationsText();
  // The page shows a number of replications even when the box is off, but the command names it
  // only with the box checked. In PROBIT and LOGIT the same option carries the number of latent
  // classes.
  if (IsChecked(main, res::kCheckReplications)) text += ";Pts=" + Int(main.replications);
  if (IsChecked(options, res::kCheckPrintCovariance)) text += ";PrintVC";
  if (IsChecked(options, res::kCheckMarginalEffects)) text += ";Margin";
  if (IsChecked(options, res::kCheckKeepProbabilities)) text += ";Prob=" + options.probability_name;
  if (IsChecked(options, res::kCheckKeepUtilities))
    text += ";Utility=" + ControlText(options, res::kComboUtilities);
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- MSCORE and SEMIPARAMETRIC

CCB_MSCORE_Page::CCB_MSCORE_Page() : CCBPage(res::kDialogMscoreMain) {}

bool CCB_MSCORE_Page::Exchange(CDataExchange& dx) {
  // The flag must agree with the one given to SetUpDependentAndList below; with true a weight
  // would be checked that the page never sets up.
  if (!DDX_DependentAndList(dx, /*with_weight=*/false)) return false;
  return DDX_Float(dx, res::kEditSmoothing, smoothing);
}

void CCB_MSCORE_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/false);
  FollowCheck(*this, res::kCheckSmoothing, res::kEditSmoothing);
}

CCB_MSCORE_Options_Page::CCB_MSCORE_Options_Page() : CCBEstimationPage(res::kDialogMscoreOptions) {}

// The page serves both verbs, so each field is exchanged whichever is chosen. GetCommandText
// decides later which of them are written.
bool CCB_MSCORE_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Int(dx, res::kEditEndgame, endgame_iterations)) return false;
  if (!DDX_Int(dx, res::kEditBootstraps, bootstraps)) return false;
  if (!DDX_Float(dx, res::kEditQuantile, quantile)) return false;
  if (!DDX_Text(dx, res::kEditResidualName, residual_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditMscoreProbability, probability_name, 8)) return false;
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  return true;
}

void CCB_MSCORE_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Each pair is a box and the edit it opens. The pairs do not depend on one another, so no shared
  // update method is needed.
  FollowChecks(*this, {{res::kCheckKeepPredictions, res::kEditPredictionName},
                       {res::kCheckKeepResiduals, res::kEditResidualName},
                       {res::kCheckMscoreProbabilities, res::kEditMscoreProbability},
                       {res::kCheckBootstraps, res::kEditBootstraps},
                       {res::kCheckQuantile, res::kEditQuantile},
                       {res::kCheckEndgame, res::kEditEndgame}});
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandMSCORE::CCommandMSCORE() : CTwoPageCommand("MSCORE/Klein&Spady", 121) {}

QString CCommandMSCORE::GetCommandText() const {
  // Picks the verb here and, near the end, the options that belong to SEMIPARAMETRIC alone.
  const bool klein_spady = IsChecked(main, res::kCheckKleinSpady);
  QString text = klein_spady ? "SEMIPARAMETRIC" : "MSCORE";
  if (IsChecked(main, res::kCheckNormalKernel)) text += ";Kernel=Normal";
  text += LhsRhs(main);
  if (IsChecked(options, res::kCheckQuantile)) text += ";Qnt=" + Real(options.quantile);
  if (IsChecked(options, res::kCheckBootstraps)) text += ";Nbt=" + Int(options.bootstraps);
  if (IsChecked(options, res::kCheckTies)) text += ";Ties";
  if (IsChecked(options, res::kCheckEndgame)) text += ";End=" + Int(options.endgame_iterations);
  if (IsChecked(options, res::kCheckListPredictions)) text += ";List";
  if (IsChecked(options, res::kCheckKeepPredictions))
    text += Named(";Keep", options.prediction_name);
  if (IsChecked(options, res::kCheckKeepResiduals)) text += Named(";Res", options.residual_name);
  if (options.fill == 1) text += ";Fill";
  // With MSCORE these choices are passed over even if their boxes are still checked, so changing
  // the model does not oblige the user to clear them. The options above are written for both
  // verbs.
  if (klein_spady) {
    if (IsChecked(options, res::kCheckMscoreProbabilities))
      text += Named(";Prob", options.probability_name);
    if (IsChecked(main, res::kCheckKleinSpadyMargins)) text += ";MarginalEffects";
    if (IsChecked(main, res::kCheckSmoothing)) text += ";Smooth=" + Real(main.smoothing);
  }
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

}  // namespace tbk
