// The damped least-squares step inside a trust region (see trust_region_step.h). The damping
// is found as in Moré's implementation of the Levenberg-Marquardt method: Newton steps on
// |D p(lambda)| - radius, kept between a lower and an upper bound, accepting a length within
// a tenth of the radius; the system is solved by a Cholesky factor of H + lambda D^2.
#include "fsrc/numerics/trust_region_step.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "fsrc/numerics/index.h"

namespace tbk {
namespace {

// Lower Cholesky factor L (row-major n x n, 0-based) of H + lambda D^2; false when a pivot is
// not positive.
bool Factor(int n, const double* H, const double* D, double lambda, Vec& L) {
  L.assign(Z(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      const int p = (i + 1) * i / 2 + j + 1;
      L[Z(i * n + j)] = H[p] + (i == j ? lambda * D[i + 1] * D[i + 1] : 0.0);
    }
  for (int j = 0; j < n; ++j) {
    double d = L[Z(j * n + j)];
    for (int k = 0; k < j; ++k) d -= L[Z(j * n + k)] * L[Z(j * n + k)];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    d = std::sqrt(d);
    L[Z(j * n + j)] = d;
    for (int i = j + 1; i < n; ++i) {
      double v = L[Z(i * n + j)];
      for (int k = 0; k < j; ++k) v -= L[Z(i * n + k)] * L[Z(j * n + k)];
      L[Z(i * n + j)] = v / d;
    }
  }
  return true;
}

// Solves L y = r in place (forward).
void Forward(int n, const Vec& L, Vec& r) {
  for (int i = 0; i < n; ++i) {
    double v = r[Z(i)];
    for (int k = 0; k < i; ++k) v -= L[Z(i * n + k)] * r[Z(k)];
    r[Z(i)] = v / L[Z(i * n + i)];
  }
}

// Solves L' x = r in place (backward).
void Backward(int n, const Vec& L, Vec& r) {
  for (int i = n - 1; i >= 0; --i) {
    double v = r[Z(i)];
    for (int k = i + 1; k < n; ++k) v -= L[Z(k * n + i)] * r[Z(k)];
    r[Z(i)] = v / L[Z(i * n + i)];
  }
}

// p = -(H + lambda D^2)^-1 g with the factor L; returns |D p|.
double Solve(int n, const Vec& L, const double* g, const double* D, double* p) {
  Vec r(Z(n));
  for (int i = 0; i < n; ++i) r[Z(i)] = -g[i + 1];
  Forward(n, L, r);
  Backward(n, L, r);
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    p[i + 1] = r[Z(i)];
    s += (D[i + 1] * r[Z(i)]) * (D[i + 1] * r[Z(i)]);
  }
  return std::sqrt(s);
}

// w'(H + lambda D^2)^-1 w for w = D (D p) / |D p|: the slope term of the Newton correction.
double SlopeTerm(int n, const Vec& L, const double* D, const double* p, double length) {
  Vec w(Z(n));
  for (int i = 0; i < n; ++i) w[Z(i)] = D[i + 1] * (D[i + 1] * p[i + 1]) / length;
  Forward(n, L, w);
  double s = 0.0;
  for (double v : w) s += v * v;
  return s;
}

}  // namespace

bool ComputeTrustRegionStep(int n, const double* H, const double* g, const double* D, double radius,
                            double& lambda, double* p) {
  constexpr double kTenth = 0.1;
  constexpr int kMaxCorrections = 10;
  Vec L;
  double length = 0.0;
  double fp = 0.0;
  double lower = 0.0;
  // The Gauss-Newton step, when H is positive definite and the step fits.
  if (Factor(n, H, D, 0.0, L)) {
    length = Solve(n, L, g, D, p);
    fp = length - radius;
    if (fp <= kTenth * radius) {
      lambda = 0.0;
      return true;
    }
    const double s = SlopeTerm(n, L, D, p, length);
    if (s > 0.0 && std::isfinite(s)) lower = fp / radius / s;
  }
  double gnorm = 0.0;
  for (int i = 1; i <= n; ++i) gnorm += (g[i] / D[i]) * (g[i] / D[i]);
  gnorm = std::sqrt(gnorm);
  if (!std::isfinite(gnorm)) return false;
  double upper = gnorm / radius;
  if (upper == 0.0) upper = DBL_MIN / std::min(radius, kTenth);
  lambda = std::clamp(lambda, lower, upper);
  if (lambda == 0.0 && length > 0.0) lambda = gnorm / length;
  bool found = false;
  for (int it = 1; it <= kMaxCorrections; ++it) {
    if (lambda == 0.0) lambda = std::max(DBL_MIN, 0.001 * upper);
    if (!Factor(n, H, D, lambda, L)) {
      // Not positive definite by rounding: more damping.
      lower = std::max(lower, lambda);
      lambda = std::max(2.0 * lambda, std::sqrt(lower * upper));
      if (!(lambda < upper * 1e10)) break;
      continue;
    }
    const double previous = fp;
    length = Solve(n, L, g, D, p);
    found = true;
    fp = length - radius;
    if (std::fabs(fp) <= kTenth * radius || (lower == 0.0 && fp <= previous && previous < 0.0) ||
        it == kMaxCorrections)
      break;
    const double s = SlopeTerm(n, L, D, p, length);
    if (!(s > 0.0) || !std::isfinite(s)) break;
    const double correction = fp / radius / s;
    if (fp > 0.0) lower = std::max(lower, lambda);
    if (fp < 0.0) upper = std::min(upper, lambda);
    lambda = std::max(lower, lambda + correction);
  }
  return found;
}

double PredictedReduction(int n, const double* H, const double* g, const double* p) {
  double gp = 0.0, php = 0.0;
  for (int i = 1; i <= n; ++i) {
    gp += g[i] * p[i];
    for (int j = 1; j <= n; ++j) {
      const int q = i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
      php += p[i] * H[q] * p[j];
    }
  }
  return -(gp + 0.5 * php);
}

void TrustRegionState::Rescale(int n, const double* H, const double* b) {
  const bool first = scale.empty();
  if (first) scale.assign(Z(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    double d = std::sqrt(std::max(0.0, H[i * (i + 1) / 2]));
    if (first && !(d > 0.0)) d = 1.0;
    scale[Z(i)] = std::max(scale[Z(i)], d);
  }
  if (first) {
    radius = 100.0 * ScaledLength(n, b);
    if (!(radius > 0.0)) radius = 100.0;
  }
}

double TrustRegionState::ScaledLength(int n, const double* p) const {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) s += (scale[Z(i)] * p[i]) * (scale[Z(i)] * p[i]);
  return std::sqrt(s);
}

bool TrustRegionState::Update(double actual, double predicted, double step_length) {
  if (first_step) {
    radius = std::min(radius, step_length);
    first_step = false;
  }
  const double ratio = predicted > 0.0 && std::isfinite(actual) ? actual / predicted : -1.0;
  if (ratio <= 0.25) {
    const double shrink = ratio >= 0.0 ? 0.5 : 0.1;
    radius = shrink * std::min(radius, 10.0 * step_length);
    lambda /= shrink;
  } else if (lambda == 0.0 || ratio >= 0.75) {
    radius = 2.0 * step_length;
    lambda *= 0.5;
  }
  return ratio >= 1.0e-4;
}

}  // namespace tbk
