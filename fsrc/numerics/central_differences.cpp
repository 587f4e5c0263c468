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

namespace {

// The loop both forms share: b[1..n] moved by step(b(k)) both ways, b restored.
bool DifferenceLoop(double* b, int n, int m,
                    const std::function<bool(const double*, double*)>& values,
                    const std::function<double(double)>& step, double* jac) {
  std::vector<double> up(static_cast<std::size_t>(m)), down(static_cast<std::size_t>(m));
  for (int k = 1; k <= n; ++k) {
    const double saved = b[k];
    const double h = step(saved);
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

}  // namespace

bool CentralDifferenceJacobian(double* b, int n, int m,
                               const std::function<bool(const double*, double*)>& values,
                               double* jac) {
  return DifferenceLoop(b, n, m, values, &ParameterDifferenceStep, jac);
}

bool ComputeCentralDifferenceGradient(const DifferencedFunction& f, std::span<const double> b,
                                      double relative_step, std::span<double> gradient) {
  const std::size_t size = b.size();
  const int n = static_cast<int>(std::min(size, gradient.size()));
  std::vector<double> point(size + 1, 0.0);  // point[1..size]
  std::copy(b.begin(), b.end(), point.begin() + 1);
  const auto values = [&](const double* p, double* out) {
    return f(std::span<const double>(p + 1, size), out[0]);
  };
  const auto step = [relative_step](double v) {
    return relative_step * (v != 0.0 ? std::fabs(v) : 1.0);
  };
  return DifferenceLoop(point.data(), n, 1, values, step, gradient.data());
}

}  // namespace tbk
