#include "fsrc/estimation/records/misreporting_setup.h"

namespace tbk {

MisreportingSetupRecord MisreportingSetup;

}  // namespace tbk
