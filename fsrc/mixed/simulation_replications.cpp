// The simulation replication count and HALTON words (see simulation_replications.h).
#include "fsrc/mixed/simulation_replications.h"

#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

int SimulationReplicationCount = 100;
HaltonSettingsRecord HaltonSettings;

void ResetSimulationReplications() {
  SimulationReplicationCount = 100;
  HaltonSettings = HaltonSettingsRecord{};
}

}  // namespace tbk
