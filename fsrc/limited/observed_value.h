// What the limited family's sample loaders share: the value of a variable in the observation a
// sample walk stands on, and the weights scaled to sum to the observations' count.
#pragma once

#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"

namespace tbk {

// CurrentObservation's value of data variable `variable`.
inline double ObservedValue(int variable) {
  return CurrentObservation[At(variable)];
}

// The weights w of N observations, which sum to `sum`, scaled to sum to N (kept as they are
// when sum is not positive).
inline void ScaleWeightsToCount(std::vector<double>& w, int N, double sum) {
  const double scale = sum > 0.0 ? N / sum : 1.0;
  for (double& v : w) v *= scale;
}

}  // namespace tbk
