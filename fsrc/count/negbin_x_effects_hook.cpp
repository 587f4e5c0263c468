/*
 * Defines the single NegbinXEffectsHandovers object, which has static storage duration.
 */
#include "fsrc/count/negbin_x_effects_hook.h"

namespace tbk {

NegbinXEffectsHandoversRecord NegbinXEffectsHandovers;

}  // namespace tbk
