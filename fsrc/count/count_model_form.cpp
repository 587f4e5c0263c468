// The loading of each observation's limit (see the
// header).
#include "fsrc/count/count_model_form.h"

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_limits.h"

namespace tbk {

// The current settings seed the working limit, so without censoring or truncation they are written
// back unchanged and kNoCountLimit survives. The configured limitValue is never altered:
// truncation from above at 5 stores 4 in ObservationLimit for each observation, without
// accumulating.
void LoadObservationLimit(CountCriterionSettingsRecord& c) {
  CountLimitKeys k;
  k.truncated = c.truncationSwitch;
  k.censored = c.censoringSwitch;
  k.value = c.limitValue;
  k.variable = c.limitVariable;
  k.given = c.limitGiven;
  k.indicatorVariable = c.censoringIndicatorVariable;
  CountObservationLimit o{c.ObservationLimit, c.integerLimit, c.limitDirection,
                          c.censoringIndicator};
  // The row is read only for an index above 1; otherwise the fixed limitValue applies and this
  // zero goes unused.
  const double limit_value = k.variable > 1 ? CurrentObservation[At(k.variable)] : 0.0;
  const double indicator =
      k.indicatorVariable > 1 ? CurrentObservation[At(k.indicatorVariable)] : 0.0;
  LoadCountObservationLimit(k, limit_value, indicator, o);
  c.ObservationLimit = o.limit;
  c.integerLimit = o.integer;
  c.limitDirection = o.direction;
  c.censoringIndicator = o.indicator;
}

}  // namespace tbk
