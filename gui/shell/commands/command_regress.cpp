/*
 * Builds the REGRESS command from three pages and the dialogs opened from the Options page.
 * Exchange moves control contents into members and stops at the first refusal, while the Update
 * methods keep dependent controls enabled only where they apply. GetCommandText then adds the
 * options page by page, reading most boxes and lists live but the typed numbers, the model type
 * and everything from the dialogs out of members. Disabling a control does not clear it, so the
 * text code repeats the conditions that the Update methods apply on screen.
 */
#include "gui/shell/commands/command_regress.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTreeWidget>

#include "gui/shell/commands/page_helpers.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

// ---------------------------------------------------------------- Autocorrelation

CCB_REGRESS_Autocorr_Page::CCB_REGRESS_Autocorr_Page()
    : CBuilderDialog(res::kDialogRegressAutocorrelation) {}

// Lets a derived dialog bring its own template while sharing the exchange and the enabling rules,
// which address the controls by the same ids.
CCB_REGRESS_Autocorr_Page::CCB_REGRESS_Autocorr_Page(int template_id)
    : CBuilderDialog(template_id) {}

// Works from the members alone, so it gives the settings of the dialog's last exchange, and
// nothing while the correction is off. The caller supplies the option for method 3: REGRESS passes
// "Alg=MLE", which yields ";Ar1;Alg=MLE".
QString CCB_REGRESS_Autocorr_Page::CorrectionText(const char* mle) const {
  if (!correction) return {};
  QString text;
  switch (method) {
    case 0:
      text = ";Ar1";
      break;
    case 1:
      text = ";Ar1;Alg=C";
      break;
    case 2:
      // The grid's three numbers go out as lower, upper, step, in that order.
      text = ";Ar1;Alg=Grid(" + Real(grid_lower) + "," + Real(grid_upper) + "," + Real(grid_step) +
             ")";
      break;
    case 3:
      text = QString(";Ar1;") + mle;
      break;
    default:
      break;
  }
  // The grid search takes no iteration limit. Its method is tested here as well because
  // UpdateMethod only disables the limit's box, which may still be checked.
  if (iterations_limit && method != 2) text += ";Maxit=" + Int(max_iterations);
  return text;
}

bool CCB_REGRESS_Autocorr_Page::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckCorrection, correction);
  CCBPage::DDX_CBIndex(dx, res::kListCorrectionMethod, method);
  CCBPage::DDX_Check(dx, res::kCheckIterationsLimit, iterations_limit);
  // From here on a refused number ends the exchange, leaving the members after it as they were.
  if (!CCBPage::DDX_Int(dx, res::kEditIterationsLimit, max_iterations)) return false;
  if (!CCBPage::DDX_Float(dx, res::kEditGridLower, grid_lower)) return false;
  if (!CCBPage::DDX_Float(dx, res::kEditGridUpper, grid_upper)) return false;
  if (!CCBPage::DDX_Float(dx, res::kEditGridStep, grid_step)) return false;
  CCBPage::DDX_Check(dx, res::kCheckDifferences, differences);
  CCBPage::DDX_Text(dx, res::kEditDifferences, coefficient_vector);
  return true;
}

// Derives the state of all controls that depend on the correction box and the method, so any
// change to either can simply call it again.
void CCB_REGRESS_Autocorr_Page::UpdateMethod() {
  const bool on = IsChecked(*this, res::kCheckCorrection);
  EnableControl(*this, res::kListCorrectionMethod, on);
  EnableControl(*this, res::kCheckIterationsLimit, on);
  // Index 2 is the grid search, the same number that CorrectionText switches on.
  const bool grid = SelectedIndex(*this, res::kListCorrectionMethod) == 2;
  for (int id : {res::kEditGridLower, res::kEditGridUpper, res::kEditGridStep})
    EnableControl(*this, id, grid && on);
  // This must follow the general enabling above and come before the edit below, which reads the
  // box's enabled state.
  if (grid) EnableControl(*this, res::kCheckIterationsLimit, false);
  EnableControl(*this, res::kEditIterationsLimit,
                IsControlEnabled(*this, res::kCheckIterationsLimit) &&
                    IsChecked(*this, res::kCheckIterationsLimit));
}

void CCB_REGRESS_Autocorr_Page::OnInitDialog() {
  OnClicked(res::kCheckCorrection, [this] { UpdateMethod(); });
  OnClicked(res::kCheckIterationsLimit, [this] { UpdateMethod(); });
  FollowCheck(*this, res::kCheckDifferences, res::kEditDifferences);
  // Sets the starting state explicitly, since no click or change of method has happened yet.
  UpdateMethod();
  connect(DialogControl<QComboBox>(*this, res::kListCorrectionMethod),
          &QComboBox::currentIndexChanged, this, [this] { UpdateMethod(); });
}

// ---------------------------------------------------------------- Fixed/Random effects

CCB_REGRESS_FixedRandom_Effects_Page::CCB_REGRESS_FixedRandom_Effects_Page()
    : CBuilderDialog(res::kDialogRegressFixedRandom) {}

bool CCB_REGRESS_FixedRandom_Effects_Page::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckNoConstant, no_constant);
  CCBPage::DDX_Check(dx, res::kCheckShowFixedEffects, show_fixed_effects);
  CCBPage::DDX_Check(dx, res::kCheckGroupSpecific, group_specific);
  CCBPage::DDX_Check(dx, res::kCheckPanelWhite, white);
  CCBPage::DDX_Check(dx, res::kCheckKeepPredictionsOnly, keep_predictions);
  CCBPage::DDX_Check(dx, res::kCheckGroupMeans, group_means);
  CCBPage::DDX_Check(dx, res::kCheckTwoStage, two_stage);
  CCBPage::DDX_Check(dx, res::kCheckTwoWay, two_way);
  CCBPage::DDX_Check(dx, res::kCheckPanelAr1, ar1);
  CCBPage::DDX_Text(dx, res::kEditInstruments, instruments);
  // The name is copied into time_variable only after this check has passed, so a refusal leaves
  // the earlier name in place.
  if (!CCBPage::DDX_VariableInCombo(dx, res::kComboTimeVariable, "time variable")) return false;
  CCBPage::DDX_Text(dx, res::kComboTimeVariable, time_variable);
  return true;
}

void CCB_REGRESS_FixedRandom_Effects_Page::OnInitDialog() {
  // Each box pairs with the member that GetCommandText writes for it: two-way with ";Period=",
  // two-stage with ";Inst=".
  FollowChecks(*this, {{res::kCheckTwoWay, res::kComboTimeVariable},
                       {res::kCheckTwoStage, res::kEditInstruments}});
  // The names come from the engine, which OnPanelSettings hands over before it opens the dialog.
  CCBPage::FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboTimeVariable), engine());
}

// ---------------------------------------------------------------- Random coefficients

CCB_REGRESS_Random_Coefficients_Page::CCB_REGRESS_Random_Coefficients_Page()
    : CBuilderDialog(res::kDialogRegressRandomCoefficients) {}

// Nothing here can refuse the input: the two lists of names are taken as typed and go into the
// command unchanged.
bool CCB_REGRESS_Random_Coefficients_Page::Exchange(CDataExchange& dx) {
  CCBPage::DDX_Check(dx, res::kCheckGroupLabels, group_labels_on);
  CCBPage::DDX_Check(dx, res::kCheckNonrandom, nonrandom_on);
  CCBPage::DDX_Check(dx, res::kCheckAllOls, all_ols);
  CCBPage::DDX_Check(dx, res::kCheckCommonVariance, common_variance);
  CCBPage::DDX_Check(dx, res::kCheckPredictCoefficients, predict);
  CCBPage::DDX_Text(dx, res::kEditNonrandom, nonrandom_variables);
  CCBPage::DDX_Text(dx, res::kEditGroupLabels, group_labels);
  return true;
}

void CCB_REGRESS_Random_Coefficients_Page::OnInitDialog() {
  FollowChecks(*this, {{res::kCheckNonrandom, res::kEditNonrandom},
                       {res::kCheckGroupLabels, res::kEditGroupLabels}});
}

// ---------------------------------------------------------------- Main

CCB_REGRESS_Page::CCB_REGRESS_Page() : CCBPage(res::kDialogRegressMain) {}

bool CCB_REGRESS_Page::Exchange(CDataExchange& dx) {
  // The weight is left out of this call because the next one checks it, with the name it should
  // have in a message.
  if (!DDX_DependentAndList(dx, /*with_weight=*/false)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboWeight, "weight variable")) return false;
  if (!DDX_Int(dx, res::kEditBootstrap, bootstrap_replications)) return false;
  if (!DDX_Int(dx, res::kEditGarchP, garch_p)) return false;
  if (!DDX_Int(dx, res::kEditGarchQ, garch_q)) return false;
  // The name may have up to 8 characters. It may also be left empty, in which case GetCommandText
  // writes COND_VAR.
  return DDX_Text(dx, res::kEditConditionalVariance, conditional_variance_name, 8);
}

void CCB_REGRESS_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  SetUpDependentAndList(/*with_weight=*/true);
  // The conditional variances' name follows its box only once the box is clicked.
  OnClicked(res::kCheckKeepConditionalVariance, [this] {
    EnableControl(*this, res::kEditConditionalVariance,
                  IsChecked(*this, res::kCheckKeepConditionalVariance));
  });
}

// ---------------------------------------------------------------- Options

CCB_REGRESS_Options_Page::CCB_REGRESS_Options_Page() : CCBPage(res::kDialogRegressOptions) {}

bool CCB_REGRESS_Options_Page::Exchange(CDataExchange& dx) {
  DDX_CBIndex(dx, res::kListRobustKind, robust_kind);
  DDX_Text(dx, res::kEditRestrictions, restrictions);
  if (!DDX_Int(dx, res::kEditRobustPeriods, robust_periods)) return false;
  // The order of the radio buttons fixes the meaning of model_type: 0 standard, 1 stepwise, 2
  // panel. The switch in GetCommandText depends on it.
  DDX_Radio(dx, {res::kRadioStandardModel, res::kRadioStepwise, res::kRadioPanel}, model_type);
  DDX_CBIndex(dx, res::kListPanelKind, panel_kind);
  if (!DDX_Int(dx, res::kEditFixedPeriods, fixed_periods)) return false;
  if (!DDX_VariableInCombo(dx, res::kComboStratify, "stratify variable")) return false;
  if (!DDV_ListNotEmpty(dx, res::kListOmitted, "omitted variable")) return false;
  return DDV_ListNotEmpty(dx, res::kListForced, "forced variable");
}

// The box has to be both enabled and checked, because it keeps its check when another model type
// disables it. The box's own enabled state must therefore be settled before this runs.
void CCB_REGRESS_Options_Page::UpdateOmitted() {
  const bool on =
      IsControlEnabled(*this, res::kCheckOmitted) && IsChecked(*this, res::kCheckOmitted);
  for (int id : {res::kListOmitted, res::kListAvailable, res::kButtonOmit, res::kButtonUnomit})
    EnableControl(*this, id, on);
}

// Follows the same rule as the omitted variables, for the list that only the stepwise model uses.
void CCB_REGRESS_Options_Page::UpdateForced() {
  const bool on = IsControlEnabled(*this, res::kCheckForced) && IsChecked(*this, res::kCheckForced);
  for (int id :
       {res::kListForced, res::kListForcedAvailable, res::kButtonForce, res::kButtonUnforce})
    EnableControl(*this, id, on);
}

// The combo needs the panel model, which enables the box, and the box's own check.
void CCB_REGRESS_Options_Page::UpdateStratification() {
  EnableControl(
      *this, res::kComboStratify,
      IsControlEnabled(*this, res::kCheckStratify) && IsChecked(*this, res::kCheckStratify));
}

// Enables the controls of the chosen model type and disables those of the other two. The three
// calls at the end come last because they read the enabled state of the boxes set just before
// them.
void CCB_REGRESS_Options_Page::UpdateModelType() {
  const bool standard = IsChecked(*this, res::kRadioStandardModel);
  const bool stepwise = IsChecked(*this, res::kRadioStepwise);
  const bool panel = IsChecked(*this, res::kRadioPanel);
  EnableControl(*this, res::kCheckOmitted, standard);
  EnableControl(*this, res::kButtonAutocorrelation, standard);
  EnableControl(*this, res::kCheckForced, stepwise);
  EnableControl(*this, res::kCheckStratify, panel);
  EnableControl(*this, res::kListPanelKind, panel);
  EnableControl(*this, res::kButtonPanelSettings, panel);
  UpdateOmitted();
  UpdateForced();
  UpdateStratification();
}

void CCB_REGRESS_Options_Page::UpdatePeriods() {
  // Only kinds 4 and 5 in the list take a number of periods, the two for which GetCommandText
  // writes ";Pds=" from this edit.
  EnableControl(*this, res::kEditRobustPeriods,
                IsControlEnabled(*this, res::kListRobustKind) &&
                    SelectedIndex(*this, res::kListRobustKind) > 3);
}

// The list is set first, since UpdatePeriods keeps the edit disabled whenever the list is.
void CCB_REGRESS_Options_Page::UpdateRobust() {
  EnableControl(*this, res::kListRobustKind, IsChecked(*this, res::kCheckRobust));
  UpdatePeriods();
}

void CCB_REGRESS_Options_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowCheck(*this, res::kCheckRestrictions, res::kEditRestrictions);
  UpdateStratification();
  UpdateOmitted();
  UpdateForced();
  // Repeats the three updates above after setting whether their boxes are enabled, so the state it
  // leaves is the one that stands.
  UpdateModelType();
  // The page has two pairs of lists, so each call names its own lists and buttons to keep omitted
  // and forced variables apart.
  SetUpVariableLists(res::kListAvailable, res::kListOmitted, res::kButtonOmit, res::kButtonUnomit);
  SetUpVariableLists(res::kListForcedAvailable, res::kListForced, res::kButtonForce,
                     res::kButtonUnforce);
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboStratify), engine());
  UpdateRobust();
  for (int id : {res::kRadioStandardModel, res::kRadioStepwise, res::kRadioPanel})
    OnClicked(id, [this] { UpdateModelType(); });
  OnClicked(res::kCheckOmitted, [this] { UpdateOmitted(); });
  OnClicked(res::kCheckForced, [this] { UpdateForced(); });
  OnClicked(res::kCheckStratify, [this] { UpdateStratification(); });
  OnClicked(res::kCheckRobust, [this] { UpdateRobust(); });
  // A new kind changes only the periods edit; the list's own state depends on the robust box
  // alone.
  connect(DialogControl<QComboBox>(*this, res::kListRobustKind), &QComboBox::currentIndexChanged,
          this, [this] { UpdatePeriods(); });
  OnClicked(res::kButtonAutocorrelation, [this] { OnAutocorrelation(); });
  OnClicked(res::kButtonPanelSettings, [this] { OnPanelSettings(); });
}

// The dialog is a member of the page, so its settings outlast the window and GetCommandText can
// read them later.
void CCB_REGRESS_Options_Page::OnAutocorrelation() {
  autocorrelation.SetEngine(engine());
  autocorrelation.DoModal(window());
}

void CCB_REGRESS_Options_Page::OnPanelSettings() {
  // The selection is read live, as panel_kind holds only the value of the last exchange and may
  // lag behind the list.
  const int kind = SelectedIndex(*this, res::kListPanelKind);
  CBuilderDialog* dialog = nullptr;
  // Kinds 0 to 2 share one dialog and kind 3 has its own. With no selection, or another index,
  // nothing is opened.
  if (kind >= 0 && kind <= 2) dialog = &fixed_random;
  if (kind == 3) dialog = &random_coefficients;
  if (dialog == nullptr) return;
  dialog->SetEngine(engine());
  dialog->DoModal(window());
}

// ---------------------------------------------------------------- Output

CCB_REGRESS_Output_Page::CCB_REGRESS_Output_Page() : CCBPage(res::kDialogRegressOutput) {}

CCB_REGRESS_Output_Page::CCB_REGRESS_Output_Page(int template_id) : CCBPage(template_id) {}

// Takes boxes and the plot variable from the controls but names and the fill choice from members,
// so the page must have been exchanged first. The caller adds the closing "$".
QString CCB_REGRESS_Output_Page::OptionText() const {
  const QWidget& u = *this;
  QString text;
  if (IsChecked(u, res::kCheckPrintCovariance)) text += ";PrintVC";
  if (IsChecked(u, res::kCheckKeepTable)) text += ";Table=" + table_name;
  if (IsChecked(u, res::kCheckListPredictions)) text += ";List";
  if (IsChecked(u, res::kCheckKeepPredictions)) text += Named(";Keep", prediction_name);
  // 1 is the second radio button, which fills all observations; 0 keeps to the sample and adds
  // nothing.
  if (fill == 1) text += ";Fill";
  if (IsChecked(u, res::kCheckCusum)) text += ";Cusum";
  const bool plot = IsChecked(u, res::kCheckPlotResiduals);
  const bool residuals = IsChecked(u, res::kCheckKeepResiduals);
  // Standardizing applies to residuals that are plotted or kept, so the option is dropped when
  // neither is asked for, even with its box checked.
  if (IsChecked(u, res::kCheckStandardize) && (plot || residuals)) text += ";Standardize";
  if (plot) {
    text += ";Plot";
    // Nested under the plot because this box can stay checked after the plot's box is cleared.
    // With a variable X the result is ";Plot(X)", otherwise plain ";Plot".
    if (IsChecked(u, res::kCheckPlotAgainst))
      text += "(" + ControlText(u, res::kComboPlotAgainst) + ")";
  }
  if (residuals) text += Named(";Res", residual_name);
  return text;
}

bool CCB_REGRESS_Output_Page::Exchange(CDataExchange& dx) {
  if (!DDX_Text(dx, res::kEditPredictionName, prediction_name, 8)) return false;
  if (!DDX_Text(dx, res::kEditTableName, table_name, 8)) return false;
  DDX_Radio(dx, {res::kRadioFillSample, res::kRadioFillAll}, fill);
  if (!DDX_Text(dx, res::kEditResidualName, residual_name, 8)) return false;
  return DDX_VariableInCombo(dx, res::kComboPlotAgainst, "plot variable");
}

// The second step reads the box that the first one enables or disables, so clearing the plot's box
// also switches off the combo.
void CCB_REGRESS_Output_Page::UpdatePlot() {
  EnableControl(*this, res::kCheckPlotAgainst, IsChecked(*this, res::kCheckPlotResiduals));
  EnableControl(
      *this, res::kComboPlotAgainst,
      IsControlEnabled(*this, res::kCheckPlotAgainst) && IsChecked(*this, res::kCheckPlotAgainst));
}

void CCB_REGRESS_Output_Page::OnInitDialog() {
  CCBPage::OnInitDialog();
  FollowChecks(*this, {{res::kCheckKeepPredictions, res::kEditPredictionName},
                       {res::kCheckKeepTable, res::kEditTableName}});
  UpdatePlot();
  OnClicked(res::kCheckPlotResiduals, [this] { UpdatePlot(); });
  OnClicked(res::kCheckPlotAgainst, [this] { UpdatePlot(); });
  FollowCheck(*this, res::kCheckKeepResiduals, res::kEditResidualName);
  FillVariableCombo(*DialogControl<QComboBox>(*this, res::kComboPlotAgainst), engine());
}

// ---------------------------------------------------------------- the command

CCommandREGRESS::CCommandREGRESS() : CThreePageCommand("REGRESS", 144) {}

// Options are appended in a fixed order: main page, restrictions, robust covariance, model type,
// output. Values held in members are those of the last exchange.
QString CCommandREGRESS::GetCommandText() const {
  QString text = ModelStart("REGRESS", main);
  if (IsChecked(main, res::kCheckMleResults)) text += ";MLE";
  if (IsChecked(main, res::kCheckLad)) text += ";Alg=LAD;Nbt=" + Int(main.bootstrap_replications);
  // GARCH in mean implies GARCH, so either box writes the model. With p and q both 1 that is
  // ";Model=GARCH(1,1)", or ";Model=GARCH(1,1,1)" in mean.
  const bool in_mean = IsChecked(main, res::kCheckGarchInMean);
  if (IsChecked(main, res::kCheckGarch) || in_mean) {
    text +=
        ";Model=GARCH(" + Int(main.garch_p) + "," + Int(main.garch_q) + (in_mean ? ",1" : "") + ")";
    // The conditional variance exists only for a GARCH model, hence the place inside this branch.
    if (IsChecked(main, res::kCheckKeepConditionalVariance))
      text +=
          ";Cvar=" + (main.conditional_variance_name.isEmpty() ? QString("COND_VAR")
                                                               : main.conditional_variance_name);
  }
  if (IsChecked(options, res::kCheckRestrictions))
    text += ";Cls:" + ControlText(options, res::kEditRestrictions);
  if (IsChecked(options, res::kCheckRobust)) {
    // The heteroscedasticity-robust kinds, in the list's order; after them the two with periods.
    static const char* const kHeteroscedastic[] = {";Het", ";Het;HC1", ";Het;HC2", ";Het;HC3"};
    const int kind = SelectedIndex(options, res::kListRobustKind);
    // The bounds protect the array: no selection gives a negative index and adds nothing, and
    // kinds 4 and 5 are handled below.
    if (kind >= 0 && kind < 4) text += kHeteroscedastic[kind];
    if (kind == 4) text += ";Pds=" + Int(options.robust_periods);
    if (kind == 5) text += ";PPT;Pds=" + Int(options.robust_periods);
  }
  // Only the chosen type's options are written, so boxes left checked under another type have no
  // effect.
  switch (options.model_type) {
    case 0: {
      if (IsChecked(options, res::kCheckOmitted))
        text += ";Rh2=" + Items(options, res::kListOmitted);
      const CCB_REGRESS_Autocorr_Page& a = options.autocorrelation;
      text += a.CorrectionText("Alg=MLE");
      // Independent of the AR(1) correction, so it can appear when CorrectionText returned
      // nothing.
      if (a.differences) text += ";Dfr=" + a.coefficient_vector;
      break;
    }
    case 1:
      text += ";Alg=Step";
      if (IsChecked(options, res::kCheckForced)) text += ";Rh2=" + Items(options, res::kListForced);
      break;
    case 2: {
      text += ";Panel";
      text += CCBPage::StratifyText(options);
      if (IsChecked(options, res::kCheckFixedPeriods)) text += ";Pds=" + Int(options.fixed_periods);
      // Kind 0 adds neither ";Fixed" nor ";Random" but still takes the shared options of the
      // dialog below.
      if (options.panel_kind >= 0 && options.panel_kind <= 2) {
        if (options.panel_kind == 1) text += ";Fixed";
        if (options.panel_kind == 2) text += ";Random";
        const CCB_REGRESS_FixedRandom_Effects_Page& f = options.fixed_random;
        if (f.group_means) text += ";Means";
        if (f.no_constant) text += ";NoConstant";
        if (f.show_fixed_effects) text += ";Output=2";
        if (f.ar1) text += ";AR1";
        // The variable is written only with its flag, because the dialog keeps a name even after
        // two-way effects are switched off.
        if (f.two_way) text += ";Period=" + f.time_variable;
        if (f.white) text += ";Het";
        if (f.group_specific) text += ";Het=GroupSpecific";
        if (f.two_stage) text += ";Inst=" + f.instruments;
        if (f.keep_predictions) text += ";Output=5";
      } else if (options.panel_kind == 3) {
        text += ";RCM";
        // These settings come from the dialog's members, and each typed list goes out only while
        // its own flag is set.
        const CCB_REGRESS_Random_Coefficients_Page& r = options.random_coefficients;
        if (r.predict) text += ";Output=1";
        if (r.all_ols) text += ";All";
        if (r.nonrandom_on) text += ";Rh2=" + r.nonrandom_variables;
        if (r.common_variance) text += ";Alg=C";
        if (r.group_labels_on) text += ";Labels=" + r.group_labels;
      }
      break;
    }
    default:
      break;
  }
  return text + output.OptionText() + "$";
}

}  // namespace tbk
