// The option table of VOCONVERT, FEMLOGIT and GMXL (see discrete_commands_options.h).
#include "fsrc/discrete/discrete_commands_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {
namespace {

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// VOCONVERT;Names=...: where the names start (form word 2).
OptionOutcome ConvertNames(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(2) = x.Pos(6);
  return OptionOutcome::kDone;
}

// VOCONVERT;Choices=...: where the choices start (form word 1).
OptionOutcome ConvertChoices(ModelOptionContext& x, const ModelOptionRow&) {
  S().form(1) = x.Pos(8);
  return OptionOutcome::kDone;
}

// VOCONVERT;Clear: form word 3.
OptionOutcome ConvertClear(ModelOptionContext&, const ModelOptionRow&) {
  S().form(3) = 1;
  return OptionOutcome::kDone;
}

// FEMLOGIT's form: form word 4 := row.value.
OptionOutcome FemlogitForm(ModelOptionContext&, const ModelOptionRow& row) {
  S().form(4) = row.value;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& DiscreteCommandsOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    const std::vector<int> convert = {kModelVoco};
    const std::vector<int> femlogit = {kModelFixedEffectsMultinomialLogit};
    const std::vector<int> gmxl = {kModelGeneralizedMixedLogit};
    const std::vector<int> periods = {kModelFixedEffectsMultinomialLogit,
                                      kModelGeneralizedMixedLogit};
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "NAM", .stage = kLiteral, .models = convert, .read = &ConvertNames},
        {.key = "CHO", .stage = kLiteral, .models = convert, .read = &ConvertChoices},
        // VOCONVERT's ;Clear is not the shared switch.
        {.key = "CLE",
         .stage = kLiteral,
         .models = convert,
         .read = &ConvertClear,
         .shares_key = true},
        // FEMLOGIT;MDE (the centred form, 1) and ;CML (the conditional likelihood, 2).
        {.key = "MDE", .stage = kLiteral, .models = femlogit, .read = &FemlogitForm, .value = 1},
        {.key = "CML",
         .stage = kLiteral,
         .models = femlogit,
         .read = &FemlogitForm,
         .value = 2,
         .shares_key = true},
        // Table keys.
        {.key = "PDS", .models = femlogit, .read = &ReadPanelPeriodsOption},
        {.key = "PDS", .models = gmxl, .read = &ReadPeriodsValueOption},
        {.key = "DSP", .models = periods, .read = &ReadPeriodsValueOption},
        {.key = "TAS", .models = periods, .read = &ReadPeriodsValueOption},
        {.key = "FIX", .models = gmxl, .read = &ReadFormSpanOption},
        {.key = "LAB", .models = gmxl, .read = &ReadFormSpanOption},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
