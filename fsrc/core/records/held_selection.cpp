// The held selection equation (see held_selection.h).
#include "fsrc/core/records/held_selection.h"

namespace tbk {

HeldSelectionEquationRecord HeldSelectionEquation;
HeldHeaderCopyRecord HeldHeaderCopy;

}  // namespace tbk
