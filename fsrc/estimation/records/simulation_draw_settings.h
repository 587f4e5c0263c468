// The settings of the simulation draw table (draw type, draws built, dimensions,
// individuals). Written by the random-parameters set-up (fsrc/mixed) and by the model
// pre-scan, which resets the draw type and sets Halton draws for simulated models; the
// builders of fsrc/numerics/halton.h take the record as an argument.
#pragma once

#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

extern SimulationDrawSettingsRecord SimulationDrawSettings;

}  // namespace tbk
