// The linear-programming adapter: a simplex solver (COIN-OR CLP) behind one call, so that the
// engine never sees the solver's own types. The least absolute deviations estimators (REGRESS
// and MATRIX) and the linear programs of MINIMIZE/MAXIMIZE all solve through it.
#pragma once

namespace tbk::numlib {

// How a solve ended.
enum class LinearProgramStatus : int {
  kOptimal = 0,
  kInfeasible = 1,      // no point satisfies the rows and bounds
  kUnbounded = 2,       // the objective decreases without limit
  kIterationLimit = 3,  // stopped at the iteration limit
  kNumerical = 4,       // the solver gave up (numerical trouble)
};

// minimise cost'x subject to row_lower <= A x <= row_upper and col_lower <= x <= col_upper.
// A is m x n in compressed columns (0-based): column j holds the entries
// value[start[j] .. start[j+1]-1] in the rows index[...]; start has n + 1 entries. Infinite
// limits are passed as +-infinity (any magnitude of 1e30 or more counts as infinite). On
// kOptimal: x (n values), objective, and, when row_activity is not null, A x (m values).
// iteration_limit <= 0 leaves the solver's own limit.
LinearProgramStatus SolveSparseLinearProgram(int m, int n, const int* start, const int* index,
                                             const double* value, const double* row_lower,
                                             const double* row_upper, const double* col_lower,
                                             const double* col_upper, const double* cost,
                                             int iteration_limit, double* x, double& objective,
                                             double* row_activity);

}  // namespace tbk::numlib
