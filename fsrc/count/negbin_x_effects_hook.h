// The partial effects at the means of the two-part negative binomial NB-X, which the count
// family reports after its own fit and which the random-parameters form of NB-X reaches
// through CountEffectsHandovers.report_negbin_x (count_effects_hooks.h) with these inputs.
#pragma once

#include <vector>

namespace tbk {

struct NegbinXEffectsInputs {
  int dependent = 0;
  std::vector<int> countList, secondList;       // [1..K1] the count list, [1..K2] the second
  std::vector<double> countMeans, secondMeans;  // their means, [1..K1] and [1..K2]
  std::vector<double> b;                        // b[1..K1 + K2]: beta, then delta
  std::vector<double> V;                        // (K1 + K2)^2 by rows, V[(i - 1) n + j]
};

}  // namespace tbk
