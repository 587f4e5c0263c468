// The category thresholds of the bivariate ordered probit, shared with the bivariate normal
// rectangle probability of the numerical library. This is the part of the binary and
// ordered choice subsystem's records that the numerical library reads; the subsystem's own
// code sets it before each call of BivariateRectangleProbability.
#pragma once

namespace tbk {

struct BivariateOrderedThresholdsRecord {
  double upper1 = 0.0;  // upper threshold of the first equation's observed category
  double lower1 = 0.0;  // its lower threshold (not used for category 0)
  double upper2 = 0.0;  // upper threshold of the second equation's category
  double lower2 = 0.0;  // its lower threshold
};

extern BivariateOrderedThresholdsRecord BivariateOrderedThresholds;

}  // namespace tbk
