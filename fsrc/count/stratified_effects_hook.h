// The average partial effects of the negative binomial model with endogenous stratification,
// which the count family reports after its own fit and which the random-parameters and
// fixed-effects estimators of that model reach through CountEffectsHandovers.report_stratified
// (count_effects_hooks.h) with these inputs.
#pragma once

#include <vector>

namespace tbk {

struct StratifiedEffectsInputs {
  std::vector<double> b;            // b[1..n]: beta (nA), alpha, gamma (nB); n = nA + 1 + nB
  std::vector<double> V;            // n x n by rows, V[(i - 1) n + j]
  std::vector<int> meanList;        // meanList[1..nA]: the mean variables (1 is the constant)
  std::vector<int> dispersionList;  // dispersionList[1..nB]
  int N = 0;                        // observations
  std::vector<double> x;            // N rows of nA values
  std::vector<double> w;            // N rows of nB values
  std::vector<double> offset;       // N values added to the mean index (ln exposure), or empty
};

}  // namespace tbk
