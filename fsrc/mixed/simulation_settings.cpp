// Storage of the simulation records read by the numerical library (see the header).
#include "fsrc/mixed/simulation_settings.h"

namespace tbk {

SimulationDrawSettingsRecord SimulationDrawSettings;
FrontierVarianceComponentsRecord FrontierVarianceComponents;

}  // namespace tbk
