// The linear-programming adapter over COIN-OR CLP (see linear_program.h).
#include "platform/numlib/linear_program.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include <ClpSimplex.hpp>

namespace tbk::numlib {

namespace {

// Limits of this size or larger, of either sign, mean no limit. They become plus or minus DBL_MAX,
// which CLP takes as infinite: 1e30 turns into DBL_MAX, while 500 passes unchanged.
constexpr double kInfiniteLimit = 1e30;

std::vector<double> Limits(const double* v, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double x = v[i];
    if (x >= kInfiniteLimit) x = DBL_MAX;
    if (x <= -kInfiniteLimit) x = -DBL_MAX;
    out[static_cast<std::size_t>(i)] = x;
  }
  return out;
}

}  // namespace

// The matrix comes by columns: the entries of column j are at start[j] up to start[j + 1] - 1, so
// start needs n + 1 elements. x must have room for n values and row_activity, unless null, for m.
// When the solver ends without an optimum, the outputs are left untouched.
LinearProgramStatus SolveSparseLinearProgram(int m, int n, const int* start, const int* index,
                                             const double* value, const double* row_lower,
                                             const double* row_upper, const double* col_lower,
                                             const double* col_upper, const double* cost,
                                             int iteration_limit, double* x, double& objective,
                                             double* row_activity) {
  ClpSimplex model;
  model.setLogLevel(0);
  const std::vector<double> rl = Limits(row_lower, m), ru = Limits(row_upper, m);
  const std::vector<double> cl = Limits(col_lower, n), cu = Limits(col_upper, n);
  // Copied because CoinBigIndex can be a wider type than int, depending on how CLP was built.
  std::vector<CoinBigIndex> starts(start, start + n + 1);
  model.loadProblem(n, m, starts.data(), index, value, cl.data(), cu.data(), cost, rl.data(),
                    ru.data());
  // Zero or a negative limit keeps CLP's own default.
  if (iteration_limit > 0) model.setMaximumIterations(iteration_limit);
  model.dual();
  // A dual run that ends without a verdict is tried once more by the primal method.
  if (model.status() != 0 && model.status() != 1 && model.status() != 2) model.primal(1);
  // After a retry this is the primal run's status, no longer the dual's.
  switch (model.status()) {
    case 0:
      break;
    case 1:
      return LinearProgramStatus::kInfeasible;
    case 2:
      return LinearProgramStatus::kUnbounded;
    case 3:
      return LinearProgramStatus::kIterationLimit;
    default:
      return LinearProgramStatus::kNumerical;
  }
  const double* solution = model.primalColumnSolution();
  for (int j = 0; j < n; ++j) x[j] = solution[j];
  objective = model.objectiveValue();
  if (row_activity != nullptr) {
    const double* activity = model.primalRowSolution();
    for (int i = 0; i < m; ++i) row_activity[i] = activity[i];
  }
  // By now x, objective and row_activity are already written, so here kNumerical comes with filled
  // outputs.
  if (!std::isfinite(objective)) return LinearProgramStatus::kNumerical;
  return LinearProgramStatus::kOptimal;
}

}  // namespace tbk::numlib
