// Least absolute deviations as a linear program, shared by REGRESS;Alg=LAD and MATRIX's LADB:
//   min sum c_i (u_i + v_i)  subject to  x_i'b + u_i - v_i = y_i,  u, v >= 0,  b free,
// solved by the numerical library's simplex adapter.
#pragma once

namespace tbk {

// x: n rows of k regressors, by rows (row i at x[i*k]); y: n values; count: n observation
// weights (the times a bootstrap draw took each row), or null for one each. Rows with a
// count of 0 or less are left out. On success b (k values) and sum_abs = sum c_i |y_i - x_i'b|;
// false when the solver fails (nothing written).
bool SolveLeastAbsoluteDeviations(int n, int k, const double* x, const double* y,
                                  const double* count, double* b, double& sum_abs);

}  // namespace tbk
