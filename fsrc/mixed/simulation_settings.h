// The simulation records of the random-parameters and latent-class subsystem that the
// numerical library reads and writes: the settings of the simulation draw table, and the
// variance components of the four-component panel stochastic frontier. The subsystem's set-up
// fills them; this header holds only the words other subsystems use.
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

struct SimulationDrawSettingsRecord {
  // 0 Mersenne twister, 1 Halton, 2 shuffled uniform, 3 modified Latin hypercube.
  int drawType = 0;
  // Draws per dimension for which the draw table was built; 0 while none is built.
  int builtDraws = 0;
  int dimensions = 0;   // K
  int individuals = 0;  // N
};

extern SimulationDrawSettingsRecord SimulationDrawSettings;

// Most periods of the per-period transient standard deviations.
inline constexpr int kMaxFrontierPeriods = 100;

// sd[1] persistent inefficiency, sd[2] random effect, sd[3] transient inefficiency,
// sd[4] noise, then sd[4 + s] the transient standard deviation of period s (used when the
// period count is passed negative).
struct FrontierVarianceComponentsRecord {
  Table<double, 4 + kMaxFrontierPeriods> sd;
};

extern FrontierVarianceComponentsRecord FrontierVarianceComponents;

}  // namespace tbk
