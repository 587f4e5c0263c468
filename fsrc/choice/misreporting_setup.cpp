// The misreporting model's set-up and kept estimates (see the header).
#include "fsrc/choice/misreporting_setup.h"

namespace tbk {

MisreportingSetupRecord MisreportingSetup;
MisreportingEstimatesRecord MisreportingEstimates;

void ResetMisreportingEstimates() {
  MisreportingEstimates = MisreportingEstimatesRecord{};
}

}  // namespace tbk
