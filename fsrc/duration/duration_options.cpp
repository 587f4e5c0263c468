// The duration family's option table (see duration_options.h).
#include "fsrc/duration/duration_options.h"

#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

DurationOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<DurationOptionsRecord>();
}

// ;Maxit=n: the iteration limit of the survival estimators (error 90 when unreadable).
OptionOutcome IterationLimit(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(6), value, n, true)) return x.Fail(81 + x.slot);
  Fill(x).iteration_limit = n;
  return OptionOutcome::kDone;
}

// ;TVC=...: the span and text of one more time-varying covariate (ten kept; the Cox model
// refuses more).
OptionOutcome TimeVaryingCovariate(ModelOptionContext& x, const ModelOptionRow&) {
  DurationOptionsRecord& o = Fill(x);
  int& n = o.tvc_count;
  ++o.tvc_given;
  if (n >= kTimeVaryingCovariateSlots) return OptionOutcome::kDone;
  ++n;
  o.tvc_position[static_cast<std::size_t>(n)] = x.Pos(4);
  o.tvc_end[static_cast<std::size_t>(n)] = x.seg.end;
  o.tvc_text.emplace_back(x.Pos(4) < x.seg.end ? CommandBuffer.View(x.Pos(4), x.seg.end - 1)
                                               : std::string_view());
  return OptionOutcome::kDone;
}

// ;Lab=...: the position of the label text.
OptionOutcome LabelPosition(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).label_position = x.Pos(7);
  return OptionOutcome::kDone;
}

// ;Plot[=...]: the plot of the survival function, with the span of the text after the key.
OptionOutcome SurvivalPlot(ModelOptionContext& x, const ModelOptionRow&) {
  NonlinearModelType = 1;
  if (x.At(4) == '=') {
    ModelCommandSwitches.form(1) = x.Pos(5);
    ModelCommandSwitches.form(4) = x.seg.end;
  }
  return OptionOutcome::kDone;
}

// ;Model=...: the shared distribution letters, fitted by BFGS with at most 50 iterations; I
// (the inverse Gaussian) is form 30 here.
OptionOutcome SurvivalModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  OptimizerSettings.method = kMethodBfgs;
  OptimizerSettings.iteration_limit = 50;
  if (x.Pos(6) < x.seg.end && x.At(6) == 'I') ModelCommandSwitches.form(3) = 30;
  return OptionOutcome::kDone;
}

// ;Entry=variable: the entry times of the Cox model, kept in the periods word, which the
// shared cluster check and the predictions read as well (error 451 when unknown).
OptionOutcome EntryVariable(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  const int v = pos == 0 ? 0 : VariableNamedAt(pos);
  if (v == 0) return x.Fail(451, "ENTRY variable given for Cox model is not in table.");
  ModelVariableList.periods_word = v;
  return OptionOutcome::kDone;
}

// ;MLE, ;Upper, ;Hold, ;Cor, ;MSE: the model's form word 4 and its quadrature, then the shared
// reading of the key.
OptionOutcome MaximumLikelihoodForm(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) = 1;
  ModelCommandSwitches.Word(kQuadratureCode) = 1;
  return OptionOutcome::kShared;
}

// ;Normal: the normal form's random effects; the shared ;Normal goes on.
OptionOutcome NormalEffects(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::rp_on() = 1;
  return OptionOutcome::kShared;
}

// ;Endpoints=lo,hi: the survival plot's axis limits.
OptionOutcome AxisLimits(ModelOptionContext& x, const ModelOptionRow&) {
  DurationOptionsRecord& o = Fill(x);
  ReadAxisLimitPair(x.seg, o.axis_limits[1], o.axis_limits[2]);
  return OptionOutcome::kDone;
}

// The ;Hfn= variables of the hazard's heterogeneity.
void AddSideVariables(int, const ModelCommandRecord&, std::vector<int>& out) {
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  out.insert(out.end(), s.variance_function_variables.begin(), s.variance_function_variables.end());
}

}  // namespace

const ModelOptionTable& DurationOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    int* const form1 = &ModelCommandSwitches.form(1);
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "ENT", .stage = kLiteral, .read = &EntryVariable},
        {.key = "NOR", .stage = kLiteral, .read = &NormalEffects, .shares_key = true},
        // Table keys.
        {.key = "MAX", .read = &IterationLimit},
        {.key = "HET", .field = &ChoiceModelSwitchesRecord::hev, .read = &SetOptionField},
        {.key = "FIX", .read = &SetRecordField<&DurationOptionsRecord::fixed_effects>},
        {.key = "SEL", .read = &SetRecordField<&DurationOptionsRecord::selection>},
        {.key = "LAB", .read = &LabelPosition},
        {.key = "PLO", .read = &SurvivalPlot},
        {.key = "MOD", .read = &SurvivalModelForm},
        {.key = "TVC", .read = &TimeVaryingCovariate},
        // ;Logit, ;Random, ;ZAP, ;RCM: the logistic form.
        {.key = "LOG", .field = form1, .read = &SetOptionField},
        {.key = "RAN", .field = form1, .read = &SetOptionField},
        {.key = "ZAP", .field = form1, .read = &SetOptionField},
        {.key = "RCM", .field = form1, .read = &SetOptionField},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "MLE", .read = &MaximumLikelihoodForm},
        {.key = "UPP", .read = &MaximumLikelihoodForm},
        {.key = "HOL", .read = &MaximumLikelihoodForm},
        {.key = "COR", .read = &MaximumLikelihoodForm},
        {.key = "MSE", .read = &MaximumLikelihoodForm},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "DSP", .read = &ReadPeriodsValueOption},
        {.key = "TAS", .read = &ReadPeriodsValueOption},
        {.key = "END", .read = &AxisLimits},
    };
    t.newton_models = {kModelSurvival};
    t.fresh_type_models = {kModelSurvival};
    t.no_extra_count_models = {kModelSurvival};
    t.lhs_without_extra_count_models = {kModelSurvival};
    t.add_side_variables = &AddSideVariables;
    t.no_rhs_models = {kModelSurvival};
    // Form word 5 is the ;Hazard word, no panel switch (SURVIVAL's panels go by ;Pds=).
    t.own_panel_form_models = {kModelSurvival};
    return t;
  }();
  return table;
}

}  // namespace tbk
