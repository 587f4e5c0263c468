// The state of a two-step (Murphy-Topel) covariance correction: a second-step model whose
// regressors include a variable generated from the held first-step equation (;2Step=NAME)
// sums, over its observations, the cross products of its scores with the derivatives of its
// log likelihood with respect to the first-step coefficients (C) and with the first step's
// own scores (R). Both sums are K2 rows (second-step parameters) by K1 columns (held
// coefficients), stored by rows. The model pre-scan switches the correction off at the start
// of every model command; the routines that fill and apply it, and the one record, are the
// estimation floor's (fsrc/estimation/results/first_step_scores.h).
#pragma once

#include <vector>

namespace tbk {

struct FirstStepScoreBuffersRecord {
  std::vector<double> cross_derivative_sums;  // C(j, i) at (j - 1) K1 + i - 1
  std::vector<double> score_cross_products;   // R, the same shape
  int rows = 0;                               // K2 of the sums
  int columns = 0;                            // K1 of the sums
  // Position (1-based) of the generated variable among the second step's regressors; 0: the
  // correction is off.
  int generated_regressor_position = 0;
  int generated_regressor_variable = 0;
  // 1 from the first accumulated observation until the correction is applied.
  int sums_pending = 0;
};

}  // namespace tbk
