/*
 * Defines two separate global records, one for set-up, one for estimates.
 */
#include "fsrc/estimation/records/misreporting_setup.h"

namespace tbk {

MisreportingSetupRecord MisreportingSetup;
MisreportingEstimatesRecord MisreportingEstimates;

}  // namespace tbk
