// The fixed-effects estimator for nonlinear panel models. In this version only its panel scan
// (the hand-off mode word at 99): the groups of the panel with the checks of their sizes and
// of the dependent variable for the type in NonlinearModelType, which the random-parameters
// driver asks for before it lays out its individuals.
#pragma once

namespace tbk {

// No arguments: NonlinearModelType, FixedEffectsModeWord and the model command's records.
// In scan-only mode the word is cleared when the data pass the checks and left at 99 after a
// reported failure; the groups found are left in FixedEffectsPanelScan. The estimation
// itself answers error 890.
void EstimateFixedEffectsModel();

}  // namespace tbk
