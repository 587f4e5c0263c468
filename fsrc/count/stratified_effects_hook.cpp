/*
 * Defines the one namespace-level StratifiedEffectsHandovers record, which starts out
 * default-initialized.
 */
#include "fsrc/count/stratified_effects_hook.h"

namespace tbk {

StratifiedEffectsHandoversRecord StratifiedEffectsHandovers;

}  // namespace tbk
