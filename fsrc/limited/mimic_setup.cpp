/*
 * Provides the one definition of MimicHandovers, a record with program-wide lifetime.
 */
#include "fsrc/limited/mimic_setup.h"

namespace tbk {

MimicHandoversRecord MimicHandovers;

}  // namespace tbk
