// The criterion of the ordered probit with an endogenous regressor (see ivop_criterion.h).
#include "fsrc/choice/ivop_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

constexpr double kLnSqrt2Pi = 0.91893853320467274178;
constexpr int kTrialRefused = 141;

}  // namespace

// Relies on theta > 0 and |rho| < 1, which ComputeIvopCriterion checks at the trial point before
// calling.
double IvopObservationLogLikelihood(const IvopSetup& s, const double* p, int o, double& e) {
  const int K = s.K, T = s.T, kI = s.kI;
  const double rho = p[K + T];
  const double* g = p + K + T + 1;
  const double theta = p[K + T + 1 + kI];
  const double* x = s.x.data() + Z(o) * Z(K);
  const double* z = s.z.data() + Z(o) * Z(kI);
  double a = 0.0, gz = 0.0;
  for (int k = 0; k < K; ++k) a += p[k] * x[k];
  for (int k = 0; k < kI; ++k) gz += g[k] * z[k];
  e = theta * s.y2[Z(o)] - gz;
  a += rho * e;
  // The factored form keeps its accuracy when rho is close to 1 or -1, where squaring first would
  // lose digits.
  const double r = 1.0 / std::sqrt((1.0 - rho) * (1.0 + rho));
  const int y = s.outcome[Z(o)];
  // mu(0) is fixed at zero and not stored, so mu(1) is found at p[K].
  const auto mu = [&](int j) { return j == 0 ? 0.0 : p[K + j - 1]; };
  double P = 0.0;
  if (y == 0)
    P = UnboundedNormalCdf(-a * r);
  else if (y <= T)
    P = UnboundedNormalCdf((mu(y) - a) * r) - UnboundedNormalCdf((mu(y - 1) - a) * r);
  else
    P = UnboundedNormalCdf((a - mu(T)) * r);
  // The floor keeps every observation in every evaluation.
  P = std::max(P, kIvopProbabilityFloor);
  return std::log(P) + std::log(theta) - 0.5 * e * e - kLnSqrt2Pi;
}

void ComputeIvopCriterion(const CriterionRequest& request, Vec1<const double> b,
                          CriterionOutput& out, IvopSetup& s) {
  const int nfree = b.size();
  const int n_all = s.All();
  const int kI = s.kI;
  if (!s.active || nfree != s.Free()) {
    out.err = kCriterionNotComputable;
    return;
  }
  Vec p(Z(n_all), 0.0);
  for (int i = 1; i <= nfree; ++i) p[Z(i - 1)] = b[i];
  // In the two-step form b stops after rho, and the rest of the full vector is filled from the
  // first step.
  if (s.two_step) {
    for (int k = 0; k < kI; ++k) p[Z(s.K + s.T + 1 + k)] = s.g1[Z(k)];
    p[Z(n_all - 1)] = s.theta1;
  }
  const double rho = p[Z(s.K + s.T)];
  // The comparisons are negated so that a NaN is refused too.
  if ((!s.two_step && !(p[Z(n_all - 1)] > 0.0)) || !(std::fabs(rho) < 1.0)) {
    out.err = kTrialRefused;
    return;
  }
  const bool curvature = request.curvature;
  // With K = 3, T = 1 and kI = 4 there are 10 parameters in all and 15 extended scores, which
  // makes 120 packed products.
  const int n_ext = s.Extended();
  const double theta1 = p[Z(n_all - 1)];
  // The free parameters' sums, and the extended outer products beside them.
  CriterionBlockSums total(nfree, curvature, curvature ? n_ext * (n_ext + 1) / 2 : 0);
  SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    Vec q = p;  // each block perturbs its own copy
    Vec score(Z(n_ext + 1), 0.0);
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double e = 0.0, unused = 0.0;
      // The criterion is minimised, so F gathers -ln L, and the scores below carry the same sign.
      t.F -= w * IvopObservationLogLikelihood(s, q.data(), o, e);
      // Central differences of -ln L over every parameter, the held ones too.
      for (int j = 0; j < n_all; ++j) {
        const double v = q[Z(j)];
        // The step is relative with a floor: a value of 2 moves by 0.0002, a value of 0 by
        // 0.000001.
        const double h = IvopStep(v);
        q[Z(j)] = v + h;
        const double up = IvopObservationLogLikelihood(s, q.data(), o, unused);
        q[Z(j)] = v - h;
        const double down = IvopObservationLogLikelihood(s, q.data(), o, unused);
        // Puts the saved value back instead of adding h again, so no rounding error builds up over
        // the observations.
        q[Z(j)] = v;
        score[Z(j + 1)] = -(up - down) / (2.0 * h);
      }
      // Held parameters come last in the order, so the first nfree scores are exactly the free
      // ones.
      for (int j = 1; j <= nfree; ++j) t.g[Z(j)] += w * score[Z(j)];
      if (!curvature) continue;
      // e still belongs to the unperturbed point, because the shifted evaluations wrote their
      // residuals to `unused`.
      for (int k = 0; k < kI; ++k) score[Z(n_all + 1 + k)] = e * s.z[Z(o) * Z(kI) + Z(k)];
      score[Z(n_ext)] = 1.0 / theta1 - e * s.y2[Z(o)];
      // Curvature is the weighted sum of score outer products, so no second derivatives are taken.
      AddWeightedOuterProduct(t.H.data(), nfree, w, score.data());
      AddWeightedOuterProduct(t.extra.data(), n_ext, w, score.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), curvature ? out.H.base() : nullptr);
  // Evaluations without curvature leave the products of the last one that had it in place.
  if (curvature) s.extended.assign(total.extra.begin(), total.extra.end());
}

}  // namespace tbk
