// The panel estimators' capacity words (see panel_capacities.h).
#include "fsrc/linear/panel_capacities.h"

namespace tbk {

PanelRegressionCapacitiesRecord PanelRegressionCapacities;

}  // namespace tbk
