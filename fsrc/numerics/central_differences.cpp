// Central-difference derivatives (see central_differences.h).
#include "fsrc/numerics/central_differences.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tbk {

double ParameterDifferenceStep(double b) {
  return std::max(1e-4 * std::fabs(b), 1e-6);
}

bool CentralDifferenceJacobian(double* b, int n, int m,
                               const std::function<bool(const double*, double*)>& values,
                               double* jac) {
  std::vector<double> up(static_cast<std::size_t>(m)), down(static_cast<std::size_t>(m));
  for (int k = 1; k <= n; ++k) {
    const double saved = b[k];
    const double h = ParameterDifferenceStep(saved);
    b[k] = saved + h;
    const bool ok_up = values(b, up.data());
    b[k] = saved - h;
    const bool ok_down = ok_up && values(b, down.data());
    b[k] = saved;
    if (!ok_down) return false;
    for (int i = 0; i < m; ++i)
      jac[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(k) -
          1] = (up[static_cast<std::size_t>(i)] - down[static_cast<std::size_t>(i)]) / (2.0 * h);
  }
  return true;
}

}  // namespace tbk
