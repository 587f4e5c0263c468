// FRAC's option table (see fractional_options.h).
#include "fsrc/count/fractional_options.h"

namespace tbk {

const ModelOptionTable& FractionalOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    // ;Pds= is the panel's group sizes, as on REGRESS.
    t.rows = {{.key = "PDS", .read = &ReadPanelPeriodsOption}};
    return t;
  }();
  return table;
}

}  // namespace tbk
