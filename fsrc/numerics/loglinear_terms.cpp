// One observation of the single-index loglinear regressions (see loglinear_terms.h).
#include "fsrc/numerics/loglinear_terms.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kSurvivorFloor = 1e-10;
constexpr double kHalfLogTwoPi = 0.9189385332046727;

double Phi(double x) {
  // Using erfc keeps relative accuracy in the lower tail, where one minus the upper part would
  // cancel.
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

double phi(double x) {
  return std::exp(-0.5 * x * x - kHalfLogTwoPi);
}

// ln Phi(x), also far in the lower tail.
double LogPhi(double x) {
  // Further down Phi underflows to 0 and its log would be infinite. At the switch the first
  // omitted series term, 15/x^6, is only about 2e-8.
  if (x > -30.0) return std::log(Phi(x));
  // The asymptotic series of the Mills ratio.
  const double x2 = x * x;
  return -0.5 * x2 - std::log(-x) - kHalfLogTwoPi + std::log1p(-1.0 / x2 + 3.0 / (x2 * x2));
}

// The inverse Gaussian at theta = lambda and the scale si: observed, its density; censored,
// its survivor function, floored.
LoglinearIndexTerm InverseGaussianTerm(double y, double lambda, double si, bool failed) {
  LoglinearIndexTerm t;
  const double dd = lambda * y - si;
  if (failed) {
    t.lnL = std::log(si) - dd * dd / (2.0 * y) - 1.5 * std::log(y) - kHalfLogTwoPi;
    // dd changes by lambda * y per unit of xb, which cancels the y in the quadratic term.
    t.d = -lambda * dd;
    t.danc = 1.0 / si + dd / y;
    return t;
  }
  const double ry = std::sqrt(y);
  const double a1 = -dd / ry, a2 = -(2.0 * si + dd) / ry;
  // Q Phi(a2) and Q phi(a2), Q = exp(2 s theta), formed in logs.
  const double qP = std::exp(2.0 * si * lambda + LogPhi(a2));
  const double qp = std::exp(2.0 * si * lambda - 0.5 * a2 * a2 - kHalfLogTwoPi);
  // The difference can round to 0 or below. The floor keeps the log at or above about -23 and the
  // divisions by S finite.
  const double S = std::max(Phi(a1) - qP, kSurvivorFloor);
  t.lnL = std::log(S);
  t.d = lambda * (-ry * (phi(a1) - qp) - 2.0 * si * qP) / S;
  t.danc = ((phi(a1) + qp) / ry - 2.0 * lambda * qP) / S;
  return t;
}

}  // namespace

LoglinearIndexTerm LoglinearSingleIndexTerm(int form, double y, double xb, double anc,
                                            double trials, bool failed) {
  const double lambda = std::exp(xb);
  // The Weibull and inverse Gaussian forms leave h at 0, so it is no curvature there; danc is set
  // only by those two and the gamma form.
  LoglinearIndexTerm t;
  switch (form) {
    case kLoglinWeibull: {
      const double p = std::exp(anc);
      const double lu = xb + std::log(y), up = std::exp(p * lu);
      t.lnL = anc + p * xb + (p - 1.0) * std::log(y) - up;
      t.d = p * (1.0 - up);
      // This is the derivative by anc = ln p, not by p, which is why each p carries its own
      // factor.
      t.danc = 1.0 + p * lu - p * up * lu;
      return t;
    }
    case kLoglinInverseGaussian:
      return InverseGaussianTerm(y, lambda, anc, failed);
    case kLoglinGamma:
      t.lnL = anc * xb + (anc - 1.0) * std::log(y) - lambda * y - LogGamma(anc);
      t.d = anc - lambda * y;
      t.danc = xb + std::log(y) - Digamma(anc);
      t.h = lambda * y;
      return t;
    case kLoglinBinomial: {
      const double N = trials;
      // At y = 0 or y = N the coefficient is 1 and its log 0, so the gamma functions are skipped.
      // For N = 5 and y = 2 it is ln 10.
      const double lnC = static_cast<int>(y) > 0 && static_cast<int>(N) > static_cast<int>(y)
                             ? LogGamma(N + 1.0) - LogGamma(y + 1.0) - LogGamma(N - y + 1.0)
                             : 0.0;
      const double p = lambda / (1.0 + lambda);
      // ln p and ln(1 - p) without cancellation.
      const double lp = -std::log1p(1.0 / lambda), lq = -std::log1p(lambda);
      t.lnL = y * lp + (N - y) * lq + lnC;
      t.d = y - N * p;
      t.h = N * p * (1.0 - p);
      return t;
    }
    case kLoglinPower:
      t.lnL = std::log1p(lambda) + lambda * std::log(y);
      t.d = lambda / (1.0 + lambda) + lambda * std::log(y);
      t.h = -(lambda / ((1.0 + lambda) * (1.0 + lambda)) + lambda * std::log(y));
      return t;
    case kLoglinGeometric: {
      const double p = lambda / (1.0 + lambda);
      // This is the log of p^y (1 - p), with p = lambda / (1 + lambda).
      t.lnL = y * xb - (1.0 + y) * std::log1p(lambda);
      t.d = y - (1.0 + y) * p;
      t.h = (1.0 + y) * p * (1.0 - p);
      return t;
    }
    case kLoglinRayleigh:
      t.lnL = xb + std::log(y) - lambda * y * y / 2.0;
      t.d = 1.0 - lambda * y * y / 2.0;
      t.h = lambda * y * y / 2.0;
      return t;
    default:  // the exponential model
      t.lnL = xb - lambda * y;
      t.d = 1.0 - lambda * y;
      t.h = lambda * y;
      return t;
  }
}

}  // namespace tbk
