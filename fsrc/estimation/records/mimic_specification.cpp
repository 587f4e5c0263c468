/*
 * Defines two global records, one for the specification, one for hand-overs.
 */
#include "fsrc/estimation/records/mimic_specification.h"

namespace tbk {

MimicSpecificationRecord MimicSpecification;
MimicHandoversRecord MimicHandovers;

}  // namespace tbk
