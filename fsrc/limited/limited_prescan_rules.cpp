// The pre-scan's rules of SWITCHING, NESTED TOBIT, BIVARIATE TOBIT and MIMIC (see
// limited_prescan_rules.h).
#include "fsrc/limited/limited_prescan_rules.h"

#include "fsrc/core/verb_tables.h"

namespace tbk {

const ModelOptionTable& LimitedPrescanRules() {
  static const ModelOptionTable rules = [] {
    ModelOptionTable t;
    // The two-equation models need their instruments (error 98); MIMIC needs no ;Rhs=.
    t.instrument_models = {kModelSwitchingRegression, kModelNestedTobit, kModelBivariateTobit};
    t.no_rhs_models = {kModelMimic};
    return t;
  }();
  return rules;
}

}  // namespace tbk
