// The "Constructed Groups" table of a GROUPS( ) definition (see groupset.h).
#include "fsrc/transform/groupset.h"

namespace tbk {

void ReportConstructedGroups() {}

}  // namespace tbk
