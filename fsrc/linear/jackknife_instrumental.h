// Jackknife instrumental-variable estimation for 2SLS;...;JIV$ (JIVE) and ;IJI$ (the improved
// JIVE, which first takes the exogenous regressors -- those that are also instruments -- out
// of every other variable). Each observation's first-stage fit comes from the instruments'
// regression without that observation, by the Sherman-Morrison identity:
//   x^(-i) = (x^_i - h_i x_i) / (1 - h_i),  h_i = w_i z_i'(Z'WZ)^-1 z_i,
// so the estimator costs one pass of O(m^2 + K m) per observation. Then
//   b = (X^'WX)^-1 X^'Wy,  V = (X^'WX)^-1 [sum w_i e_i^2 x^_i x^_i'] (X^'WX)^-1'.
// Arrays are 1-based (p[1] the first element), as in the rest of the family.
#pragma once

#include <vector>

#include "fsrc/linear/instrumental_variables.h"

namespace tbk {

// y on reg(1..K) with instruments inst(1..m), weights X(wv) * scale, over the current sample.
// improved: the second pass of ;IJI replaces the coefficients of the endogenous regressors
// and their block of V. b (K) and V (K x K by rows), 1-based. kFailed: a singular moment
// matrix or an observation whose leverage is one; kNotIdentified: m < K.
InstrumentalOutcome EstimateJackknifeInstrumental(int y, const int* reg, int K, const int* inst,
                                                  int m, int wv, double scale, bool improved,
                                                  std::vector<double>& b, std::vector<double>& V);

}  // namespace tbk
