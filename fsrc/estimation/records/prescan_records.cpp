// Definitions and the per-command reset of the records the model pre-scan writes for other
// estimator families (see prescan_records.h).
#include "fsrc/estimation/records/prescan_records.h"

#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

int NonlinearModelType = 0;
PreviousResultNamesRecord PreviousResultNames;

void ResetPrescanRecords() {
  SimulationDrawSettings.drawType = 0;
}

}  // namespace tbk
