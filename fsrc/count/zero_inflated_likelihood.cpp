// The zero-inflation block of the count criterion (see zero_inflation.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// The gamma count probability of y at the mean lambda and shape theta.
double GammaCountProbability(double y, double lambda, double theta) {
  const double one[2] = {0.0, 1.0};
  double xb = 0.0;
  return ComputeCountProbability(one, 1, one, theta, -2, y, xb, lambda, CountModelFormRecord{});
}

// ln P(y) of the model without inflation at the base estimates (gamma: the shape as
// estimated; negative binomial: alpha).
double BaseLogProbability(const std::vector<double>& b0, double y, double idx0, bool nb,
                          bool gamma) {
  // The last element of b0 is the shape itself for gamma but alpha for the negative binomial,
  // hence theta0 = 1 / alpha. With alpha = 0.5 and lambda0 = 2, theta0 is 2 and r0 is 0.5, so y =
  // 0 gives 2 ln 0.5 = -1.386.
  const double lambda0 = std::exp(std::clamp(idx0, -40.0, 40.0));
  if (gamma) return std::log(GammaCountProbability(y, lambda0, b0[b0.size() - 1]));
  if (!nb)
    return std::max(-300.0, y * std::clamp(idx0, -40.0, 40.0) - LogFactorialOfCount(y) - lambda0);
  const double theta0 = 1.0 / b0[b0.size() - 1];
  const double r0 = std::clamp(theta0 / (theta0 + lambda0), 1e-5, 0.99999);
  const double lp = theta0 * std::log(r0) + y * std::log(1.0 - r0) - LogFactorialOfCount(y) -
                    LogGamma(theta0) + LogGamma(y + theta0);
  return std::max(-30.0, lp);
}

}  // namespace

// f returns the derivative of the probability with respect to v, which the gradient needs. The
// logistic case clamps v so that exp cannot overflow; v = 0 gives 0.5 with f = 0.25.
double ZeroRegimeProbability(int link, double v, double& f) {
  if (link == 2) {
    double l0 = 0.0, l1 = 0.0;
    return NormalCdfPdfMills(v, f, l0, l1);
  }
  const double F = 1.0 / (1.0 + std::exp(-std::clamp(v, -700.0, 700.0)));
  f = F * (1.0 - F);
  return F;
}

// An observation's likelihood is L = (1 - omega) P + omega [y = 0], with P the count probability
// and omega that of the zero regime. b holds the K slopes, theta if there is a dispersion
// parameter, then M splitting coefficients or a single tau: K = 3, hd = 1 and M = 0 make n = 5,
// with theta in b[4] and tau in b[5].
void EvaluateZeroInflatedLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                    CriterionOutput& out, CountCriterionData& data) {
  const int n = b.size();
  int& err = out.err;
  const CountCriterionSettingsRecord& c = data.settings;
  const CountSampleRecord& s = data.sample;
  ZeroInflationSumsRecord& sums = data.inflation;
  const int K = s.K, M = s.M;
  const int hd = c.hasDispersion;
  const bool tau_form = M == 0;
  const bool hessian = ClearCountCriterionOutput(request, n, out);
  // Reset ahead of the checks, so that a rejected call does not leave the sums of an earlier one.
  sums.VuongSum = sums.VuongSumOfSquares = 0.0;
  sums.ZeroOutcomeCount = 0;
  if (!s.active || n != K + hd + std::max(1, M)) {
    err = 137;
    return;
  }
  const double theta = hd != 0 ? b[K + 1] : 0.0;
  if (hd != 0 && theta <= 0.0) {
    err = 141;
    return;
  }
  const bool gamma = hd != 0 && data.subform == kCountSubformGamma;
  const int g0 = K + hd;  // the splitting coefficients follow this position
  const double tau = tau_form ? b[n] : 0.0;
  // The Vuong sums need the base estimates and are formed only when curvature is requested.
  const bool vuong = hessian && !sums.baseB.empty();
  CountObservationTermsRecord* sink = StartCountObservationTerms(data, s.N, n);
  // extra: the Vuong sums of m_i and m_i^2, and the zero outcomes.
  CriterionBlockSums total(n, hessian, 3);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    std::vector<double> gi(Z(n + 1), 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      double xb = 0.0;
      for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
      const double idx = std::clamp(xb + s.logExposure[Z(i)], -40.0, 40.0);
      const double lambda = std::exp(idx);
      double v = 0.0;
      // v uses the clamped index, exposure included, so in this form the slopes act on omega as
      // well as on lambda.
      if (tau_form) {
        v = tau * idx;
      } else {
        const double* z = s.Zr(i);
        for (int m = 1; m <= M; ++m) v += b[g0 + m] * z[m - 1];
      }
      double f = 0.0;
      const double omega = ZeroRegimeProbability(c.inflationLink, v, f);
      const double d0 = y < 0.5 ? 1.0 : 0.0;
      if (d0 > 0.0) t.extra[3] += 1.0;
      double lnP = 0.0, dIdx = 0.0, dTheta = 0.0;
      if (hd == 0) {
        lnP = std::max(-300.0, y * idx - LogFactorialOfCount(y) - lambda);
        dIdx = y - lambda;
      } else if (gamma) {
        // The gamma count: its derivatives by central differences in lambda and theta.
        const double P0 = GammaCountProbability(y, lambda, theta);
        // The steps are relative with a floor of 1e-6: lambda = 2 gives hl = 2e-4. Below, dividing
        // by P0 turns a derivative of P into one of ln P, and the factor lambda converts from
        // lambda to the index.
        const double hl = std::max(1e-4 * lambda, 1e-6), ht = std::max(1e-4 * theta, 1e-6);
        const double dl = (GammaCountProbability(y, lambda + hl, theta) -
                           GammaCountProbability(y, lambda - hl, theta)) /
                          (2.0 * hl);
        const double dt = (GammaCountProbability(y, lambda, theta + ht) -
                           GammaCountProbability(y, lambda, theta - ht)) /
                          (2.0 * ht);
        lnP = std::log(P0);
        dIdx = lambda * dl / P0;
        dTheta = dt / P0;
      } else {
        const double r = std::clamp(theta / (theta + lambda), 1e-11, 0.99999999999);
        lnP = std::max(-300.0, theta * std::log(r) + y * std::log(1.0 - r) - LogGamma(theta) -
                                   LogFactorialOfCount(y) + LogGamma(y + theta));
        dIdx = r * (y - lambda);
        // The term (1 - r)(1 - y / lambda) equals (lambda - y) / (theta + lambda), which comes
        // from differentiating ln r and ln(1 - r) in theta.
        dTheta = std::log(r) + (1.0 - r) * (1.0 - y / lambda) + Digamma(y + theta) - Digamma(theta);
      }
      const double P = std::exp(lnP);
      // The floor keeps the log and the divisions by L finite.
      const double L = std::max((1.0 - omega) * P + omega * d0, 1e-60);
      const double lnL = std::log(L);
      t.F -= w * lnL;
      // count_share is the probability, given y, that the count regime produced the observation.
      // With omega = 0.25, P = 0.2 and y = 0, L is 0.15 + 0.25 = 0.4 and the share 0.375; for y >
      // 0 it is 1 unless the floor binds. split is the derivative of ln L with respect to v.
      const double count_share = (1.0 - omega) * P / L;
      const double split = (d0 - P) * f / L;
      for (int k = 1; k <= K; ++k)
        gi[Z(k)] = -(count_share * dIdx + (tau_form ? split * tau : 0.0)) * x[k - 1];
      if (hd != 0) gi[Z(K + 1)] = -count_share * dTheta;
      if (tau_form) {
        gi[Z(n)] = -split * idx;
      } else {
        const double* z = s.Zr(i);
        for (int m = 1; m <= M; ++m) gi[Z(g0 + m)] = -split * z[m - 1];
      }
      // gi is the gradient of minus lnL, so it is added here although F subtracts w lnL; the -1.0
      // passed next goes with that sign.
      for (int k = 1; k <= n; ++k) t.g[Z(k)] += w * gi[Z(k)];
      KeepCountObservationTerms(sink, i, n, lnL, gi, -1.0);
      if (hessian) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
      if (vuong) {
        double idx0 = s.logExposure[Z(i)];
        for (int k = 1; k <= K; ++k) idx0 += sums.baseB[Z(k)] * x[k - 1];
        // m_i is the log of the likelihood ratio against the model without inflation; its sums do
        // not use the weight w.
        const double m_i = lnL - BaseLogProbability(sums.baseB, y, idx0, hd != 0, gamma);
        t.extra[1] += m_i;
        t.extra[2] += m_i * m_i;
      }
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), out.H.base());
  sums.VuongSum = total.extra[1];
  sums.VuongSumOfSquares = total.extra[2];
  sums.ZeroOutcomeCount = static_cast<int>(total.extra[3]);
}

}  // namespace tbk
