// What the limited family's sample loaders share: the value of a variable in the observation a
// sample walk stands on, whether any of a list's values is missing there, and the weights
// scaled to sum to the observations' count.
#pragma once

#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"

namespace tbk {

// CurrentObservation's value of data variable `variable`.
inline double ObservedValue(int variable) {
  return CurrentObservation[At(variable)];
}

// Whether that observation misses the value of any variable of `list`.
inline bool AnyValueMissing(const std::vector<int>& list) {
  for (int v : list)
    if (IsMissingValue(ObservedValue(v))) return true;
  return false;
}

// The weights w of N observations, which sum to `sum`, scaled to sum to N (kept as they are
// when sum is not positive).
inline void ScaleWeightsToCount(std::vector<double>& w, int N, double sum) {
  const double scale = sum > 0.0 ? N / sum : 1.0;
  for (double& v : w) v *= scale;
}

}  // namespace tbk
