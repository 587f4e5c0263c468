/*
 * Defines the one shared hand-over record, whose slot starts empty.
 */
#include "fsrc/limited/frontier_hooks.h"

namespace tbk {

FrontierHandoversRecord FrontierHandovers;

}  // namespace tbk
