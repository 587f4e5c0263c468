/*
 * Turns the settings on a set of dialog pages into one text command per statistical model, ending
 * in "$". A page's OnInitDialog fills its lists and ties controls to the boxes that govern them,
 * Exchange moves the typed values between controls and fields, and the command's GetCommandText
 * joins the pieces page by page. GetCommandText reads two sources: check boxes, combos and lists
 * straight from the live controls, but typed text and numbers from the fields, so the fields must
 * have been exchanged first. Option dialogs are members of their pages and add their own text
 * towards the end.
 */
#include "gui/shell/commands/command_discrete_choice.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/discrete_choice_dialogs.h"

namespace tbk {

namespace {

// The controls are enabled exactly while box is enabled and checked, now and on its clicks.
void FollowEnabledCheck(QWidget& page, int box, std::initializer_list<int> controls) {
  // The ids are copied because an initializer_list only points at a temporary array that is gone
  // once the caller's statement ends, while the rule below is kept for later clicks.
  const std::vector<int> ids(controls);
  // The page is captured by reference and so must outlive the rule; box and ids are captured by
  // value.
  RuleOnClicks(page, {box}, [&page, box, ids] {
    // Testing enabled as well as checked matters for a box that another rule can grey out: its
    // tick stays, yet its controls must go grey with it.
    for (int id : ids) EnableControl(page, id, EnabledAndChecked(page, box));
  });
}

// option and text when box is checked.
QString IfChecked(const QWidget& page, int box, const QString& text) {
  // The text argument is built before the call whether or not the box is checked, so callers may
  // pass only expressions that can be evaluated in either state. An unchecked box gives an empty
  // string, which adds nothing when appended.
  return IsChecked(page, box) ? text : QString();
}

// The display boxes the choice commands' Output pages share.
QString DisplayText(const QWidget& u) {
  // Takes a plain QWidget and finds the boxes by id, because the Output pages that use it do not
  // all derive from the same page class. The options come out in this fixed order, whatever order
  // the user ticked them in.
  QString text;
  text += IfChecked(u, res::kCheckChoiceCovariance, ";PrintVC");
  text += IfChecked(u, res::kCheckChoiceCrosstab, ";Crosstab");
  text += IfChecked(u, res::kCheckChoiceDescribe, ";Describe");
  text += IfChecked(u, res::kCheckChoicePredictions, ";List");
  return text;
}

// What an Output page keeps: ;Prob= ;Cprob= ;Utility= ;Table=, each when its box is checked.
QString KeptResultsText(const CCB_ChoiceOutput_Page& u) {
  // Needs the page type and not just a QWidget, since each name comes from an exchanged field
  // while its box is read live. With only the probabilities box checked and the name P, the result
  // is ";Prob=P".
  return IfChecked(u, res::kCheckChoiceProbabilities, ";Prob=" + u.probabilities) +
         IfChecked(u, res::kCheckChoiceBranchProbabilities, ";Cprob=" + u.branch_probabilities) +
         IfChecked(u, res::kCheckChoiceUtilities, ";Utility=" + u.utilities) +
         IfChecked(u, res::kCheckKeepTable, ";Table=" + u.table_name);
}

// The effects box gates the whole group: when it is off, ticks left on the weighting and means
// boxes are ignored. With it on, effects "X" and only the weighting box ticked, the result is
// ";Effects:X;Pwt".
QString EffectsText(const QWidget& u, const QString& effects) {
  if (!IsChecked(u, res::kCheckChoiceEffects)) return {};
  return ";Effects:" + effects + IfChecked(u, res::kCheckChoiceWeightedEffects, ";Pwt") +
         IfChecked(u, res::kCheckChoiceEffectsAtMeans, ";Means");
}

}  // namespace

// ---------------------------------------------------------------- ORDERED and LOGIT's Main

CCB_ProportionsMain_Page::CCB_ProportionsMain_Page(int template_id) : CCBPage(template_id) {}

// The result is false as soon as one step fails, and the later steps are then not run. The
// with_weight flag is the same one OnInitDialog passes when it sets up these controls, so change
// the two together.
bool CCB_ProportionsMain_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListChoiceDataKind, data_kind);
  if (!DDX_Text(dx, res::kEditChoiceProportions, proportion_names)) return false;
  return DDX_DependentAndList(dx, /*with_weight=*/true);
}

// The list index decides which input is live: 0 enables the dependent variable combo, 1 the
// proportions edit. Any other index disables both.
void CCB_ProportionsMain_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/true);
  auto rule = [this] {
    const int kind = SelectedIndex(*this, res::kListChoiceDataKind);
    EnableControl(*this, res::kComboDependent, kind == 0);
    EnableControl(*this, res::kEditChoiceProportions, kind == 1);
  };
  // The rule is run once by hand because connecting a signal does not fire it for the current
  // selection; without this call both inputs would keep their initial state until the user changed
  // the list.
  rule();
  // The lambda is copied into the connection, so the local variable may go out of scope. Passing
  // this as the context object ends the connection when the page is destroyed.
  connect(DialogControl<QComboBox>(*this, res::kListChoiceDataKind),
          &QComboBox::currentIndexChanged, this, rule);
}

// The dependent variable is read from the live combo, the proportions from the exchanged field.
// Kind 0 with Y selected gives ";Lhs=Y"; any other kind with "P0,P1" entered gives ";Lhs=P0,P1".
QString CCB_ProportionsMain_Page::LhsText() const {
  return ";Lhs=" + (data_kind == 0 ? ControlText(*this, res::kComboDependent) : proportion_names);
}

// ---------------------------------------------------------------- ORDERED

CCB_ORDEREDPROBABILITY_Page::CCB_ORDEREDPROBABILITY_Page()
    : CCB_ProportionsMain_Page(res::kDialogOrderedMain) {}

CCB_ORDEREDPROBABILITY_Options_Page::CCB_ORDEREDPROBABILITY_Options_Page()
    : CCBEstimationPage(res::kDialogOrderedOptions) {}

// Steps run in order and stop at the first failure, so fields after a rejected one are left as
// they were. The list index and the radio pair have no result to test here, which is why they
// stand without a return.
bool CCB_ORDEREDPROBABILITY_Options_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListOrderedModel, model);
  if (!DDX_Int(dx, res::kEditOrderedPeriods, periods)) return false;
  DDX_Radio(dx, {res::kRadioOrderedFixedPeriods, res::kRadioOrderedVaryingPeriods}, period_kind);
  if (!DDX_Text(dx, res::kEditOrderedEndpoints, endpoints)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboOrderedPeriodIndicator, "period indicator variable"))
    return false;
  if (!DDX_VariableInCombo(dx, res::kComboOrderedCensor, "censor variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListOrderedHet, "heteroscedastic variable");
}

// Two conditions decide each period input: the panel box and its own radio button. With the panel
// box on and the fixed radio chosen, the edit is enabled and the indicator combo is not; with the
// panel box off, both radios and both inputs are disabled, though the radio choice remains.
void CCB_ORDEREDPROBABILITY_Options_Page::UpdatePanel() {
  const bool panel = IsChecked(*this, res::kCheckOrderedPanel);
  EnableAll(*this, {res::kRadioOrderedFixedPeriods, res::kRadioOrderedVaryingPeriods}, panel);
  EnableControl(*this, res::kEditOrderedPeriods,
                panel && IsChecked(*this, res::kRadioOrderedFixedPeriods));
  EnableControl(*this, res::kComboOrderedPeriodIndicator,
                panel && IsChecked(*this, res::kRadioOrderedVaryingPeriods));
}

// Works from parent to child: the hazard box sets the state of the endpoints and
// heteroscedasticity boxes first, and only then are those boxes' own dependents computed.
// Reversing the order would leave the edit and the lists following a state that is out of date.
void CCB_ORDEREDPROBABILITY_Options_Page::UpdateHazard() {
  const bool hazard = IsChecked(*this, res::kCheckOrderedHazard);
  EnableControl(*this, res::kCheckOrderedEndpoints, hazard);
  EnableControl(*this, res::kEditOrderedEndpoints,
                EnabledAndChecked(*this, res::kCheckOrderedEndpoints));
  // The hazard form has no heteroscedastic variant.
  EnableControl(*this, res::kCheckOrderedHet, !hazard);
  // If the heteroscedasticity box is ticked and the hazard box is then checked, the tick survives
  // but the box is disabled, so its lists and buttons go grey too. Clearing the hazard box brings
  // them back without a new click.
  EnableAll(*this,
            {res::kListOrderedHet, res::kListAvailable, res::kButtonOrderedHetChoose,
             res::kButtonOrderedHetRelease},
            EnabledAndChecked(*this, res::kCheckOrderedHet));
}

void CCB_ORDEREDPROBABILITY_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // All members of the rule's group are listed, not just the panel box, since choosing one radio
  // must enable its input and disable the other's.
  RuleOnClicks(
      *this,
      {res::kCheckOrderedPanel, res::kRadioOrderedFixedPeriods, res::kRadioOrderedVaryingPeriods},
      [this] { UpdatePanel(); });
  FillCombo(*this, res::kComboOrderedPeriodIndicator);
  FillCombo(*this, res::kComboOrderedCensor);
  FollowCheck(*this, res::kCheckOrderedCensor, res::kComboOrderedCensor);
  SetUpStratify();
  SetUpVariableLists(res::kListAvailable, res::kListOrderedHet, res::kButtonOrderedHetChoose,
                     res::kButtonOrderedHetRelease);
  // The endpoints and heteroscedasticity boxes share one rule with the hazard box because their
  // effect depends on it.
  RuleOnClicks(*this,
               {res::kCheckOrderedHazard, res::kCheckOrderedEndpoints, res::kCheckOrderedHet},
               [this] { UpdateHazard(); });
  OpenEstimationDialogs();
}

CCB_ORDEREDPROBABILITY_Output_Page::CCB_ORDEREDPROBABILITY_Output_Page()
    : CCBPage(res::kDialogOrderedOutput) {}

// Both buttons open dialogs that are members of this page, the same objects GetCommandText later
// asks for their option text.
void CCB_ORDEREDPROBABILITY_Output_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
  OpenOnClick(res::kButtonFittedValues, fitted_values);
}

CCommandORDEREDPROBABILITY::CCommandORDEREDPROBABILITY() : CThreePageCommand("ORDERED", 135) {}

// Censoring is a second name in the Lhs list, so it has to be appended directly after LhsText and
// before ";Rhs=". With Y as the dependent variable and C as the censor variable the text begins
// "ORDERED;Lhs=Y,C;Rhs=".
QString CCommandORDEREDPROBABILITY::GetCommandText() const {
  QString text = "ORDERED" + main.LhsText();
  text += IfChecked(options, res::kCheckOrderedCensor,
                    "," + ControlText(options, res::kComboOrderedCensor));
  text += ";Rhs=" + Items(main, res::kListChosen);
  text += CCBPage::WeightText(main);
  // Indexed by the model list's position, so the entries must keep its order. Index 0, probit,
  // needs no keyword, and the range test below also keeps an index of -1 from reading outside the
  // array.
  static const char* const kModels[] = {"", ";Logit", ";ExtremeValue", ";Gompertz"};
  if (options.model >= 1 && options.model <= 3) text += kModels[options.model];
  text += CCBPage::StratifyText(options);
  text += IfChecked(options, res::kCheckOrderedSelection, ";Selection");
  // Hazard is tested first and excludes heteroscedasticity, matching UpdateHazard. The else
  // matters because a disabled box can still hold its tick.
  if (IsChecked(options, res::kCheckOrderedHazard)) {
    text += ";Hazard;Logit";
    text += IfChecked(options, res::kCheckOrderedEndpoints, ";Endpoints=" + options.endpoints);
  } else if (IsChecked(options, res::kCheckOrderedHet)) {
    text += ";Het;Rh2=" + Items(options, res::kListOrderedHet);
  }
  // The value after ";Pds=" is either a number or a variable name: a fixed count of 5 gives
  // ";Pds=5", while a varying count with NI selected as the indicator gives ";Pds=NI".
  if (IsChecked(options, res::kCheckOrderedPanel)) {
    text += ";Pds=";
    if (options.period_kind == 0) text += Int(options.periods);
    if (options.period_kind == 1) text += ControlText(options, res::kComboOrderedPeriodIndicator);
  }
  text += IfChecked(output, res::kCheckOrderedMarginal, ";Marginal Effects");
  text += options.EstimationText();
  text += output.model_estimates.GetOptionText();
  text += output.fitted_values.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- VOSKAR and DISCRETE CHOICE

CCB_ChoiceMain_Page::CCB_ChoiceMain_Page(int template_id, bool discrete)
    : CCBPage(template_id), discrete_(discrete) {}

// Typed text goes first and the variable combos last, and the first failure ends the exchange. The
// choice variable, the universal indicator and the count are checked as combos here but are read
// from the live controls in ChoiceText.
bool CCB_ChoiceMain_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListChoiceDataType, data_type);
  DDX_Radio(dx, {res::kRadioChoiceSetFixed, res::kRadioChoiceSetVariable}, choice_set_kind);
  // Only the first entry spells out std::pair: the element type of the braced list is deduced from
  // it, and the plain braces that follow are converted to that type. Keep a typed entry at the
  // front when reordering.
  for (auto [id, value] : {std::pair{res::kEditChoiceNamesFixed, &fixed_names},
                           {res::kEditChoiceNamesVariable, &variable_names},
                           {res::kEditChoiceOneLineCode, &one_line_code},
                           {res::kEditChoiceSampleWeights, &sampling_weights},
                           {res::kEditChoiceIia, &iia_choices},
                           {res::kEditChoiceScaling, &scaling}})
    if (!DDX_Text(dx, id, *value)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboChoiceVariable, "choice variable")) return false;
  if (!DDX_VariableInCombo(dx, res::kComboChoiceUniversal, "universal choice set variable"))
    return false;
  return DDX_VariableInCombo(dx, res::kComboChoiceCount, "count variable");
}

// The choice set radios are applied first, then the boxes below them, then the edits those boxes
// govern. If the one-line box is ticked for a fixed set and the user switches to a variable set,
// the box is disabled with its tick intact, and its edit is disabled with it.
void CCB_ChoiceMain_Page::UpdateChoiceSet() {
  // With neither radio chosen the kind is -1, which matches neither group and so disables both.
  const int kind = IsChecked(*this, res::kRadioChoiceSetFixed)      ? 0
                   : IsChecked(*this, res::kRadioChoiceSetVariable) ? 1
                                                                    : -1;
  EnableAll(*this,
            {res::kEditChoiceNamesFixed, res::kCheckChoiceSampleWeights, res::kCheckChoiceOneLine},
            kind == 0);
  EnableAll(*this, {res::kComboChoiceCount, res::kCheckChoiceUniversal}, kind == 1);
  // Has to come after the line that enables or disables this box. It can only be true for a
  // variable set, because the box is enabled for kind 1 alone; that is why the names edit below
  // needs no separate test of kind when discrete_ is set.
  const bool universal = EnabledAndChecked(*this, res::kCheckChoiceUniversal);
  // DISCRETE CHOICE takes a variable set's names only with the universal-set indicator.
  EnableControl(*this, res::kEditChoiceNamesVariable, discrete_ ? universal : kind == 1);
  EnableControl(*this, res::kEditChoiceSampleWeights,
                EnabledAndChecked(*this, res::kCheckChoiceSampleWeights));
  EnableControl(*this, res::kEditChoiceOneLineCode,
                EnabledAndChecked(*this, res::kCheckChoiceOneLine));
  EnableControl(*this, res::kComboChoiceUniversal, universal);
}

// Index 3 is the entry that the DISCRETE CHOICE command writes as ";Ranks". The two boxes are
// switched before their edits are computed, so ticks under ranked data no longer enable anything
// and take effect again when another type is picked.
void CCB_ChoiceMain_Page::UpdateDataType() {
  const bool ranks = SelectedIndex(*this, res::kListChoiceDataType) == 3;
  EnableAll(*this, {res::kCheckChoiceIia, res::kCheckChoiceScaling}, !ranks);
  EnableControl(*this, res::kEditChoiceIia, EnabledAndChecked(*this, res::kCheckChoiceIia));
  EnableControl(*this, res::kEditChoiceScaling, EnabledAndChecked(*this, res::kCheckChoiceScaling));
}

void CCB_ChoiceMain_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpWeight();
  // These boxes can be disabled by the data type, so their edits follow the enabled state as well
  // as the tick. The rules cover clicks on the boxes; UpdateDataType has to repeat the same tests
  // because changing the list clicks no box.
  FollowEnabledCheck(*this, res::kCheckChoiceIia, {res::kEditChoiceIia});
  FollowEnabledCheck(*this, res::kCheckChoiceScaling, {res::kEditChoiceScaling});
  for (int id : {res::kComboChoiceVariable, res::kComboChoiceUniversal, res::kComboChoiceCount})
    FillCombo(*this, id);
  RuleOnClicks(
      *this,
      {res::kRadioChoiceSetFixed, res::kRadioChoiceSetVariable, res::kCheckChoiceSampleWeights,
       res::kCheckChoiceOneLine, res::kCheckChoiceUniversal},
      [this] { UpdateChoiceSet(); });
  // Ranked data take no IIA test and no scaling (only once the type changes).
  if (discrete_)
    connect(DialogControl<QComboBox>(*this, res::kListChoiceDataType),
            &QComboBox::currentIndexChanged, this, [this] { UpdateDataType(); });
}

// Fixed and variable sets place their extras differently. A fixed set adds them after the names:
// MODE with names "A,B", code "C" and weights "0.4,0.6" gives ";Lhs=MODE;Choices=A,B[C]/0.4,0.6".
// A variable set puts them in the Lhs list: with count N and indicator U it gives
// ";Lhs=MODE,N,U;Choices=A,B". Any other kind yields the Lhs alone.
QString CCB_ChoiceMain_Page::ChoiceText() const {
  const QWidget& m = *this;
  QString text = ";Lhs=" + ControlText(m, res::kComboChoiceVariable);
  if (choice_set_kind == 0) {
    text += ";Choices=" + fixed_names;
    text += IfChecked(m, res::kCheckChoiceOneLine, "[" + one_line_code + "]");
    text += IfChecked(m, res::kCheckChoiceSampleWeights, "/" + sampling_weights);
  } else if (choice_set_kind == 1) {
    text += "," + ControlText(m, res::kComboChoiceCount);
    text +=
        IfChecked(m, res::kCheckChoiceUniversal, "," + ControlText(m, res::kComboChoiceUniversal));
    text += ";Choices=" + variable_names;
  }
  return text;
}

CCB_VOSKAR_Page::CCB_VOSKAR_Page() : CCB_ChoiceMain_Page(res::kDialogVoskarMain, false) {}

CCB_DISCRETE_Page::CCB_DISCRETE_Page() : CCB_ChoiceMain_Page(res::kDialogDiscreteMain, true) {}

CCB_ChoiceOptions_Page::CCB_ChoiceOptions_Page(int template_id) : CCBPage(template_id) {}

// Shared by both Options pages, whose overrides call it and add a field of their own.
bool CCB_ChoiceOptions_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditChoiceLabels, labels)) return false;
  if (!DDX_Text(dx, res::kEditChoiceUtility, utility_functions)) return false;
  return DDX_Float(dx, res::kEditChoiceLambda, lambda);
}

void CCB_ChoiceOptions_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // The attribute and ASC lists: names copied in from the available ones, none selected.
  SetUpCopiedLists({{res::kListChoiceAttributes, res::kButtonChoiceAttributeCopy,
                     res::kButtonChoiceAttributeDelete},
                    {res::kListChoiceAsc, res::kButtonChoiceAscCopy, res::kButtonChoiceAscDelete}},
                   /*select_first=*/false);
  FollowCheck(*this, res::kCheckChoiceLabels, res::kEditChoiceLabels);
  // The utility box must act first, since the lambda edit depends on whether the Box-Cox box is
  // enabled. Ticking Box-Cox and then clearing the utility box therefore disables the lambda edit
  // as well.
  RuleOnClicks(*this, {res::kCheckChoiceUtility, res::kCheckChoiceBoxCox}, [this] {
    const bool on = IsChecked(*this, res::kCheckChoiceUtility);
    EnableAll(*this, {res::kEditChoiceUtility, res::kCheckChoiceBoxCox}, on);
    EnableControl(*this, res::kEditChoiceLambda, EnabledAndChecked(*this, res::kCheckChoiceBoxCox));
  });
  // The tree and optimization dialogs are page members, so what is entered in them stays available
  // for GetTreeText and GetOptionText after they close.
  OpenOnClick(res::kButtonTreeSpecification, tree);
  OpenOnClick(res::kButtonOptimization, optimization);
}

// An empty list leaves its keyword out altogether, so neither ";Rhs=" nor ";Rh2=" appears without
// names. With both lists empty the result is an empty string.
QString CCB_ChoiceOptions_Page::ListsText() const {
  QString text;
  if (!ListItemTexts(*this, res::kListChoiceAttributes).isEmpty())
    text += ";Rhs=" + Items(*this, res::kListChoiceAttributes);
  if (!ListItemTexts(*this, res::kListChoiceAsc).isEmpty())
    text += ";Rh2=" + Items(*this, res::kListChoiceAsc);
  return text;
}

CCB_VOSKAR_Options_Page::CCB_VOSKAR_Options_Page()
    : CCB_ChoiceOptions_Page(res::kDialogVoskarOptions) {}

// The shared fields go first, and a failure there leaves iv_set unexchanged.
bool CCB_VOSKAR_Options_Page::Exchange(CDataExchange& dx) {
  if (!CCB_ChoiceOptions_Page::Exchange(dx)) return false;
  return DDX_Text(dx, res::kEditChoiceIvSet, iv_set);
}

void CCB_VOSKAR_Options_Page::OnInitDialog() {
  CCB_ChoiceOptions_Page::OnInitDialog();
  FollowCheck(*this, res::kCheckChoiceIvSet, res::kEditChoiceIvSet);
}

CCB_DISCRETE_Options_Page::CCB_DISCRETE_Options_Page()
    : CCB_ChoiceOptions_Page(res::kDialogDiscreteOptions) {}

// The list index is exchanged before the shared fields, so it is transferred even when one of them
// fails.
bool CCB_DISCRETE_Options_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListDiscreteModelType, model_type);
  return CCB_ChoiceOptions_Page::Exchange(dx);
}

void CCB_DISCRETE_Options_Page::OnInitDialog() {
  CCB_ChoiceOptions_Page::OnInitDialog();
  OpenOnClick(res::kButtonHypothesisTests, hypothesis_tests);
}

CCB_ChoiceOutput_Page::CCB_ChoiceOutput_Page(int template_id) : CCBPage(template_id) {}

// The effects text is exchanged separately because it takes no length argument, unlike the result
// names in the loop.
bool CCB_ChoiceOutput_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditChoiceEffects, effects)) return false;
  for (auto [id, value] : {std::pair{res::kEditChoiceBranchIv, &branch_iv},
                           {res::kEditChoiceLimbIv, &limb_iv},
                           {res::kEditChoiceTrunkIv, &trunk_iv},
                           {res::kEditChoiceProbabilities, &probabilities},
                           {res::kEditChoiceBranchProbabilities, &branch_probabilities},
                           {res::kEditChoiceUtilities, &utilities},
                           {res::kEditTableName, &table_name}})
    if (!DDX_Text(dx, id, *value, 8)) return false;
  return true;
}

void CCB_ChoiceOutput_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  // The effects edit and its two modifier boxes all depend on one box, the same gate EffectsText
  // applies when it writes the options.
  for (int id :
       {res::kEditChoiceEffects, res::kCheckChoiceWeightedEffects, res::kCheckChoiceEffectsAtMeans})
    FollowCheck(*this, res::kCheckChoiceEffects, id);
  // Each box governs just one edit here, so a table of pairs is enough. A new kept result needs an
  // entry here, one in Exchange and one where the command text is written.
  for (auto [box, edit] :
       {std::pair{res::kCheckKeepTable, res::kEditTableName},
        {res::kCheckChoiceBranchIv, res::kEditChoiceBranchIv},
        {res::kCheckChoiceLimbIv, res::kEditChoiceLimbIv},
        {res::kCheckChoiceTrunkIv, res::kEditChoiceTrunkIv},
        {res::kCheckChoiceProbabilities, res::kEditChoiceProbabilities},
        {res::kCheckChoiceBranchProbabilities, res::kEditChoiceBranchProbabilities},
        {res::kCheckChoiceUtilities, res::kEditChoiceUtilities}})
    FollowCheck(*this, box, edit);
}

CCB_VOSKAR_Output_Page::CCB_VOSKAR_Output_Page()
    : CCB_ChoiceOutput_Page(res::kDialogVoskarOutput) {}

CCB_DISCRETE_Output_Page::CCB_DISCRETE_Output_Page()
    : CCB_ChoiceOutput_Page(res::kDialogDiscreteOutput) {}

CCommandVOSKAR::CCommandVOSKAR() : CThreePageCommand("VOSKAR", 124) {}

// The main page's text comes first because it starts with ";Lhs=" and holds the choice set. Of the
// data types only index 2 adds a keyword; the others are written without one.
QString CCommandVOSKAR::GetCommandText() const {
  QString text = "VOSKAR" + main.ChoiceText();
  if (main.data_type == 2) text += ";Frequencies";
  text += CCBPage::WeightText(main);
  text += IfChecked(main, res::kCheckChoiceIia, ";IAS=" + main.iia_choices);
  text += IfChecked(main, res::kCheckChoiceScaling, ";Scale=" + main.scaling);
  text += IfChecked(options, res::kCheckChoiceLabels, ";Attr=" + options.labels);
  text += options.ListsText();
  // Lambda belongs to the written-out functions, so it is considered only inside this block. A
  // Box-Cox tick left behind after the utility box was cleared writes nothing.
  if (IsChecked(options, res::kCheckChoiceUtility)) {
    text += ";Model:" + options.utility_functions;
    text += IfChecked(options, res::kCheckChoiceBoxCox, ";Lambda=" + Real(options.lambda));
  }
  text += IfChecked(options, res::kCheckChoiceIvSet, ";IVset:" + options.iv_set);
  text += IfChecked(options, res::kCheckChoiceLagrange, ";Maxit=0");
  text += DisplayText(output);
  text += IfChecked(output, res::kCheckChoiceShowTree, ";ShowTree");
  text += EffectsText(output, output.effects);
  text += IfChecked(output, res::kCheckChoiceBranchIv, ";IVB=" + output.branch_iv);
  text += IfChecked(output, res::kCheckChoiceLimbIv, ";IVL=" + output.limb_iv);
  text += IfChecked(output, res::kCheckChoiceTrunkIv, ";IVT=" + output.trunk_iv);
  text += KeptResultsText(output);
  text += options.tree.GetTreeText();
  text += options.optimization.GetOptionText();
  return text + "$";
}

CCommandDISCRETECHOICE::CCommandDISCRETECHOICE() : CThreePageCommand("DISCRETE CHOICE", 92) {}

// The command word is written without the space that the title given to the constructor has.
QString CCommandDISCRETECHOICE::GetCommandText() const {
  QString text = "DISCRETECHOICE" + main.ChoiceText();
  // The position in the table is the index of the data type list: 5 gives ";BestWorst;Seq=BW",
  // while 0 and 1 add nothing. An added type needs both a table entry and a higher upper bound in
  // the test below.
  static const char* const kDataTypes[] = {
      "", "", ";Frequencies", ";Ranks", ";BestWorst", ";BestWorst;Seq=BW", ";BestWorst;Seq=WB"};
  if (main.data_type >= 0 && main.data_type <= 6) text += kDataTypes[main.data_type];
  text += CCBPage::WeightText(main);
  // Ranked data are tested for explicitly because UpdateDataType only disables these two boxes; a
  // tick made earlier remains and would otherwise still be written.
  if (main.data_type != 3) {
    text += IfChecked(main, res::kCheckChoiceIia, ";IAS=" + main.iia_choices);
    text += IfChecked(main, res::kCheckChoiceScaling, ";Scale" + main.scaling);
  }
  text += IfChecked(options, res::kCheckDiscreteSequential, ";Sequential");
  text += IfChecked(options, res::kCheckDiscreteConditional, ";Conditional");
  text += IfChecked(options, res::kCheckChoiceLabels, ";Attr=" + options.labels);
  text += options.ListsText();
  if (IsChecked(options, res::kCheckChoiceUtility)) {
    text += ";Model:" + options.utility_functions;
    text += IfChecked(options, res::kCheckChoiceBoxCox, ";Labmda=" + Real(options.lambda));
  }
  text += DisplayText(output);
  text += EffectsText(output, output.effects);
  // Of the page's three IV names only the branch one is written by this command.
  text += IfChecked(output, res::kCheckChoiceBranchIv, ";IVB=" + output.branch_iv);
  text += KeptResultsText(output);
  text += options.tree.GetTreeText();
  text += options.optimization.GetOptionText();
  text += options.hypothesis_tests.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- VOSKAR's MNP, HEV and RPL

CCB_VOSKAR_MPROBIT_Page::CCB_VOSKAR_MPROBIT_Page() : CCBPage(res::kDialogMnpMain) {}

// The check on the attribute list comes last, so the typed fields have already been exchanged when
// it is made.
bool CCB_VOSKAR_MPROBIT_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListChoiceDataType, data_type);
  DDX_Radio(dx, {res::kRadioMnpLists, res::kRadioMnpFunctions}, utility_form);
  if (!DDX_Float(dx, res::kEditChoiceLambda, lambda)) return false;
  if (!DDX_Text(dx, res::kEditChoiceLabels, one_line_code)) return false;
  if (!DDX_Text(dx, res::kEditMnpChoiceNames, choice_names)) return false;
  if (!DDX_Text(dx, res::kEditChoiceUtility, utility_functions)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboChoiceVariable, "choice variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListChoiceAttributes, "Attribute variable");
}

// The two radios enable opposite halves of the page: the copied lists with their buttons, or the
// written functions with the Box-Cox box. The lambda edit is settled last because it depends on
// whether the Box-Cox box has just been enabled.
void CCB_VOSKAR_MPROBIT_Page::UpdateUtilityForm() {
  const bool lists = IsChecked(*this, res::kRadioMnpLists);
  EnableAll(*this,
            {res::kListAvailable, res::kListChoiceAttributes, res::kListChoiceAsc,
             res::kButtonChoiceAttributeCopy, res::kButtonChoiceAttributeDelete,
             res::kButtonChoiceAscCopy, res::kButtonChoiceAscDelete},
            lists);
  EnableAll(*this, {res::kCheckChoiceBoxCox, res::kEditChoiceUtility},
            IsChecked(*this, res::kRadioMnpFunctions));
  EnableControl(*this, res::kEditChoiceLambda, EnabledAndChecked(*this, res::kCheckChoiceBoxCox));
}

void CCB_VOSKAR_MPROBIT_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FillCombo(*this, res::kComboChoiceVariable);
  FollowCheck(*this, res::kCheckChoiceLabels, res::kEditChoiceLabels);
  // The attribute and ASC lists: names copied in from the available ones, none selected.
  SetUpCopiedLists({{res::kListChoiceAttributes, res::kButtonChoiceAttributeCopy,
                     res::kButtonChoiceAttributeDelete},
                    {res::kListChoiceAsc, res::kButtonChoiceAscCopy, res::kButtonChoiceAscDelete}},
                   /*select_first=*/false);
  // The Box-Cox box is in this group although it does not choose the form, because a click on it
  // must also update the lambda edit.
  RuleOnClicks(*this, {res::kRadioMnpLists, res::kRadioMnpFunctions, res::kCheckChoiceBoxCox},
               [this] { UpdateUtilityForm(); });
}

CCB_VOSKAR_MPROBIT_Options_Page::CCB_VOSKAR_MPROBIT_Options_Page()
    : CCBEstimationPage(res::kDialogMnpOptions) {}

bool CCB_VOSKAR_MPROBIT_Options_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListMnpModel, model);
  if (!DDX_Int(dx, res::kEditMnpPoints, mnp_points)) return false;
  if (!DDX_Text(dx, res::kEditMnpDeviations, mnp_deviations)) return false;
  if (!DDX_Text(dx, res::kEditHevDeviations, hev_deviations)) return false;
  if (!DDX_Text(dx, res::kEditMnpCorrelation, mnp_correlation)) return false;
  if (!DDX_Int(dx, res::kEditRplPoints, rpl_points)) return false;
  if (!DDX_Text(dx, res::kEditRplFunctions, random_parameters)) return false;
  return DDV_ListNotEmpty(dx, res::kListMnpHeterogeneity, "covariance heterogeneity variable");
}

// Shows the controls of one model and hides those of the other two. Visibility is separate from
// the enabled state that the FollowCheck rules manage, so ticks and greyed edits come back
// unchanged when the user returns to a model.
void CCB_VOSKAR_MPROBIT_Options_Page::UpdateModel() {
  static constexpr int kMnp[] = {res::kGroupMnp,
                                 res::kCheckMnpPoints,
                                 res::kEditMnpPoints,
                                 res::kCheckMnpCorrelation,
                                 res::kEditMnpCorrelation,
                                 res::kCheckMnpDeviations,
                                 res::kEditMnpDeviations,
                                 res::kCheckMnpHeterogeneity,
                                 res::kGroupMnpHeterogeneity,
                                 res::kListMnpHeterogeneity,
                                 res::kButtonMnpHeterogeneityChoose,
                                 res::kButtonMnpHeterogeneityRelease,
                                 res::kListAvailable};
  static constexpr int kHev[] = {res::kGroupHev, res::kCheckHevDeviations, res::kEditHevDeviations};
  static constexpr int kRpl[] = {res::kGroupRpl,
                                 res::kCheckRplPoints,
                                 res::kEditRplPoints,
                                 res::kCheckRplCorrelated,
                                 res::kCheckRplFunctions,
                                 res::kEditRplFunctions,
                                 res::kCheckRplMeans,
                                 res::kGroupRplMeans,
                                 res::kListRplMeans,
                                 res::kButtonRplMeansChoose,
                                 res::kButtonRplMeansRelease,
                                 res::kListRplAvailable};
  // The numbering 0, 1, 2 is the same one GetCommandText switches on, so the order of the list,
  // this method and that switch must agree. An index outside it hides all three groups.
  const int shown = SelectedIndex(*this, res::kListMnpModel);
  // An id for which no control is found is skipped, so one absent from the dialog does no harm.
  auto show = [this](std::span<const int> ids, bool on) {
    for (int id : ids)
      if (auto* w = DialogControl<QWidget>(*this, id)) w->setHidden(!on);
  };
  show(kMnp, shown == 0);
  show(kHev, shown == 1);
  show(kRpl, shown == 2);
}

void CCB_VOSKAR_MPROBIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckMnpCorrelation, res::kEditMnpCorrelation},
                       {res::kCheckMnpPoints, res::kEditMnpPoints},
                       {res::kCheckMnpDeviations, res::kEditMnpDeviations},
                       {res::kCheckHevDeviations, res::kEditHevDeviations}});
  // The multinomial probit and random parameters groups each have their own list of available
  // names and their own buttons, so the two pickers work independently although only one is
  // visible at a time.
  SetUpVariableLists(res::kListAvailable, res::kListMnpHeterogeneity,
                     res::kButtonMnpHeterogeneityChoose, res::kButtonMnpHeterogeneityRelease);
  SetUpVariableLists(res::kListRplAvailable, res::kListRplMeans, res::kButtonRplMeansChoose,
                     res::kButtonRplMeansRelease);
  // The whole picker follows its box, including the list of available names, so names cannot be
  // moved while the option is off.
  for (int id : {res::kListMnpHeterogeneity, res::kButtonMnpHeterogeneityChoose,
                 res::kButtonMnpHeterogeneityRelease, res::kListAvailable})
    FollowCheck(*this, res::kCheckMnpHeterogeneity, id);
  for (int id : {res::kListRplMeans, res::kButtonRplMeansChoose, res::kButtonRplMeansRelease,
                 res::kListRplAvailable})
    FollowCheck(*this, res::kCheckRplMeans, id);
  FollowChecks(*this, {{res::kCheckRplPoints, res::kEditRplPoints},
                       {res::kCheckRplFunctions, res::kEditRplFunctions}});
  // Called once before connecting, since the signal reports only later changes; otherwise the
  // controls of all three models could be visible when the page opens.
  UpdateModel();
  connect(DialogControl<QComboBox>(*this, res::kListMnpModel), &QComboBox::currentIndexChanged,
          this, [this] { UpdateModel(); });
  OpenEstimationDialogs();
}

CCB_VOSKAR_MPROBIT_Output_Page::CCB_VOSKAR_MPROBIT_Output_Page() : CCBPage(res::kDialogMnpOutput) {}

bool CCB_VOSKAR_MPROBIT_Output_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditChoiceEffects, effects)) return false;
  if (!DDX_Text(dx, res::kEditMnpProbabilities, probabilities, 8)) return false;
  return DDX_Text(dx, res::kEditChoiceUtilities, utilities, 8);
}

// The effects controls follow the same gate as on the other Output pages, but this page has its
// own probabilities box and edit, hence its own pairs.
void CCB_VOSKAR_MPROBIT_Output_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  for (int id :
       {res::kEditChoiceEffects, res::kCheckChoiceWeightedEffects, res::kCheckChoiceEffectsAtMeans})
    FollowCheck(*this, res::kCheckChoiceEffects, id);
  FollowChecks(*this, {{res::kCheckMnpProbabilities, res::kEditMnpProbabilities},
                       {res::kCheckChoiceUtilities, res::kEditChoiceUtilities}});
  OpenOnClick(res::kButtonModelEstimates, model_estimates);
}

CCommandVOSKAR_MPROBIT::CCommandVOSKAR_MPROBIT()
    : CThreePageCommand("VOSKAR (Multnomial Probit, HEV, RPL)", 124) {}

// The title passed to the constructor is longer, but the command written is plain VOSKAR; the
// model keyword further down tells the three forms apart.
QString CCommandVOSKAR_MPROBIT::GetCommandText() const {
  QString text = "VOSKAR;Lhs=" + ControlText(main, res::kComboChoiceVariable);
  if (main.data_type == 2) text += ";Frequencies";
  text += IfChecked(main, res::kCheckChoiceLabels, ";Attr=" + main.one_line_code);
  text += ";Choices=" + main.choice_names;
  // The form chosen by the radios decides which inputs count. Names left in the lists are ignored
  // when written functions are selected, and the reverse holds too.
  if (main.utility_form == 0) {
    text += ";Rhs=" + Items(main, res::kListChoiceAttributes);
    if (!ListItemTexts(main, res::kListChoiceAsc).isEmpty())
      text += ";Rh2=" + Items(main, res::kListChoiceAsc);
  } else if (main.utility_form == 1) {
    text += ";Model:" + main.utility_functions;
    text += IfChecked(main, res::kCheckChoiceBoxCox, ";Labmda=" + Real(main.lambda));
  }
  // Each case reads only its own model's boxes, so ticks on a hidden group never reach the
  // command. Model 2 with its points box ticked and 50 entered gives ";RPL;Pts=50", even if the
  // points box of model 0 is ticked as well.
  switch (options.model) {
    case 0:
      text += ";MNP";
      text += IfChecked(options, res::kCheckMnpPoints, ";Pts=" + Int(options.mnp_points));
      text += IfChecked(options, res::kCheckMnpCorrelation, ";Cor=" + options.mnp_correlation);
      text += IfChecked(options, res::kCheckMnpDeviations, ";SDV=" + options.mnp_deviations);
      text += IfChecked(options, res::kCheckMnpHeterogeneity,
                        ";Hfn=" + Items(options, res::kListMnpHeterogeneity));
      break;
    case 1:
      text += ";HET";
      text += IfChecked(options, res::kCheckHevDeviations, ";IVSET:" + options.hev_deviations);
      break;
    case 2:
      text += ";RPL";
      // The names join the keyword with "=", so both a tick and a nonempty list are required; a
      // ticked box over an empty list leaves a bare ";RPL".
      if (IsChecked(options, res::kCheckRplMeans) &&
          !ListItemTexts(options, res::kListRplMeans).isEmpty())
        text += "=" + Items(options, res::kListRplMeans);
      text += IfChecked(options, res::kCheckRplPoints, ";Pts=" + Int(options.rpl_points));
      text += IfChecked(options, res::kCheckRplCorrelated, ";Cor");
      // This box is on the Output page but is read only here, so it has no effect for the other
      // two models.
      text += IfChecked(output, res::kCheckMnpParameters, ";Parameters");
      text += IfChecked(options, res::kCheckRplFunctions, ";Fcn=" + options.random_parameters);
      break;
    default:
      break;
  }
  text += DisplayText(output);
  text += EffectsText(output, output.effects);
  // Written out here because KeptResultsText takes a CCB_ChoiceOutput_Page, which this Output page
  // is not, and because the probabilities box has a different id.
  text += IfChecked(output, res::kCheckMnpProbabilities, ";Prob=" + output.probabilities);
  text += IfChecked(output, res::kCheckChoiceUtilities, ";Utility=" + output.utilities);
  text += options.EstimationText();
  text += output.model_estimates.GetOptionText();
  return text + "$";
}

// ---------------------------------------------------------------- multinomial LOGIT

CCB_LOGIT_Page::CCB_LOGIT_Page() : CCB_ProportionsMain_Page(res::kDialogMlogitMain) {}

// Extends the shared exchange of the proportions page; support_points is reached only when
// everything there succeeded.
bool CCB_LOGIT_Page::Exchange(CDataExchange& dx) {
  if (!CCB_ProportionsMain_Page::Exchange(dx)) return false;
  return DDX_Int(dx, res::kEditMlogitSupportPoints, support_points);
}

CCB_LOGIT_Options_Page::CCB_LOGIT_Options_Page() : CCBEstimationPage(res::kDialogMlogitOptions) {}

bool CCB_LOGIT_Options_Page::Exchange(CDataExchange& dx) {
  return DDX_Text(dx, res::kEditMlogitTable, table_name, 8);
}

// Only the table box needs a rule, since it is the one option on this page with text of its own;
// the remaining boxes stand alone.
void CCB_LOGIT_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowCheck(*this, res::kCheckMlogitTable, res::kEditMlogitTable);
  OpenEstimationDialogs();
}

// Built on the two-page base, so there is no Output page and the display and table boxes are read
// from the Options page.
CCommandLOGIT::CCommandLOGIT()
    : CTwoPageCommand("LOGIT (Multinomial and Generalized Maximum Entropy)", 114) {}

// The Lhs text comes from the page base shared with ORDERED, so proportions are written the same
// way in both commands.
QString CCommandLOGIT::GetCommandText() const {
  QString text = "LOGIT" + main.LhsText();
  text += ";Rhs=" + Items(main, res::kListChosen);
  text += CCBPage::WeightText(main);
  text += IfChecked(options, res::kCheckMlogitChoiceBased, ";Choice");
  text += IfChecked(options, res::kCheckMlogitBurr, ";Model=Burr");
  text += IfChecked(options, res::kCheckMlogitMarginal, ";Marginal Effects");
  text += IfChecked(options, res::kCheckMlogitCovariance, ";PrintVC");
  text += IfChecked(options, res::kCheckMlogitTable, ";Table=" + options.table_name);
  text += options.EstimationText();
  // The maximum entropy estimator comes last.
  if (IsChecked(main, res::kCheckMlogitGme)) {
    // The scale box counts only together with the estimator box. With 3 support points and both
    // boxes ticked the command ends in ";GME=3;SCALE=1/N$".
    text += ";GME=" + Int(main.support_points);
    text += IfChecked(main, res::kCheckMlogitScale, ";SCALE=1/N");
  }
  return text + "$";
}

}  // namespace tbk
