// FRAC's option table (see fractional_options.h).
#include "fsrc/count/fractional_options.h"

#include "fsrc/core/verb_tables.h"

namespace tbk {

const ModelOptionTable& FractionalOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    // ;Pds= is the panel's group sizes, as on REGRESS.
    t.rows = {{.key = "PDS", .read = &ReadPanelPeriodsOption}};
    // FRAC leaves rows with a missing value out of the group means, the correlation, the
    // estimation and the partial effects itself.
    t.missing_values_models = {kModelFractionalResponse};
    return t;
  }();
  return table;
}

}  // namespace tbk
