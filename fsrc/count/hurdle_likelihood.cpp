// The hurdle block of the count criterion (see hurdle.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// The count part at the index idx: ln P(y), P0 = P(0) and their derivatives in idx and theta.
struct CountPart {
  // dP and dP0 are slopes of ln P and ln P0, not of the probabilities themselves, in the index; tP
  // and tP0 are the same in theta and stay 0 for Poisson.
  double lambda = 0.0, lnP = 0.0, P0 = 0.0, dP = 0.0, dP0 = 0.0, tP = 0.0, tP0 = 0.0;
};

CountPart EvaluateCountPart(double y, double idx, double theta, bool nb) {
  CountPart o;
  // Keeps lambda between about 0.000045 and 22026, so the exponential cannot overflow.
  idx = std::clamp(idx, -10.0, 10.0);
  o.lambda = std::exp(idx);
  if (!nb) {
    o.lnP = y * idx - LogFactorialOfCount(y) - o.lambda;
    // The bounds keep ln(1 - P0) and P0 / (1 - P0) finite; the lower one acts once lambda passes
    // about 11.5.
    o.P0 = std::clamp(std::exp(-o.lambda), 1e-5, 0.9999999);
    o.dP = y - o.lambda;
    o.dP0 = -o.lambda;
    return o;
  }
  // r is the NB2 success probability and P0 = r^theta: lambda = 2 and theta = 2 give r = 0.5 and
  // P0 = 0.25.
  const double r = theta / (o.lambda + theta);
  o.lnP = LogGamma(y + theta) - LogFactorialOfCount(y) - LogGamma(theta) + theta * std::log(r) +
          y * std::log(1.0 - r);
  o.P0 = std::clamp(std::pow(r, theta), 1e-15, 0.999999999);
  // Follows from d ln r = -(1 - r) and d ln(1 - r) = r in the index; y = 3 with the numbers above
  // gives 5 * 0.5 - 2 = 0.5.
  o.dP = (y + theta) * r - theta;
  o.dP0 = -theta * (1.0 - r);
  o.tP = Digamma(y + theta) - Digamma(theta) + std::log(r) + (1.0 - r) - y * r / theta;
  o.tP0 = std::log(r) + 1.0 - r;
  return o;
}

// The hurdle equation at v for the observed side d: Fo, P0h and dlnFo/dv.
struct HurdleSide {
  double Fo = 0.0, P0h = 0.0, dFo = 0.0;
};

HurdleSide EvaluateHurdleSide(double v, double d, int link) {
  HurdleSide o;
  // Logit and probit are symmetric, so the observed side has probability F(sg * v). P0h is then
  // the same for either d: logit at v = 0.5 gives 0.378 both ways.
  const double sg = 2.0 * d - 1.0;
  if (link == 0) {
    const double t = std::clamp(sg * v, -100.0, 100.0);
    o.Fo = std::exp(t) / (1.0 + std::exp(t));
    o.P0h = d * (1.0 - o.Fo) + (1.0 - d) * o.Fo;
    o.dFo = sg * (1.0 - o.Fo);
  } else if (link == 1) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    o.Fo = NormalCdfPdfMills(sg * v, pdf, l0, l1);
    o.P0h = d * (1.0 - o.Fo) + (1.0 - d) * o.Fo;
    o.dFo = sg * l1;
  } else {
    // exp(-exp(v)) and its complement without cancellation; the index is bounded only where
    // the probabilities reach 0 or 1 in double precision.
    const double s = std::exp(std::clamp(v, -36.0, 6.5));
    o.P0h = std::exp(-s);
    const double Q = -std::expm1(-s);
    o.Fo = d > 0.0 ? Q : o.P0h;
    o.dFo = d > 0.0 ? o.P0h / Q * s : -s;
  }
  return o;
}

}  // namespace

HurdlePrediction PredictHurdle(const CountCriterionSettingsRecord& c, double idx, double v,
                               double theta) {
  // y = 0 and d = 0 are placeholders, as lambda, P0 and P0h do not depend on them.
  const CountPart cp = EvaluateCountPart(0.0, idx, theta, c.hurdleCountKind == 1);
  const HurdleSide hs = EvaluateHurdleSide(v, 0.0, c.hurdleLink);
  HurdlePrediction p;
  p.hurdleZero = hs.P0h;
  p.countZero = cp.P0;
  // Chance of a positive count times the zero-truncated mean: P0h = 0.4 and a Poisson lambda of 2
  // give 0.6 * 2 / 0.8647 = 1.388.
  p.expected = (1.0 - hs.P0h) * cp.lambda / (1.0 - cp.P0);
  return p;
}

// Must stay the same formula as lnL in EvaluateHurdleLikelihood. idx is used as given, so the
// caller adds any log exposure.
double HurdleObservationLogL(const CountCriterionSettingsRecord& c, double y, double idx, double v,
                             double theta) {
  const double d = y > 0.0 ? 1.0 : 0.0;
  const CountPart cp = EvaluateCountPart(y, idx, theta, c.hurdleCountKind == 1);
  const HurdleSide hs = EvaluateHurdleSide(v, d, c.hurdleLink);
  return std::log(hs.Fo) + d * (cp.lnP - std::log(1.0 - cp.P0));
}

void EvaluateHurdleLikelihood(const CriterionRequest& request, Vec1<const double> b,
                              CriterionOutput& out, const CountCriterionData& data) {
  const int n = b.size();
  int& err = out.err;
  const CountCriterionSettingsRecord& c = data.settings;
  const CountSampleRecord& s = data.sample;
  const int K = s.K, M = s.M;
  const bool nb = c.hurdleCountKind == 1;
  const bool hessian = ClearCountCriterionOutput(request, n, out);
  // b holds the K count slopes, the M hurdle coefficients and, for the negative binomial, theta
  // last.
  if (!s.active || n != K + M + (nb ? 1 : 0)) {
    err = 137;
    return;
  }
  const double theta = nb ? b[n] : 0.0;
  if (nb && theta <= 0.0) {
    err = 141;
    return;
  }
  CountObservationTermsRecord* sink = StartCountObservationTerms(data, s.N, n);
  CriterionBlockSums total(n, hessian);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    std::vector<double> gi(Z(n + 1), 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double* z = s.Zr(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      const double d = y > 0.0 ? 1.0 : 0.0;
      // The log exposure enters with a fixed coefficient of 1.
      double idx = s.logExposure[Z(i)], v = 0.0;
      for (int k = 1; k <= K; ++k) idx += b[k] * x[k - 1];
      for (int m = 1; m <= M; ++m) v += b[K + m] * z[m - 1];
      const CountPart cp = EvaluateCountPart(y, idx, theta, nb);
      const HurdleSide hs = EvaluateHurdleSide(v, d, c.hurdleLink);
      const double ratio = cp.P0 / (1.0 - cp.P0);
      const double lnL = std::log(hs.Fo) + d * (cp.lnP - std::log(1.0 - cp.P0));
      t.F -= w * lnL;
      // The truncation term -ln(1 - P0) has slope ratio * dP0. Poisson with lambda = 2 and y = 3
      // gives 1 - 0.1565 * 2 = 0.687, which is y less the truncated mean 2.313. For a zero count d
      // makes it 0, so zeros inform gamma alone.
      const double dbeta = d * (cp.dP + ratio * cp.dP0);
      for (int k = 1; k <= K; ++k) gi[Z(k)] = -dbeta * x[k - 1];
      for (int m = 1; m <= M; ++m) gi[Z(K + m)] = -hs.dFo * z[m - 1];
      if (nb) gi[Z(n)] = -d * (cp.tP + ratio * cp.tP0);
      for (int k = 1; k <= n; ++k) t.g[Z(k)] += w * gi[Z(k)];
      KeepCountObservationTerms(sink, i, n, lnL, gi, -1.0);
      // The Hessian is approximated by the outer product of the gradients; gi is unweighted, so w
      // enters once.
      if (hessian) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), out.H.base());
}

}  // namespace tbk
