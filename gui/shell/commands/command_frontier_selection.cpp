/*
 * Turns the state of the frontier, selection and two-equation dialog pages into command text. A
 * page's OnInitDialog sets up its controls, its Exchange checks input and fills the fields, and
 * the command's GetCommandText later joins both sources into one string that ends in "$". Check
 * boxes, lists and combos are read from the live controls, while typed values come from fields and
 * are as recent as the last exchange. Dialogs opened from page buttons add their own pieces
 * through GetOptionText.
 */
#include "gui/shell/commands/command_frontier_selection.h"

#include <QComboBox>
#include <QLabel>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/command_binary.h"
#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"

namespace tbk {

namespace {

// ";Lhs=", the dependent variable, and ";Rh1=" and ";Rh2=" with the two equations' lists.
QString TwoEquationLists(const QWidget& main) {
  // The dependent variable is left to the caller, because INCIDENTAL and SWITCH write one name and
  // the two-tobit commands write two. Each of them puts its own ";Lhs=" in front of this text.
  return ";Rh1=" + Items(main, res::kListEquation1) + ";Rh2=" + Items(main, res::kListEquation2);
}

}  // namespace

// ---------------------------------------------------------------- FRONTIER

CCB_FRONTIER_Page::CCB_FRONTIER_Page() : CCB_Regression_Page(res::kDialogFrontierMain) {}

CCB_FRONTIER_Options_Page::CCB_FRONTIER_Options_Page()
    : CCBEstimationPage(res::kDialogFrontierOptions) {}

// The first failed check returns false at once, and the controls after it are not exchanged.
bool CCB_FRONTIER_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditFrontierBootstrap, bootstraps, 8)) return false;
  if (!DDX_Text(dx, res::kEditFrontierEfficiency, efficiency_name, 8)) return false;
  if (!DDX_Int(dx, res::kEditPanelPeriods, periods)) return false;
  // The order of the ids sets the stored value: fill is 0 for the sample and 1 for all
  // observations. GetCommandText tests for 1, so swapping the ids would reverse the option.
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  DDX_Radio(dx, {res::kRadioFixedPeriods, res::kRadioVaryingPeriods}, periods_kind);
  return DDX_VariableInCombo(dx, res::kComboPeriodIndicator, "period indicator variable");
}

// The radios are passed in the same order as in Exchange, fixed periods first, to agree with
// periods_kind 0 and 1.
void CCB_FRONTIER_Options_Page::UpdatePanel() {
  UpdatePeriods(*this, {res::kRadioFixedPeriods, res::kRadioVaryingPeriods});
}

void CCB_FRONTIER_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // Each edit is paired with the check box that decides in GetCommandText whether its text is
  // used.
  FollowChecks(*this, {{res::kCheckFrontierBootstrap, res::kEditFrontierBootstrap},
                       {res::kCheckFrontierEfficiency, res::kEditFrontierEfficiency}});
  // The first entries of both lists are the ones that add no keyword, so an untouched page leaves
  // the type and model out of the command.
  SelectFirst(*this, res::kListFrontierType);
  SelectFirst(*this, res::kListFrontierModel);
  UpdatePanel();
  FillCombo(*this, res::kComboPeriodIndicator);
  // The panel controls depend on these three buttons together, so all of them run the same method,
  // which works out the whole state again.
  for (int id : {res::kCheckPanelData, res::kRadioFixedPeriods, res::kRadioVaryingPeriods})
    OnClicked(id, [this] { UpdatePanel(); });
  OpenEstimationDialogs();
  // model_estimates is a member of this page, not of the estimation base class, so its button
  // needs a call of its own.
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandFRONTIER::CCommandFRONTIER() : CTwoPageCommand("FRONTIER REGRESSION", 103) {}

QString CCommandFRONTIER::GetCommandText() const {
  QString text = ModelStart("FRONTIER", main);
  if (SelectedIndex(options, res::kListFrontierType) == 1) text += ";Cost";
  // Half normal (0), the empty last item and no selection add nothing.
  static const char* const kModels[] = {"",         ";Model=E",     ";Model=T",     ";Model=G",
                                        ";ALG=DEA", ";ALG=DEA;CRS", ";ALG=DEA;NDS", ";ALG=DEA;NRS"};
  // The list position indexes kModels, so the table must keep the order of the list's entries:
  // position 5 gives ";ALG=DEA;CRS". The range test keeps a ninth entry, position 8, from reading
  // past the eight strings.
  const int model = SelectedIndex(options, res::kListFrontierModel);
  if (model >= 0 && model < 8) text += kModels[model];
  // The period kind and count matter only for panel data; without the tick they stay out, whatever
  // was typed.
  if (IsChecked(options, res::kCheckPanelData))
    text += PeriodsText(options, options.periods_kind, options.periods);
  if (IsChecked(options, res::kCheckFrontierList)) text += ";List";
  if (IsChecked(options, res::kCheckFrontierBootstrap)) text += Named(";Nbt", options.bootstraps);
  if (IsChecked(options, res::kCheckFrontierEfficiency))
    text += Named(";Eff", options.efficiency_name);
  // Read from the exchanged field rather than the radios. The value 0, the current sample, needs
  // no keyword.
  if (options.fill == 1) text += ";Fill";
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- SELECTION

namespace {

// SetUpMargins and MarginText both take this one set of ids, so the controls that are wired are
// also the ones the command reads.
constexpr MarginControls kSelectionMargins{
    res::kCheckSelectionMargin, res::kCheckSelectionLabelStrata, res::kEditSelectionStrataLabels};

}  // namespace

CCB_SELECTION_Page::CCB_SELECTION_Page() : CCB_Regression_Page(res::kDialogSelectionMain) {}

// The flag is const, so the rule list's entries, the enabling of the hypothesis tests and the
// command text agree for the whole life of the page.
CCB_SELECTION_Options_Page::CCB_SELECTION_Options_Page(bool two_variables)
    : CCBEstimationPage(res::kDialogSelectionOptions), two_variables(two_variables) {}

// Only the strata labels are stored in a field. The combos are checked here, and GetCommandText
// reads the indicator's name from the control itself.
bool CCB_SELECTION_Options_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditSelectionStrataLabels, strata_labels)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboSelectionIndicator, "binary indicator variable"))
    return false;
  return DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable");
}

// Heckman's method chooses the selecting values; maximum likelihood has the tobit form and the
// optimization; the hypothesis tests are for maximum likelihood, or any rule on one variable.
void CCB_SELECTION_Options_Page::UpdateEstimator() {
  // Entry 0 is Heckman's method and entry 1 maximum likelihood, the same numbers as the cases in
  // GetCommandText.
  const bool mle = SelectedIndex(*this, res::kListSelectionEstimator) == 1;
  EnableControl(*this, res::kListSelectionRule, !mle);
  EnableControl(*this, res::kCheckSelectionTobit, mle);
  EnableControl(*this, res::kButtonOptimization, mle);
  // Of the four combinations, only Heckman's method with a rule on two variables closes this
  // button.
  EnableControl(*this, res::kButtonHypothesisTests, mle || !two_variables);
}

void CCB_SELECTION_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpMargins(*this, kSelectionMargins);
  SelectFirst(*this, res::kListSelectionEstimator);
  SelectFirst(*this, res::kListSelectionRule);
  FillCombo(*this, res::kComboSelectionIndicator);
  FollowCheck(*this, res::kCheckSelectionControls, res::kComboSelectionIndicator);
  // Must follow the selection of the first estimator, whose position it reads: with entry 0 the
  // rule list is open and the tobit box closed.
  UpdateEstimator();
  // Replaces the entries for one variable with pairs of values. The command copies the chosen
  // entry's text, so these strings must stay in the form the command expects.
  if (two_variables) {
    DialogControl<QLabel>(*this, res::kTextSelectionRule)
        ->setText("Select observations with Z1, Z2=");
    auto* rule = DialogControl<QComboBox>(*this, res::kListSelectionRule);
    rule->clear();
    rule->addItems({"1,1", "1,0", "0,1", "0,0"});
    rule->setCurrentIndex(0);
  }
  // Connected after the first selection, so the setup above does not trigger it; the direct call
  // to UpdateEstimator has already set the starting state.
  if (auto* estimator = DialogControl<QComboBox>(*this, res::kListSelectionEstimator))
    connect(estimator, &QComboBox::currentIndexChanged, this, [this] { UpdateEstimator(); });
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

namespace {

// The form of the held equation's selection rule, read once as the command is built: only an
// idle engine is read.
bool HeldRuleOnTwoVariables(CEngineBridge* engine) {
  // The order of the tests matters: a null engine is not dereferenced and a busy one is not asked.
  // Both cases give false, the rule on one variable.
  return engine != nullptr && !engine->IsBusy() && engine->IsHeldSelectionOnTwoVariables();
}

}  // namespace

// The two tuples carry the page constructors' arguments: none for the Main page, the rule's form
// for the Options page.
CCommandSELECTION::CCommandSELECTION(CEngineBridge* engine)
    : CTwoPageCommand("SELECTION", 152, std::tuple(), std::tuple(HeldRuleOnTwoVariables(engine))) {}

QString CCommandSELECTION::GetCommandText() const {
  QString text = "SELECTION";
  text += LhsRhs(main, IsChecked(options, res::kCheckSelectionControls),
                 ControlText(options, res::kComboSelectionIndicator));
  text += CCBPage::WeightText(main);
  // Entry 0 is the default rule and adds nothing. On one variable, entry 1 gives ";Limits"; on
  // two, entries 1 to 3 write their own text, so entry 2 gives ";Selection=0,1".
  const int rule = SelectedIndex(options, res::kListSelectionRule);
  switch (SelectedIndex(options, res::kListSelectionEstimator)) {
    case 0:  // Heckman: the rule's values unless they are the default ones
      if (!options.two_variables && rule == 1) text += ";Limits";
      if (options.two_variables && rule > 0)
        text += ";Selection=" + ControlText(options, res::kListSelectionRule);
      break;
    case 1:
      text += ";MLE";
      // Looked at only under maximum likelihood, because switching to Heckman's method disables
      // the box without clearing a tick.
      if (IsChecked(options, res::kCheckSelectionTobit)) text += ";Tobit";
      text += options.optimization.GetOptionText();
      break;
    default:
      break;
  }
  if (IsChecked(options, res::kCheckSelectionTreatment)) text += ";All";
  text += MarginText(options, kSelectionMargins, options.strata_labels);
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  text += options.hypothesis_tests.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- the two-equation pages

CCB_TwoEquation_Page::CCB_TwoEquation_Page(int template_id, const char* first_dependent,
                                           bool two_dependents)
    : CCBPage(template_id), first_dependent_(first_dependent), two_dependents_(two_dependents) {}

bool CCB_TwoEquation_Page::Exchange(CDataExchange& dx) {
  if (!DDX_VariableInCombo(dx, res::kComboDependent, first_dependent_)) return false;
  // The flag is tested first, so pages with a single dependent variable do not touch a combo that
  // their template lacks.
  if (two_dependents_ && !DDX_VariableInCombo(dx, res::kComboDependent2, "eqn2 dependent variable"))
    return false;
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  // Both equations need at least one regressor, so that ";Rh1=" and ";Rh2=" have names to list.
  if (!DDV_ListNotEmpty(dx, res::kListEquation1, "eqn1 independent variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListEquation2, "eqn2 independent variable");
}

void CCB_TwoEquation_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpCopiedLists({{res::kListEquation1, res::kButtonCopyEquation1, res::kButtonDeleteEquation1},
                    {res::kListEquation2, res::kButtonCopyEquation2, res::kButtonDeleteEquation2}});
  // Each equation's dependent variable leaves its own equation.
  if (two_dependents_) {
    // With two dependent variables, the one of equation 1 may still be a regressor in equation 2,
    // and the reverse. A single dependent variable is kept out of both lists.
    SetUpDependent(res::kComboDependent, 0, {res::kListEquation1});
    SetUpDependent(res::kComboDependent2, 0, {res::kListEquation2});
  } else {
    SetUpDependent(res::kComboDependent, 0, {res::kListEquation1, res::kListEquation2});
  }
  SetUpWeight();
}

CCB_TwoEquation_Options_Page::CCB_TwoEquation_Options_Page(int template_id)
    : CCBEstimationPage(template_id) {}

// Shared by the Options pages of INCIDENTAL, SWITCH, NTOBIT and BTOBIT. The SWITCH page calls it
// first and then sets up its own controls.
void CCB_TwoEquation_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  OpenEstimationDialogs();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

// ---------------------------------------------------------------- INCIDENTAL

CCommandINCIDENTAL::CCommandINCIDENTAL()
    : CTwoPageCommand("INCIDENTAL TRUNCATION", 109,
                      std::tuple(res::kDialogIncidentalMain, "dependent variable", false),
                      std::tuple(res::kDialogIncidentalOptions)) {}

QString CCommandINCIDENTAL::GetCommandText() const {
  QString text = "INCIDENTAL";
  text += ";Lhs=" + ControlText(main, res::kComboDependent);
  text += TwoEquationLists(main);
  text += CCBPage::WeightText(main);
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- SWITCH

CCB_SWITCH_Options_Page::CCB_SWITCH_Options_Page()
    : CCB_TwoEquation_Options_Page(res::kDialogSwitchOptions) {}

// Nothing is stored: the name is checked here and read from the combo when the command is built.
bool CCB_SWITCH_Options_Page::Exchange(CDataExchange& dx) {
  return DDX_VariableInCombo(dx, res::kComboSwitchIndicator, "indicator variable");
}

void CCB_SWITCH_Options_Page::OnInitDialog() {
  CCB_TwoEquation_Options_Page::OnInitDialog();
  SelectFirst(*this, res::kListSwitchMechanism);
  FillCombo(*this, res::kComboSwitchIndicator);
  FollowCheck(*this, res::kCheckSwitchSeparate, res::kComboSwitchIndicator);
}

CCommandSWITCH::CCommandSWITCH()
    : CTwoPageCommand("SWITCHING REGRESSIONS", 164,
                      std::tuple(res::kDialogSwitchMain, "dependent variable", false),
                      std::tuple()) {}

QString CCommandSWITCH::GetCommandText() const {
  QString text = "SWITCH";
  text += ";Lhs=" + ControlText(main, res::kComboDependent);
  text += TwoEquationLists(main);
  text += CCBPage::WeightText(main);
  if (IsChecked(options, res::kCheckSwitchSeparate))
    text += ";Sep=" + ControlText(options, res::kComboSwitchIndicator);
  if (IsChecked(options, res::kCheckSwitchCorrelated)) text += ";Cor";
  // Entry 0, selected when the page opens, adds nothing.
  if (SelectedIndex(options, res::kListSwitchMechanism) == 1) text += ";Max";
  text += options.model_estimates.GetOptionText();
  text += options.fitted_values.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

// ---------------------------------------------------------------- NTOBIT and BTOBIT

CCommandTwoTobit::CCommandTwoTobit(const char* keyword, int help_context_id, int main_template,
                                   int options_template)
    : CTwoPageCommand(keyword, help_context_id,
                      std::tuple(main_template, "eqn1 dependent variable", true),
                      std::tuple(options_template)),
      keyword_(keyword) {}

QString CCommandTwoTobit::GetCommandText() const {
  // keyword_ is a bare pointer. The derived classes pass string literals, which last for the whole
  // run; a temporary buffer would leave it dangling.
  QString text = keyword_;
  // Equation 1 comes first, as in the lists that follow: Y1 and Y2 give ";Lhs=Y1,Y2".
  text += ";Lhs=" + ControlText(main, res::kComboDependent) + "," +
          ControlText(main, res::kComboDependent2);
  text += TwoEquationLists(main);
  text += CCBPage::WeightText(main);
  text += options.model_estimates.GetOptionText();
  text += options.EstimationText();
  return text + "$";
}

CCommandNTOBIT::CCommandNTOBIT()
    : CCommandTwoTobit("NTOBIT", 132, res::kDialogNtobitMain, res::kDialogNtobitOptions) {}

CCommandBTOBIT::CCommandBTOBIT()
    : CCommandTwoTobit("BTOBIT", 82, res::kDialogBtobitMain, res::kDialogBtobitOptions) {}

}  // namespace tbk
