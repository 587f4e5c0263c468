/*
 * Defines the one hook table all callers share.
 */
#include "fsrc/count/count_effects_hooks.h"

namespace tbk {

// Constant-initialized to null slots, before any dynamic initializer runs.
CountEffectsHandoversRecord CountEffectsHandovers;

}  // namespace tbk
