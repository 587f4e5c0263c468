// The user-function models' option table (see userfunc_options.h).
#include "fsrc/userfunc/userfunc_options.h"

#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

UserFunctionOptionsRecord UserFunctionOptions;

void ResetUserFunctionOptions() {
  UserFunctionOptions = UserFunctionOptionsRecord{};
}

namespace {

// The int field += row.value (;Adjust and ;Detail add up).
OptionOutcome AddToField(ModelOptionContext&, const ModelOptionRow& row) {
  if (int* const* f = std::get_if<int*>(&row.field)) **f += row.value;
  return OptionOutcome::kDone;
}

// ;Derivatives=... on FUNCTION: where the derivatives' text starts.
OptionOutcome DerivativesPosition(ModelOptionContext& x, const ModelOptionRow&) {
  UserFunctionOptions.derivatives_position = x.Pos(12);
  return OptionOutcome::kDone;
}

bool FunctionOnly(const ModelOptionContext&) {
  return ModelCommandSwitches.Word(kFunctionOnlySwitch) != 0;
}

// ;Covariance=... on WALD and PARTIALS: where the matrix name starts (form word 4).
OptionOutcome CovariancePosition(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) = x.Pos(11);
  return OptionOutcome::kDone;
}

// ;Function=... and ;Model=... on PARTIALS and DECOMPOSE: the one function's text, with the
// sign of ;Function (1) or ;Model (-1).
OptionOutcome FunctionText(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const bool function = x.At(0) == 'F';
  s.function_position[1] = x.Pos(function ? 9 : 6);
  s.function_end[1] = x.seg.end;
  s.Word(kFunctionSign) = function ? 1 : -1;
  s.Word(kFunctionValueCount) = 1;
  s.Word(kFunctionCount) = 1;
  return OptionOutcome::kDone;
}

// ;Var=... on WALD: the functions' text, its span kept in form words 4 and 5.
OptionOutcome FunctionsSpan(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) = x.Pos(4);
  ModelCommandSwitches.form(5) = x.seg.end;
  return OptionOutcome::kDone;
}

// ;Keep=values on WALD: the values of the list (none when unreadable); ;Keep=name and the
// bare key are the shared result name.
OptionOutcome KeepValues(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(4) != '=') return OptionOutcome::kShared;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  int count = 0;
  int status = 0;
  ParseValueSpec(x.Pos(5), s.values, count, status);
  s.value_list_count() = status == 0 ? count : 0;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& UserFunctionOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    UserFunctionOptionsRecord& o = UserFunctionOptions;
    const std::vector<int> minimize = {kModelMinimize};
    const std::vector<int> wald = {kModelWald};
    const std::vector<int> partials = {kModelPartialEffects};
    const std::vector<int> wald_partials = {kModelWald, kModelPartialEffects};
    const std::vector<int> partials_decompose = {kModelPartialEffects, kModelDecomposition};
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "NOS",
         .stage = kLiteral,
         .models = minimize,
         .field = &o.no_standard_errors,
         .read = &SetOptionField},
        {.key = "DER",
         .stage = kLiteral,
         .models = minimize,
         .field = &o.derivatives_position,
         .read = &DerivativesPosition,
         .applies = &FunctionOnly},
        {.key = "AVE",
         .stage = kLiteral,
         .models = wald,
         .field = &o.average,
         .read = &SetOptionField},
        {.key = "K&R",
         .stage = kLiteral,
         .models = wald_partials,
         .field = &RandomParametersSetup.rp_on,
         .read = &SetOptionField},
        {.key = "COV", .stage = kLiteral, .models = wald_partials, .read = &CovariancePosition},
        {.key = "ADJ",
         .stage = kLiteral,
         .models = partials,
         .field = &o.adjustment,
         .read = &AddToField},
        {.key = "DET",
         .stage = kLiteral,
         .models = partials,
         .field = &o.adjustment,
         .read = &AddToField,
         .value = 2},
        {.key = "FUN", .stage = kLiteral, .models = partials_decompose, .read = &FunctionText},
        {.key = "MOD", .stage = kLiteral, .models = partials_decompose, .read = &FunctionText},
        // ;Level=: read by the command itself.
        {.key = "LEV", .stage = kLiteral, .models = partials, .read = &AcceptOption},
        // ;Simulation on FUNCTION integration: the multinomial probit's simulator.
        {.key = "SIM",
         .stage = kLiteral,
         .models = {kModelFunctionIntegration},
         .field = &ChoiceModelSwitches.mnp,
         .read = &SetOptionField},
        // Table keys.
        {.key = "HET",
         .models = minimize,
         .field = &ChoiceModelSwitches.hev,
         .read = &SetOptionField},
        // ;Cor on MINIMIZE: the family's switch, then the shared correlation request.
        {.key = "COR",
         .models = minimize,
         .field = &o.correlation,
         .read = &SetOptionFieldAndShare},
        // ;MLE on NLSURE: the maximum likelihood variant.
        {.key = "MLE",
         .models = {kModelNonlinearSure},
         .field = &ModelVariableList.variant_word,
         .read = &SetOptionField},
        {.key = "KEE", .models = wald, .read = &KeepValues},
        {.key = "VAR", .models = wald, .read = &FunctionsSpan},
        {.key = "CRO", .models = partials, .field = &o.crosstab, .read = &SetOptionFieldAndShare},
        // ;Store on MINIMIZE: the estimates are kept.
        {.key = "STO",
         .models = minimize,
         .field = &ModelVariableList.group_word,
         .read = &SetOptionField},
    };
    t.reset = &ResetUserFunctionOptions;
    return t;
  }();
  return table;
}

}  // namespace tbk
