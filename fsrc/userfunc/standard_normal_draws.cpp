// The shared table of standard normal draws (see standard_normal_draws.h).
#include "fsrc/userfunc/standard_normal_draws.h"

namespace tbk {

Table<double, kStandardNormalDraws> StandardNormalDrawTable;

}  // namespace tbk
