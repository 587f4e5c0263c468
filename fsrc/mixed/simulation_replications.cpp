// The HALTON words (see simulation_replications.h).
#include "fsrc/mixed/simulation_replications.h"

#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

HaltonSettingsRecord HaltonSettings;

void ResetSimulationReplications() {
  HaltonSettings = HaltonSettingsRecord{};
}

}  // namespace tbk
