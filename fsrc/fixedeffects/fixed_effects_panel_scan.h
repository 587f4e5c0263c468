// The fixed-effects estimator for nonlinear panel models and its panel scan alone: the
// groups of the panel with the checks of their sizes and of the dependent variable for the
// type in NonlinearModelType, which the random-parameters driver asks for before it lays out
// its individuals.
#pragma once

#include "fsrc/estimation/records/random_parameters_hooks.h"

namespace tbk {

// NonlinearModelType and the model command's records (command: its own); the model is estimated
// (fixed_effects_model.h).
void EstimateFixedEffectsModel(const ModelCommandRecord& command);

// The panel scan alone: true, with the groups found in found, when the data pass the checks;
// false after a reported failure.
bool ScanFixedEffectsPanel(FixedEffectsPanelScanRecord& found);

// The group sizes the estimator and the scan both check, each failure reported: a fixed size
// T > 0 must divide the sample's N and stay within the largest group (678); a size read from
// the counter variable must be positive (816) and within the largest group (678), `row` the
// row that starts the group and `groups` the groups before it.
bool FixedGroupSizeFits(int N, int T);
bool CountedGroupSizeFits(int size, int row, int groups);

}  // namespace tbk
