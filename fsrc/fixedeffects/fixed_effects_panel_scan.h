// The fixed-effects estimator for nonlinear panel models and its panel scan alone: the
// groups of the panel with the checks of their sizes and of the dependent variable for the
// type in NonlinearModelType, which the random-parameters driver asks for before it lays out
// its individuals.
#pragma once

#include "fsrc/estimation/records/random_parameters_hooks.h"

namespace tbk {

// No arguments: NonlinearModelType and the model command's records; the model is estimated
// (fixed_effects_model.h).
void EstimateFixedEffectsModel();

// The panel scan alone: true, with the groups found in found, when the data pass the checks;
// false after a reported failure.
bool ScanFixedEffectsPanel(FixedEffectsPanelScanRecord& found);

}  // namespace tbk
