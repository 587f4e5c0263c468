// Central differences for the tests' derivative checks, taken by the engine's shared routine
// (fsrc/numerics/central_differences.h) with the step rule each check chooses: a fixed step, a
// step scaled by max(1, |b|), or the engine's own ParameterDifferenceStep. The routine moves
// each parameter by exactly its step both ways.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "fsrc/numerics/central_differences.h"

namespace tbk::testing {

// The step of the parameter at index k of value b.
using DifferenceStep = std::function<double(std::size_t k, double b)>;

inline DifferenceStep FixedStep(double h) {
  return [h](std::size_t, double) { return h; };
}

// s max(1, |b|).
inline DifferenceStep ScaledStep(double s) {
  return [s](std::size_t, double b) { return s * std::max(1.0, std::fabs(b)); };
}

// The engine's own rule, max(1e-4 |b|, 1e-6).
inline DifferenceStep EngineStep() {
  return [](std::size_t, double b) { return ParameterDifferenceStep(b); };
}

// The m values of f differenced in the parameters b[first..b.size()-1] (the entries before
// first are carried as they are): parameter k is moved to b[k] + h and b[k] - h with
// h = step(k, b[k]), and jac[i][k - first] receives (f_i(+) - f_i(-)) / (2 h). f writes its m
// values into out and returns false for a point it refuses; the result is then empty.
//
// The shared routine steps a parameter u at 0 by 1e-6; here b = b0 + u h / 1e-6, so b[k]
// moves by h (to rounding) and the quotient is scaled back to b.
inline std::vector<std::vector<double>> DifferenceJacobian(
    const std::function<bool(const std::vector<double>& b, double* out)>& f,
    const std::vector<double>& b, std::size_t first, int m, const DifferenceStep& step) {
  const int n = static_cast<int>(b.size() - first);
  std::vector<double> scale(b.size(), 0.0);
  for (std::size_t k = first; k < b.size(); ++k) scale[k] = step(k, b[k]) / 1e-6;
  std::vector<double> u(static_cast<std::size_t>(n) + 1, 0.0), point(b);
  const auto values = [&](const double* v, double* out) {
    for (int k = 1; k <= n; ++k) {
      const std::size_t j = first + static_cast<std::size_t>(k) - 1;
      point[j] = v[k] == 0.0 ? b[j] : b[j] + v[k] * scale[j];
    }
    return f(point, out);
  };
  std::vector<double> jac(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
  if (!CentralDifferenceJacobian(u.data(), n, m, values, jac.data())) return {};
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(m),
                                        std::vector<double>(static_cast<std::size_t>(n)));
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < n; ++k)
      rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          jac[static_cast<std::size_t>(i * n + k)] / scale[first + static_cast<std::size_t>(k)];
  return rows;
}

// The gradient of one value: the single row of DifferenceJacobian.
inline std::vector<double> DifferenceGradient(
    const std::function<double(const std::vector<double>& b)>& f, const std::vector<double>& b,
    std::size_t first, const DifferenceStep& step) {
  const auto rows = DifferenceJacobian(
      [&f](const std::vector<double>& p, double* out) {
        out[0] = f(p);
        return true;
      },
      b, first, 1, step);
  return rows.empty() ? std::vector<double>() : rows[0];
}

// A criterion's value and gradient differenced in b[1..n] (n = b.size() - 1): f(at, F, g)
// fills F and g[1..n] and returns false for a point it refuses. Row 0 of the result holds the
// differences of F, row i those of g[i]; column k - 1 is parameter k.
inline std::vector<std::vector<double>> DifferenceValueAndGradient(
    const std::function<bool(const std::vector<double>& at, double& F, std::vector<double>& g)>& f,
    const std::vector<double>& b, const DifferenceStep& step) {
  const int n = static_cast<int>(b.size()) - 1;
  return DifferenceJacobian(
      [&f, n](const std::vector<double>& at, double* out) {
        std::vector<double> g(at.size(), 0.0);
        if (!f(at, out[0], g)) return false;
        for (int i = 1; i <= n; ++i) out[i] = g[static_cast<std::size_t>(i)];
        return true;
      },
      b, 1, n + 1, step);
}

// The central difference of a function of one number at x with step h.
inline double DifferenceQuotient(const std::function<double(double)>& f, double x, double h) {
  const std::vector<double> g = DifferenceGradient(
      [&f](const std::vector<double>& p) { return f(p[0]); }, {x}, 0, FixedStep(h));
  return g.empty() ? std::nan("") : g[0];
}

}  // namespace tbk::testing
