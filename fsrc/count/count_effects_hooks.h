// The count family's effects tables that the wrappers reach after their own fits of a count
// model: the average effects of the negative binomial with endogenous stratification (the
// random-parameters, latent-class and fixed-effects forms) and the NB-X effects at the means
// (the random-parameters form). Dispatch installs both slots together; an empty slot means
// those effects are not available.
#pragma once

#include "fsrc/count/negbin_x_effects_hook.h"
#include "fsrc/count/stratified_effects_hook.h"

namespace tbk {

struct CountEffectsHandoversRecord {
  void (*report_stratified)(const StratifiedEffectsInputs& in) = nullptr;
  void (*report_negbin_x)(const NegbinXEffectsInputs& in) = nullptr;
};
extern CountEffectsHandoversRecord CountEffectsHandovers;

}  // namespace tbk
