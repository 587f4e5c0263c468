/*
 * Defines the single StratifiedEffectsHandovers record that the whole program shares.
 */
#include "fsrc/estimation/records/stratified_effects_hook.h"

namespace tbk {

StratifiedEffectsHandoversRecord StratifiedEffectsHandovers;

}  // namespace tbk
