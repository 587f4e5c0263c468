// The linear models' fitted functions (see linear_fitted.h).
#include "fsrc/linear/linear_fitted.h"

#include "fsrc/estimation/effects/partials_setup.h"

namespace tbk {

int LinearIndexFittedValue(const PartialsModelSetupRecord&, const double*, double xb, double& v) {
  v = xb;
  return 0;
}

int FixedEffectsFittedValue(const PartialsModelSetupRecord& s, const double*, double xb,
                            double& v) {
  v = xb + s.theta1;
  return 0;
}

}  // namespace tbk
