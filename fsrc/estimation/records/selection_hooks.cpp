// The selection models' hand-over slots (see selection_hooks.h).
#include "fsrc/estimation/records/selection_hooks.h"

namespace tbk {

SelectionModelHandoversRecord SelectionModelHandovers;

}  // namespace tbk
