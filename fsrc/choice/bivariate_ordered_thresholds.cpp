// Storage of the bivariate ordered probit's category thresholds (see the header).
#include "fsrc/choice/bivariate_ordered_thresholds.h"

namespace tbk {

BivariateOrderedThresholdsRecord BivariateOrderedThresholds;

}  // namespace tbk
