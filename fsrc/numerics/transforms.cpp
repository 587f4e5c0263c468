// Transforms and small numeric helpers. Each routine returns a fixed value outside its
// domain (documented in transforms.h) rather than failing, except CheckWorkspace, which is
// the one that reports a numbered error.
#include "fsrc/numerics/transforms.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fsrc/core/errors.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

namespace {

// Bounds on p ln|x| in GuardedPower: above the first the power is refused with status 2, below the
// second it becomes 0 with status 0. exp(88) is about 1.7e38, so the exp of a value between them
// cannot overflow a double.
constexpr double kPowerOverflowLog = 88.0;
constexpr double kPowerUnderflowLog = -102.0;

// P * ln x, taking the limit 0 at x = 0 (x^lambda ln x -> 0 for lambda > 0).
double PowerTimesLog(double P, double x) {
  return x > 0.0 ? P * std::log(x) : 0.0;
}
double PowerTimesLogSquared(double P, double x) {
  if (!(x > 0.0)) return 0.0;
  const double L = std::log(x);
  return P * L * L;
}

}  // namespace

double BoxCoxTransform(double x, double lambda, int mode) {
  if (x < 0.0) return 0.0;
  if (std::fabs(x) < 1e-20 && lambda < 0.0) return 0.0;
  // At lambda = 0 the general formulas divide 0 by 0, so their limits are used: ln x, (ln x)^2/2
  // and (ln x)^3/3.
  if (std::fabs(lambda) < 1e-6) {
    if (mode == -1) return std::exp(x);
    if (std::fabs(x) < 1e-6) return -100000.0;
    const double L = std::log(x);
    if (mode == 0) return L;
    if (mode == 1) return L * L / 2.0;
    return L * L * L / 3.0;
  }
  if (mode == -1) {
    // Solves (y^lambda - 1)/lambda = x for y: with lambda = 0.5 and x = 2 the base is 2 and the
    // result 2^2 = 4.
    const double base = lambda * x + 1.0;
    return base > 0.0 ? std::pow(base, 1.0 / lambda) : 0.0;  // no real inverse below 0
  }
  const double P = std::pow(x, lambda);
  const double T = (P - 1.0) / lambda;
  if (mode == 0) return T;
  // Differentiating lambda T = P - 1 gives T + lambda D1 = P ln x, and once more 2 D1 + lambda D2
  // = P (ln x)^2; each is solved for its last term, so the order T, D1, D2 matters.
  const double D1 = (PowerTimesLog(P, x) - T) / lambda;
  if (mode == 1) return D1;
  return (PowerTimesLogSquared(P, x) - 2.0 * D1) / lambda;
}

double IhsTransform(double x, double theta) {
  // The transform is even in theta, so dropping the sign changes nothing.
  const double t = std::fabs(theta);
  if (t < 1e-5) return x;
  return std::asinh(t * x) / t;
}

double Arcsinh(double x, double& d, int& status) {
  status = 0;
  d = 1.0 / std::sqrt(x * x + 1.0);
  return std::asinh(x);
}

double Arccosh(double x, double& d, int& status) {
  // Written as a negation so that a NaN is rejected too; d is then left unset.
  if (!(x >= 1.0)) {
    status = 1;
    return 0.0;
  }
  status = 0;
  // At x = 1 the derivative is infinite; the largest double stands for it.
  d = x > 1.0 ? 1.0 / std::sqrt(x * x - 1.0) : std::numeric_limits<double>::max();
  return std::acosh(x);
}

double Arctanh(double x, double& d, int& status) {
  if (!(std::fabs(x) < 1.0)) {
    status = 1;
    return 0.0;
  }
  status = 0;
  d = 1.0 / (1.0 - x * x);
  return 0.5 * std::log((1.0 + x) / (1.0 - x));
}

double Sinh(double x, double& d) {
  d = std::cosh(x);
  return std::sinh(x);
}

double Cosh(double x, double& d) {
  d = std::sinh(x);
  return std::cosh(x);
}

double TanhWithDerivative(double x, double& d) {
  const double c = std::cosh(x);
  // For large |x| the square overflows to infinity and d becomes 0, its proper limit.
  d = 1.0 / (c * c);
  return std::tanh(x);
}

double EpanechnikovKernel(double z) {
  const double z2 = z * z;
  if (z2 > 5.0) return 0.0;
  return 0.75 * (1.0 - 0.2 * z2) / std::sqrt(5.0);
}

double GuardedPower(double x, double p, int& status) {
  status = 0;
  // Tested first, so a power near 0 gives 1 even for zero or negative x.
  if (std::fabs(p) < 1e-9) return 1.0;
  if (x < 0.0) {
    if (p != std::trunc(p)) {
      status = 1;
      return 0.0;
    }
    const double L = p * std::log(-x);
    if (L > kPowerOverflowLog) {
      status = 2;
      return 0.0;
    }
    if (L < kPowerUnderflowLog) return 0.0;
    const double v = std::exp(L);
    // The size comes from ln|x| and the sign from the parity of p: (-2)^3 gives v = 8 and returns
    // -8.
    return std::fmod(std::trunc(p), 2.0) != 0.0 ? -v : v;
  }
  if (x == 0.0) return 0.0;
  const double L = p * std::log(x);
  if (L > kPowerOverflowLog) {
    status = 2;
    return 0.0;
  }
  if (L < kPowerUnderflowLog) return 0.0;
  return std::exp(L);
}

double ClampArgument(double x, int n) {
  if (n == 1) return std::clamp(x, -100.0, 100.0);
  if (n >= 10) return std::clamp(x, -static_cast<double>(n), static_cast<double>(n));
  // The floor keeps a following logarithm finite, at about -690.8.
  return std::max(x, 1e-300);
}

double SignOfValue(float x) {
  if (x > 0.0f) return 1.0;
  if (x < 0.0f) return -1.0;
  return 0.0;
}

bool IsNearInteger(double x) {
  // The 0.1 lets a value just under an integer reach it: 2.99995 truncates to 3 and differs by
  // 0.00005.
  return std::fabs(std::trunc(x + 0.1) - x) <= 0.0001;
}

void FindNameInList(const EngineName& name, const EngineName* list, int n, int& position,
                    int& notfound) {
  for (int i = 1; i <= n; ++i) {
    if (list[i] == name) {
      position = i;
      notfound = 0;
      return;
    }
  }
  position = 0;
  notfound = 1;
}

void SetIdentityMatrix(double* A, int n, int full) {
  FillMatrix(0.0, A, n, n);
  // Packed diagonal positions are 1, 3, 6 and so on; they must be set before the matrix is
  // unpacked.
  for (int i = 1; i <= n; ++i) A[i * (i + 1) / 2] = 1.0;
  if (full == 1) UnpackSymmetricMatrix(A, n);
}

void CheckWorkspace(int needed, int limit, int& status) {
  status = 0;
  if (needed <= limit) return;
  if (limit <= 200)
    ReportError(215, status);
  else if (limit == 400)
    ReportError(216, status);
}

}  // namespace tbk
