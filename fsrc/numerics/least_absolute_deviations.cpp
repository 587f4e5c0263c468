/*
 * Builds the linear program of a least absolute deviations fit in compressed column form and
 * solves it in one call. The k coefficient columns come first, then two residual columns for each
 * row kept. The caller's outputs are written only after the solver reports an optimum.
 */
#include "fsrc/numerics/least_absolute_deviations.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/numlib/linear_program.h"

namespace tbk {

bool SolveLeastAbsoluteDeviations(int n, int k, const double* x, const double* y,
                                  const double* count, double* b, double& sum_abs) {
  std::vector<int> rows;
  for (int i = 0; i < n; ++i)
    if (count == nullptr || count[i] > 0.0) rows.push_back(i);
  const int m = static_cast<int>(rows.size());
  // With k = 2 and 3 rows kept there are 8 columns, and row r owns columns k + 2r and k + 2r + 1.
  const int columns = k + 2 * m;
  std::vector<int> start(static_cast<std::size_t>(columns + 1), 0), index;
  std::vector<double> value, cost(static_cast<std::size_t>(columns), 0.0);
  std::vector<double> lower(static_cast<std::size_t>(columns), 0.0);
  std::vector<double> upper(static_cast<std::size_t>(columns), HUGE_VAL);
  index.reserve(static_cast<std::size_t>(m) * static_cast<std::size_t>(k + 2));
  value.reserve(index.capacity());
  for (int j = 0; j < k; ++j) {
    for (int r = 0; r < m; ++r) {
      const double a = x[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)]) *
                             static_cast<std::size_t>(k) +
                         static_cast<std::size_t>(j)];
      if (a == 0.0) continue;
      index.push_back(r);
      value.push_back(a);
    }
    // Each start entry closes the column before it, so columns must be filled in order; a
    // regressor that is 0 throughout gives an empty column.
    start[static_cast<std::size_t>(j + 1)] = static_cast<int>(index.size());
    lower[static_cast<std::size_t>(j)] = -HUGE_VAL;
  }
  for (int r = 0; r < m; ++r) {
    const int i = rows[static_cast<std::size_t>(r)];
    for (int side = 0; side < 2; ++side) {
      const int j = k + 2 * r + side;
      index.push_back(r);
      value.push_back(side == 0 ? 1.0 : -1.0);
      start[static_cast<std::size_t>(j + 1)] = static_cast<int>(index.size());
      // Both residual parts cost the same positive weight, so an optimum never gains from having
      // both above 0, and their sum is the absolute residual.
      cost[static_cast<std::size_t>(j)] = count == nullptr ? 1.0 : count[i];
    }
  }
  std::vector<double> rhs(static_cast<std::size_t>(m));
  for (int r = 0; r < m; ++r)
    rhs[static_cast<std::size_t>(r)] = y[rows[static_cast<std::size_t>(r)]];
  std::vector<double> solution(static_cast<std::size_t>(columns), 0.0);
  double objective = 0.0;
  const numlib::LinearProgramStatus status = numlib::SolveSparseLinearProgram(
      m, columns, start.data(), index.data(), value.data(), rhs.data(), rhs.data(), lower.data(),
      upper.data(), cost.data(), 0, solution.data(), objective, nullptr);
  if (status != numlib::LinearProgramStatus::kOptimal) return false;
  for (int j = 0; j < k; ++j) b[j] = solution[static_cast<std::size_t>(j)];
  sum_abs = objective;
  return true;
}

}  // namespace tbk
