/*
 * Defines the program's one shared hand-over record, its slots empty at start.
 */
#include "fsrc/limited/limited_hooks.h"

namespace tbk {

LimitedModelHandoversRecord LimitedModelHandovers;

}  // namespace tbk
