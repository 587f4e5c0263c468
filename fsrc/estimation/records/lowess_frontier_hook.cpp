// The LOWESS frontier's hand-over slot (see lowess_frontier_hook.h).
#include "fsrc/estimation/records/lowess_frontier_hook.h"

namespace tbk {

LowessFrontierHandoversRecord LowessFrontierHandovers;

}  // namespace tbk
