// SWITCHING's option table (see switching_options.h).
#include "fsrc/limited/switching_options.h"

#include "fsrc/estimation/keys/model_switches.h"

namespace tbk {
namespace {

// ;Cor: form word 4, then the shared correlation request.
OptionOutcome Correlation(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) = 1;
  return OptionOutcome::kShared;
}

}  // namespace

const ModelOptionTable& SwitchingOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = {
        // The iteration keys: an unreadable value means 50 iterations.
        {.key = "MAX", .read = &ReadIterationsOrDefaultOption},
        {.key = "MXI", .read = &ReadIterationsOrDefaultOption},
        {.key = "ITE", .read = &ReadIterationsOrDefaultOption},
        {.key = "GAM", .read = &ReadIterationsOrDefaultOption},
        {.key = "TAU", .read = &ReadIterationsOrDefaultOption},
        {.key = "COR", .read = &Correlation},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
