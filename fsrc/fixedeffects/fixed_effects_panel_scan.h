// The fixed-effects estimator for nonlinear panel models and its panel scan alone
// (the hand-off mode word at 99): the groups of the panel with the checks of their sizes and
// of the dependent variable for the type in NonlinearModelType, which the random-parameters
// driver asks for before it lays out its individuals.
#pragma once

namespace tbk {

// No arguments: NonlinearModelType, FixedEffectsModeWord and the model command's records.
// In scan-only mode the word is cleared when the data pass the checks and left at 99 after a
// reported failure; the groups found are left in FixedEffectsPanelScan. The estimation
// Outside that mode the model is estimated (fixed_effects_model.h).
void EstimateFixedEffectsModel();

}  // namespace tbk
