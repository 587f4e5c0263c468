/*
 * Defines the single program-wide instance of the frontier hand-over record.
 */
#include "fsrc/estimation/records/frontier_hooks.h"

namespace tbk {

FrontierHandoversRecord FrontierHandovers;

}  // namespace tbk
