// Storage of the count-model settings and the loading of each observation's limit (see the
// header).
#include "fsrc/count/count_model_form.h"

#include <cmath>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"

namespace tbk {

CountCriterionSettingsRecord CountCriterionSettings;

void LoadObservationLimit() {
  CountCriterionSettingsRecord& c = CountCriterionSettings;
  if (c.truncationSwitch == 0 && c.censoringSwitch == 0) return;
  c.ObservationLimit = c.limitVariable > 1 ? CurrentObservation[At(c.limitVariable)] : c.limitValue;
  if (c.censoringSwitch != 0)
    c.integerLimit = c.limitGiven != 0 ? static_cast<int>(c.ObservationLimit) : 1;
  if (c.truncationSwitch != 0 && c.limitDirection == 1) c.ObservationLimit -= 1.0;
  if (c.censoringIndicatorVariable > 1) {
    const int indicator = static_cast<int>(CurrentObservation[At(c.censoringIndicatorVariable)]);
    c.censoringIndicator = indicator;
    if (indicator == -1) {
      c.limitDirection = 0;
    } else if (indicator == 1) {
      c.limitDirection = 1;
    } else {
      c.limitDirection = 1;
      c.ObservationLimit += 1.0;
    }
  }
}

}  // namespace tbk
