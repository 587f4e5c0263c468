#include "fsrc/limited/mimic_setup.h"

namespace tbk {

MimicSpecificationRecord MimicSpecification;
MimicHandoversRecord MimicHandovers;

}  // namespace tbk
