/*
 * Defines the one global hand-over record declared by the included header.
 */
#include "fsrc/estimation/records/negbin_x_effects_hook.h"

namespace tbk {

NegbinXEffectsHandoversRecord NegbinXEffectsHandovers;

}  // namespace tbk
