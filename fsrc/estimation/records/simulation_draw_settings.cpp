// Storage of the simulation draw settings (see the header).
#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

SimulationDrawSettingsRecord SimulationDrawSettings;

}  // namespace tbk
