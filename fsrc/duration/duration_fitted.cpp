// The duration models' fitted functions (see duration_fitted.h).
#include "fsrc/duration/duration_fitted.h"

#include <algorithm>
#include <cmath>

#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {
namespace {

using F = FittedFunction;

bool Is(const PartialsModelSetupRecord& s, FittedFunction f) {
  return s.fitted_function() == f;
}

// The largest log duration the parametric survival models accept.
constexpr double kLogDurationBound = 15.0;

// The hazard's duration t: e^v for the models of the log duration (v the stored duration
// variable, at most the models' bound), v itself for the Gompertz model.
bool Duration(const PartialsModelSetupRecord& s, double& t) {
  const int v = s.K2;
  double x = 0.0;
  if (v < 2 || !FittedVariableValue(v, x)) return false;
  t = Is(s, F::kHazardGompertz) ? x : std::exp(std::min(x, kLogDurationBound));
  return t > 0.0;
}

// The hazard h and survival S at duration t of the type's distribution, with lambda = e^(xb),
// p = 1/sigma, theta the heterogeneity or shape parameter and shapes the generalized F
// model's m1 and m2.
int BaseHazard(const PartialsModelSetupRecord& s, double lambda, double sigma, double theta,
               const double* shapes, double t, double& h, double& survival) {
  const double p = 1.0 / sigma;
  const double lt = lambda * t;
  switch (s.fitted_function()) {
    case F::kHazardLoglogistic:
      survival = 1.0 / (1.0 + std::pow(lt, p));
      h = p * lambda * std::pow(lt, p - 1.0) * survival;
      return 0;
    case F::kHazardWeibull:
    case F::kHazardExponential:
      survival = std::exp(-std::pow(lt, p));
      h = p * lambda * std::pow(lt, p - 1.0);
      return 0;
    case F::kHazardLognormal: {
      // The lognormal hazard f(t)/S(t) = (p/t) phi(z)/Phi(-z), z = p ln(lambda t).
      const double z = p * std::log(lt);
      survival = NormalCdf(-z);
      if (!(survival > 0.0)) return kFittedOutOfRange;
      h = p / t * NormalPdf(z) / survival;
      return 0;
    }
    case F::kHazardGompertz:
      if (s.code_word == 1) {
        // The proportional-hazards form: lambda e^(sigma t), sigma of either sign.
        h = lambda * std::exp(sigma * t);
        survival = std::exp(-lambda * GompertzIntegral(sigma, t));
      } else {
        h = p * std::exp(lt);
        survival = std::exp(-p / lambda * std::expm1(lt));
      }
      return 0;
    case F::kHazardGamma: {
      const double u = std::pow(lt, p);
      survival = std::max(1.0 - IncompleteGammaP(theta, u), 1e-6);
      h = p * std::exp(theta * std::log(u) - u - LogGamma(theta)) / (t * survival);
      return 0;
    }
    case F::kHazardGeneralizedF: {
      // x = (m1/m2) (lambda t)^p; S = I_{1/(1+x)}(m2, m1); h = p x^m1 / (B (1+x)^(m1+m2) t S).
      const double m1 = shapes[0], m2 = shapes[1];
      if (!(m1 > 0.0) || !(m2 > 0.0)) return kFittedOutOfRange;
      const double x = (m1 / m2) * std::pow(lt, p);
      survival = IncompleteBetaRatio(1.0 / (1.0 + x), m2, m1);
      if (!(survival > 0.0)) return kFittedOutOfRange;
      h = p * std::exp(m1 * std::log(x) - (m1 + m2) * std::log1p(x)) /
          (BetaFunction(m1, m2) * t * survival);
      return 0;
    }
    case F::kHazardWeibullHeterogeneity:
    case F::kHazardExponentialHeterogeneity: {
      // Gamma heterogeneity: S = (1 + theta u)^(-1/theta), h = p lambda (lambda t)^(p-1) S^theta.
      const double u = std::pow(lt, p);
      survival = std::pow(1.0 + theta * u, -1.0 / theta);
      h = p * lambda * std::pow(lt, p - 1.0) * std::pow(survival, theta);
      return 0;
    }
    default:
      return kFittedOutOfRange;
  }
}

}  // namespace

int HazardFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v) {
  const int K = s.K;
  const int K1 = s.K1;
  const int R = std::max(s.second_counts[1], 0);
  const int V = std::max(s.second_counts[2], 0);
  const bool gamma = Is(s, F::kHazardGamma);
  const bool heterogeneity =
      Is(s, F::kHazardWeibullHeterogeneity) || Is(s, F::kHazardExponentialHeterogeneity);
  if (std::fabs(xb) > kFittedIndexBound) return kFittedOutOfRange;
  double t = 0.0;
  if (!Duration(s, t)) return kFittedMissing;
  double sigma = s.theta1, theta = s.theta2;
  // The generalized F model: m1 and m2 before sigma.
  double shapes[2] = {1.0, 1.0};
  if (Is(s, F::kHazardGeneralizedF) && K >= K1 + 3) {
    shapes[0] = b[K - 2];
    shapes[1] = b[K - 1];
  }
  if (K > K1) {
    sigma = gamma ? b[K - 1] : b[K];
    theta = gamma ? b[K] : (heterogeneity ? b[K - 1] : 0.0);
  }
  if (V > 0) {
    double e = 0.0;
    if (!FittedIndex(b, K1 + R + 1, K1 + R + 2, V, e)) return kFittedMissing;
    sigma *= std::exp(std::clamp(e, -20.0, 20.0));
  }
  // The exponential: p = 1.
  if (Is(s, F::kHazardExponential) || Is(s, F::kHazardExponentialHeterogeneity)) sigma = 1.0;
  if (!(sigma > 0.0)) return kFittedOutOfRange;
  if ((gamma || heterogeneity) && !(theta > 0.0)) return kFittedOutOfRange;
  double h = 0.0, survival = 1.0;
  if (const int e = BaseHazard(s, std::exp(xb), sigma, theta, shapes, t, h, survival); e != 0)
    return e;
  if (R > 0) {
    // The split population: a failure is eventual with probability P (normal Phi(-q), or the
    // logistic 1/(1 + e^q)); the hazard of the whole population is P f / (1 - P + P S).
    double q = 0.0;
    if (!FittedIndex(b, K1 + 1, K1 + 2, R, q)) return kFittedMissing;
    if (std::fabs(q) > kFittedIndexBound) return kFittedOutOfRange;
    const double P = s.code_word == 1 ? 1.0 / (1.0 + std::exp(q)) : NormalCdf(-q);
    const double surviving = 1.0 - P + P * survival;
    if (!(surviving > 0.0)) return kFittedOutOfRange;
    h = P * h * survival / surviving;
  }
  v = h;
  return std::isfinite(v) ? 0 : kFittedOutOfRange;
}

int LoglinearFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  const int K1 = s.K1;
  const double lambda = std::exp(xb);
  const double P = b[K1 + 1];
  switch (s.fitted_function()) {
    case F::kLoglinearExponential:
      v = 1.0 / lambda;
      return 0;
    case F::kLoglinearGamma:
    case F::kLoglinearInverseGaussian:
      v = P / lambda;
      return 0;
    case F::kLoglinearGeometric:
      v = lambda;
      return 0;
    case F::kLoglinearWeibull:
      if (!(P > 0.0)) return kFittedOutOfRange;
      v = std::tgamma((1.0 + P) / P) / lambda;
      return 0;
    case F::kLoglinearRayleigh:
      v = 1.2333206 / std::sqrt(lambda);
      return 0;
    case F::kLoglinearGeneralizedGamma: {
      const double Q = b[K1 + 2];
      if (!(P > 0.0) || !(Q > 0.0)) return kFittedOutOfRange;
      v = std::exp(LogGamma((1.0 + P) / Q) - LogGamma(P / Q)) / lambda;
      return 0;
    }
    case F::kLoglinearGeneralizedBeta: {
      const double t = 1.0 / b[K1 + 1], p = b[K1 + 2], r = b[K1 + 3];
      if (!(p > 0.0) || !(r - t > 0.0) || !(p + t > 0.0)) return kFittedOutOfRange;
      v = std::exp(LogGamma(p + t) + LogGamma(r - t) - LogGamma(p) - LogGamma(r)) / lambda;
      return 0;
    }
    case F::kLoglinearPowerLaw:
      v = (lambda + 1.0) / (lambda + 2.0);
      return 0;
    case F::kLoglinearNormalMean:
      v = lambda * std::exp(P * P / 2.0);
      return 0;
    default:
      return kFittedOutOfRange;
  }
}

int BetaRegressionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                              double& v) {
  double zb = 0.0;
  if (!FittedIndex(b, s.K1 + 1, 1, s.K1, zb)) return kFittedMissing;
  if (!WithinFittedBound(xb) || !WithinFittedBound(zb)) return kFittedOutOfRange;
  v = std::exp(xb) / (std::exp(xb) + std::exp(zb));
  return 0;
}

}  // namespace tbk
