// The option table of VOCONVERT, FEMLOGIT and GMXL (see discrete_commands_options.h).
#include "fsrc/discrete/discrete_commands_options.h"

#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {
namespace {

using R = DiscreteCommandsOptionsRecord;

}  // namespace

// Builds, on the first call, one table of key rows for the three commands and hands back the same
// table on later calls. Each row pairs a three-letter key with the models it applies to and the
// reader that handles it. Literal rows store into DiscreteCommandsOptionsRecord through the member
// pointer given to the reader template, while the table keys go to shared readers.
const ModelOptionTable& DiscreteCommandsOptionTable() {
  using enum OptionStage;
  // A function-local static is initialised once and lives until the program ends, so the returned
  // reference stays valid.
  static const ModelOptionTable table = [] {
    const std::vector<int> convert = {kModelVoco};
    const std::vector<int> femlogit = {kModelFixedEffectsMultinomialLogit};
    const std::vector<int> gmxl = {kModelGeneralizedMixedLogit};
    // DSP and TAS read alike for both commands; PDS needs a row per command because its reader
    // differs.
    const std::vector<int> periods = {kModelFixedEffectsMultinomialLogit,
                                      kModelGeneralizedMixedLogit};
    ModelOptionTable t;
    // Designated initialisers must follow ModelOptionRow's member order. A position row's value
    // counts the letters of the fully spelled key with its "=": NAMES= gives 6, CHOICES= gives 8.
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "NAM",
         .stage = kLiteral,
         .models = convert,
         .read = &SetRecordPosition<&R::names_position>,
         .value = 6},
        {.key = "CHO",
         .stage = kLiteral,
         .models = convert,
         .read = &SetRecordPosition<&R::choices_position>,
         .value = 8},
        // VOCONVERT's ;Clear is not the shared switch.
        {.key = "CLE",
         .stage = kLiteral,
         .models = convert,
         .read = &SetRecordField<&R::clear>,
         .shares_key = true},
        // FEMLOGIT;MDE (the centred form, 1) and ;CML (the conditional likelihood, 2).
        {.key = "MDE",
         .stage = kLiteral,
         .models = femlogit,
         .read = &SetRecordField<&R::femlogit_form>,
         .value = 1},
        {.key = "CML",
         .stage = kLiteral,
         .models = femlogit,
         .read = &SetRecordField<&R::femlogit_form>,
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
