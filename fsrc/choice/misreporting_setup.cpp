// The misreporting model's kept estimates (see the header).
#include "fsrc/choice/misreporting_setup.h"

namespace tbk {

MisreportingEstimatesRecord MisreportingEstimates;

void ResetMisreportingEstimates() {
  MisreportingEstimates = MisreportingEstimatesRecord{};
}

}  // namespace tbk
