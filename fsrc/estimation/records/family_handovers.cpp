// The hand-over table (see family_handovers.h).
#include "fsrc/estimation/records/family_handovers.h"

namespace tbk {

FamilyHandoversRecord FamilyHandovers;

}  // namespace tbk
