// The latent-class periods of the loglinear regressions (see latent_class_criterion.h).
#include <algorithm>
#include <cmath>

#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// lambda = e^a with a bounded to +-bound; beyond the bound ln P does not move with a.
double BoundedExp(double a, double bound, bool& inside) {
  // The test is strict, so at |a| equal to the bound a already counts as outside and the caller
  // zeroes the derivative. The clamp keeps e^a finite and above zero, so the ln(lambda) and
  // 1/lambda taken later stay finite.
  inside = std::fabs(a) < bound;
  return std::exp(std::clamp(a, -bound, bound));
}

}  // namespace

// The count of ancillary parameters: the three types given 1 are those whose case below reads
// tail[0] and writes dtail[0]. The other cases touch neither array.
int LoglinearPeriodTail(LoglinearPeriod type) {
  return type == LoglinearPeriod::kGamma || type == LoglinearPeriod::kWeibull ||
                 type == LoglinearPeriod::kInverseGaussian
             ? 1
             : 0;
}

// Returns ln P of one period at index a, with da = d ln P/da, dtail its derivative in the
// ancillary parameter, the prediction and the residual. Only the binomial reads trials. The cases
// that take ln y need y > 0. With kNone the result is 0 and the outputs keep the caller's values.
double LoglinearPeriodTerm(LoglinearPeriod type, double y, double trials, double a,
                           const double* tail, double& da, double* dtail, double& fitted,
                           double& second) {
  bool inside = true;
  double lnP = 0.0;
  switch (type) {
    case LoglinearPeriod::kExponential:
    case LoglinearPeriod::kRayleigh: {
      // The Rayleigh density y lambda exp(-lambda y^2 / 2) of y* = y^2 / 2.
      const double lambda = BoundedExp(a, 100.0, inside);
      // For the Rayleigh, fitted and second are on the scale of y*, not y. With y = 2 and lambda =
      // 0.5, y* = 2, ln P = ln 0.5 - 1 + ln 2 = -1, da = 0 and fitted = 2.
      const double ys = type == LoglinearPeriod::kRayleigh ? 0.5 * y * y : y;
      lnP = std::log(lambda) - lambda * ys;
      // The Jacobian of the step from y* to y; it does not involve a, so da needs no term for it.
      if (type == LoglinearPeriod::kRayleigh) lnP += std::log(y);
      da = 1.0 - lambda * ys;
      fitted = 1.0 / lambda;
      second = ys - fitted;
      break;
    }
    case LoglinearPeriod::kGamma: {
      // Shape kappa, scale lambda.
      const double kappa = tail[0], lambda = BoundedExp(a, 100.0, inside);
      lnP = (kappa - 1.0) * std::log(y) - kappa * std::log(lambda) - LogGamma(kappa) - y / lambda;
      da = y / lambda - kappa;
      dtail[0] = std::log(y) - std::log(lambda) - Digamma(kappa);
      fitted = kappa * lambda;
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kWeibull: {
      const double kappa = tail[0], lambda = BoundedExp(a, 100.0, inside);
      // u = (lambda y)^kappa carries both derivatives: da vanishes at u = 1, for instance at y = 2
      // with lambda = 0.5, whatever kappa is. Here a larger a lowers the prediction, while in the
      // gamma case it raises it.
      const double u = std::pow(lambda * y, kappa);
      lnP = std::log(kappa) + (kappa - 1.0) * std::log(y) + kappa * std::log(lambda) - u;
      da = kappa * (1.0 - u);
      dtail[0] = 1.0 / kappa - std::log(lambda * y) * u + std::log(y) + std::log(lambda);
      fitted = std::exp(LogGamma(1.0 + 1.0 / kappa)) / lambda;
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kInverseGaussian: {
      // Mean theta / e, shape theta^2.
      const double theta = tail[0], e = BoundedExp(a, 100.0, inside);
      // u is zero when y equals the mean theta/e. In da the y from differentiating e y cancels the
      // y of the denominator, which leaves -e u.
      const double u = e * y - theta;
      lnP = std::log(theta) - 0.9189385332046727 - 1.5 * std::log(y) - u * u / (2.0 * y);
      da = -e * u;
      dtail[0] = 1.0 / theta + u / y;
      fitted = theta / e;
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kBinomial: {
      const double N = trials;
      // ln p and ln(1 - p) are formed directly rather than from p: at a = 40 p rounds to 1 and
      // ln(1 - p) would be minus infinity, while lq stays at -40.
      const double lp = -std::log1p(std::exp(-a)), lq = -std::log1p(std::exp(a));
      const double p = std::exp(lp);
      // At y = 0 or y = N the binomial coefficient is 1, so its log is set to 0 without the gamma
      // functions. For N = 5 and y = 2 it is ln 10.
      const double iy = std::trunc(y), in = std::trunc(N);
      const double lnC =
          iy > 0.0 && iy < in ? LogGamma(N + 1.0) - LogGamma(y + 1.0) - LogGamma(N - y + 1.0) : 0.0;
      lnP = (N - y) * lq + y * lp + lnC;
      da = y - N * p;
      fitted = N * p;
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kPower: {
      const double theta = BoundedExp(a, 20.0, inside);
      // The density (1 + theta) y^theta on the unit interval, with mean (1 + theta)/(2 + theta):
      // theta = 1 predicts 2/3.
      lnP = std::log1p(theta) + theta * std::log(y);
      da = theta * std::log(y) + theta / (1.0 + theta);
      fitted = (1.0 + theta) / (2.0 + theta);
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kGeometric: {
      // c is the log of the bounded e, so both terms of ln P use the same bounded index. With a =
      // 0 and y = 2, ln P = -3 ln 2 and da = 2 - 1.5 = 0.5.
      const double e = BoundedExp(a, 20.0, inside), c = std::clamp(a, -20.0, 20.0);
      lnP = y * c - (y + 1.0) * std::log1p(e);
      da = y - (y + 1.0) * e / (1.0 + e);
      fitted = e;
      second = y - fitted;
      break;
    }
    case LoglinearPeriod::kNone:
      break;
  }
  // Outside the bound ln P is flat in a, and a nonzero da would contradict it. dtail is kept,
  // because ln P still moves with the ancillary parameter.
  if (!inside) da = 0.0;
  return lnP;
}

}  // namespace tbk
