// The discrete choice models' option table (see discrete_options.h).
#include "fsrc/discrete/discrete_options.h"

#include <vector>

#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

DiscreteOptionsRecord DiscreteOptions;

void ResetDiscreteOptions() {
  DiscreteOptions = DiscreteOptionsRecord{};
}

namespace {

// ;Gamma=value and ;Tau=value: the starting value of the form's parameter, held fixed when
// given in brackets (;Gamma=[value], ;Tau[value]).
OptionOutcome FormParameterStart(ModelOptionContext& x, const ModelOptionRow&) {
  const bool gamma = x.slot == 131;
  int offset = gamma ? 6 : 4;
  if (x.At(offset) == '[') ++offset;
  double value = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(offset), value, n)) return x.Fail(81 + x.slot);
  const int sign = x.At(offset - 1) == '[' ? -1 : 1;
  ChoiceModelSwitchesRecord& c = ChoiceModelSwitches;
  (gamma ? c.gamma_start : c.tau_start) = value;
  (gamma ? c.gamma_sign : c.tau_sign) = sign;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& DiscreteOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    DiscreteOptionsRecord& o = DiscreteOptions;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "CHE", .stage = kLiteral, .field = &o.check, .read = &SetOptionField},
        {.key = "MCS", .stage = kLiteral, .field = &o.mcs, .read = &SetOptionField},
        {.key = "FUL", .stage = kLiteral, .field = &o.full, .read = &SetOptionField},
        {.key = "PRL", .stage = kLiteral, .field = &o.prl, .read = &SetOptionField},
        {.key = "SCV", .stage = kLiteral, .field = &o.scv, .read = &SetOptionField},
        {.key = "CEN",
         .stage = kLiteral,
         .models = {kModelVoskar},
         .field = &o.centring,
         .read = &SetOptionField},
        // ;Bootstrap: no bootstrap replications of the choice models.
        {.key = "BOO",
         .stage = kLiteral,
         .field = &ModelCommandSwitches.Word(kBootstrapWord),
         .read = &SetOptionField,
         .value = 0},
        // Table keys.
        {.key = "HET", .field = &ChoiceModelSwitches.hev, .read = &SetOptionField},
        {.key = "GAM", .read = &FormParameterStart},
        {.key = "TAU", .read = &FormParameterStart},
        {.key = "SHO", .field = &o.show, .read = &SetOptionField},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
    };
    t.reset = &ResetDiscreteOptions;
    return t;
  }();
  return table;
}

}  // namespace tbk
