#include "fsrc/estimation/disturbance_density_hooks.h"

namespace tbk {

DisturbanceDensityRoutinesRecord DisturbanceDensityRoutines;

}  // namespace tbk
