// The fitted efficiency of a stochastic frontier (see frontier_fitted.h).
#include "fsrc/limited/frontier_fitted.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/numerics/frontier_selection_terms.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

namespace {

// index := sum of b[first + j] X(list[1 + j]) over the frontier list l; false when a value is
// missing.
bool ListIndex(const PartialsModelSetupRecord& s, int l, const double* b, int first,
               double& index) {
  const std::vector<int>& list = s.frontier_lists[static_cast<std::size_t>(l)];
  index = 0.0;
  for (std::size_t j = 1; j < list.size(); ++j) {
    double x = 0.0;
    if (!FittedVariableValue(list[j], x)) return false;
    index += b[first + static_cast<int>(j) - 1] * x;
  }
  return true;
}

int Count(const PartialsModelSetupRecord& s, int l) {
  const std::vector<int>& list = s.frontier_lists[static_cast<std::size_t>(l)];
  return list.empty() ? 0 : list[0];
}

// The exponential and gamma forms' scales theta = theta0 exp(gu'z) and sv = sv0 exp(gv'w), gu
// over the first list from b[first], gv over the second after it (the lists without ONE), each
// index clamped to [-10, 10] as the fit takes it; 0, kFittedMissing or kFittedOutOfRange.
int HeterogeneousScales(const PartialsModelSetupRecord& s, const double* b, int first,
                        double theta0, double sv0, double& theta, double& sv) {
  double hu = 0.0, hv = 0.0;
  if (!ListIndex(s, 0, b, first, hu) || !ListIndex(s, 1, b, first + Count(s, 0), hv))
    return kFittedMissing;
  if (!std::isfinite(hu) || !std::isfinite(hv)) return kFittedOutOfRange;
  theta = theta0 * std::exp(std::clamp(hu, -10.0, 10.0));
  sv = sv0 * std::exp(std::clamp(hv, -10.0, 10.0));
  return 0;
}

}  // namespace

int FrontierEfficiencyFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                  double& v) {
  using F = FittedFunction;
  double y = 0.0;
  if (!FittedVariableValue(s.K1, y)) return kFittedMissing;
  const int N = s.K, K = s.K2;
  const double S = s.theta1, e = y - xb;
  double u = 0.0;
  switch (s.fitted_function()) {
    case F::kFrontierEfficiency: {
      if (s.theta2 >= 0.5) {
        if (!(b[N - 1] > 0.0) || !(b[N] > 0.0)) return kFittedOutOfRange;
        u = ExponentialConditionalInefficiency(e, S, b[N] * b[N], b[N - 1]);
      } else {
        const double lambda = b[N - 1], sigma = b[N];
        if (!(lambda > 0.0) || !(sigma > 0.0)) return kFittedOutOfRange;
        const double sv2 = sigma * sigma / (1.0 + lambda * lambda);
        u = FrontierConditionalInefficiency(e, S, sv2, lambda * lambda * sv2, 0.0);
      }
      break;
    }
    case F::kFrontierHeteroscedastic: {
      // b, gv (first list), gu (second list); each list carries its constant.
      double hv = 0.0, hu = 0.0;
      if (!ListIndex(s, 0, b, K + 1, hv) || !ListIndex(s, 1, b, K + 1 + Count(s, 0), hu))
        return kFittedMissing;
      if (!WithinFittedBound(hv) || !WithinFittedBound(hu)) return kFittedOutOfRange;
      u = FrontierConditionalInefficiency(e, S, std::exp(std::clamp(hv, -100.0, 100.0)),
                                          std::exp(std::clamp(hu, -100.0, 100.0)), 0.0);
      break;
    }
    case F::kFrontierExponentialHet: {
      // b, theta, sv, gu (first list), gv (second list), the lists without ONE.
      double theta = 0.0, sv = 0.0;
      if (const int code = HeterogeneousScales(s, b, K + 3, b[K + 1], b[K + 2], theta, sv))
        return code;
      if (!(theta > 0.0) || !(sv > 0.0)) return kFittedOutOfRange;
      u = ExponentialConditionalInefficiency(e, S, sv * sv, theta);
      break;
    }
    case F::kFrontierTruncatedNormal: {
      // b, the mean parameters over the list's variables after the regressors, lambda, sigma.
      const int R = N - K - 2;
      double mu = 0.0;
      if (!FittedIndex(b, K + 1, K + 1, R, mu)) return kFittedMissing;
      const double lambda = b[N - 1], sigma = b[N];
      if (!(lambda > 0.0) || !(sigma > 0.0)) return kFittedOutOfRange;
      const double sv2 = sigma * sigma / (1.0 + lambda * lambda);
      u = FrontierConditionalInefficiency(e, S, sv2, lambda * lambda * sv2, mu);
      break;
    }
    case F::kFrontierTruncationModel: {
      // b, delta over the list's variables after the regressors, gamma, sigma^2.
      const int R = N - K - 2;
      double mu = 0.0;
      if (!FittedIndex(b, K + 1, K + 1, R, mu)) return kFittedMissing;
      const double gamma = b[N - 1], s2 = b[N];
      if (!(gamma > 0.0 && gamma < 1.0) || !(s2 > 0.0)) return kFittedOutOfRange;
      u = FrontierConditionalInefficiency(e, S, (1.0 - gamma) * s2, gamma * s2, mu);
      break;
    }
    case F::kFrontierRayleigh: {
      // b, ln sv, ln su, gv (first list), gu (second list), the lists without ONE.
      double hv = 0.0, hu = 0.0;
      if (!ListIndex(s, 0, b, K + 3, hv) || !ListIndex(s, 1, b, K + 3 + Count(s, 0), hu))
        return kFittedMissing;
      const double lv = b[K + 1] + hv, lu = b[K + 2] + hu;
      if (!WithinFittedBound(lv) || !WithinFittedBound(lu)) return kFittedOutOfRange;
      u = ComputeNormalRatioTerm(S, 1.0, e, std::exp(2.0 * lu), std::exp(2.0 * lv));
      break;
    }
    case F::kFrontierNormalGamma: {
      // b, theta, P, sv, gu (first list), gv (second list), the lists without ONE; E[u|e]
      // simulated with the draws of the observation's place in the sample.
      double theta = 0.0, sv = 0.0;
      if (const int code = HeterogeneousScales(s, b, K + 4, b[K + 1], b[K + 3], theta, sv))
        return code;
      const double P = b[K + 2];
      if (!(theta > 0.0) || !(P > 0.0) || !(sv > 0.0)) return kFittedOutOfRange;
      RandomGeneratorStateRecord g;
      g.generator = s.gamma_generator;
      double h = 0.0, dP = 0.0, dEps = 0.0, dSv = 0.0, dTheta = 0.0;
      ComputeSimulatedLogLikelihoodTerm(s.gamma_draws, std::max(FittedObservationOrdinal(), 1), g,
                                        e, P, theta, sv, h, dP, dEps, dSv, dTheta, u);
      break;
    }
    case F::kFrontierTruncatedHet: {
      // b, delta (R), ln su0, ln sv0, gu (first list), gv (second list).
      const int U = Count(s, 0), V = Count(s, 1), R = N - K - 2 - U - V;
      double mu = 0.0, hu = 0.0, hv = 0.0;
      if (!FittedIndex(b, K + 1, K + 1, R, mu) || !ListIndex(s, 0, b, K + R + 3, hu) ||
          !ListIndex(s, 1, b, K + R + 3 + U, hv))
        return kFittedMissing;
      const double lu = b[K + R + 1] + hu, lv = b[K + R + 2] + hv;
      if (!WithinFittedBound(lu) || !WithinFittedBound(lv)) return kFittedOutOfRange;
      u = FrontierConditionalInefficiency(e, S, std::exp(2.0 * lv), std::exp(2.0 * lu), mu);
      break;
    }
    case F::kFrontierSelection: {
      // b, sigma_u, sigma_v, rho, then the held probit's coefficients over the list's variables
      // after them; E[u|e] among the selected, as the fit's closed form estimates it.
      const int m = N - K - 3;
      double a = 0.0;
      if (m < 1 || !FittedIndex(b, K + 4, K + 4, m, a)) return kFittedMissing;
      const double su = b[K + 1], sv = b[K + 2], rho = b[K + 3];
      if (!WithinFittedBound(a) || !(su > 0.0) || !(sv > 0.0) || !(std::fabs(rho) < 1.0))
        return kFittedOutOfRange;
      if (!FrontierSelectionInefficiency(S * e, su, sv, rho, a, u)) return kFittedMissing;
      break;
    }
    default:
      return kFittedOutOfRange;
  }
  // As the fit stores it: no efficiency for E[u|e] of -100 or below.
  if (!(u > -100.0)) return kFittedOutOfRange;
  v = std::exp(-u);
  return 0;
}

}  // namespace tbk
