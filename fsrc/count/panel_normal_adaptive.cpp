// The normal-effect panel Poisson by adaptive quadrature (see panel_normal_adaptive.h).
#include "fsrc/count/panel_normal_adaptive.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/count/count_log_densities.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kIndexLimit = 300.0;  // as the plain rule's criterion bounds the index
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
constexpr int kModeIterations = 200;
constexpr int kFitIterations = 200;
constexpr int kStepHalvings = 40;
constexpr double kFitTolerance = 1e-14;

// The index of observation t without the effect, bounded as the criterion bounds it.
double IndexOf(const ExpMeanPanel& p, const double* b, int t) {
  // Rows of x are p.K + p.C wide, though just the first K columns enter the index. b counts from 1
  // and x from 0, hence b[k + 1].
  const double* x = p.x.data() + Z(t) * Z(p.K + p.C);
  double a = p.offset.empty() ? 0.0 : p.offset[Z(t)];
  for (int k = 0; k < p.K; ++k) a += x[k] * b[k + 1];
  return std::clamp(a, -kIndexLimit, kIndexLimit);
}

// The mode of h(u) = Y u - Lambda e^u - u^2 / (2 s2): the root of the decreasing
// Y - Lambda e^u - u / s2, by Newton steps kept inside a bracket that bisection shrinks.
double Mode(double Y, double Lambda, double s2) {
  // At u = s2 Y the derivative is -Lambda e^u <= 0, and at u = -s2 Lambda it is Y + Lambda (1 -
  // e^u) >= 0, so the root lies between them. The cap at 700 keeps e^u finite. With Y = 3, Lambda
  // = 2, s2 = 0.5 the bracket is [-1, 1.5]; the start ln 1.5 = 0.405 has derivative -0.811, so it
  // becomes hi, and the Newton step gives 0.243.
  double lo = std::min(0.0, std::max(-s2 * Lambda, -700.0));
  double hi = std::max(0.0, std::min(s2 * Y, 700.0));
  // ln(Y / Lambda) is the mode without the normal term; a group with Y = 0 has no finite one and
  // starts at the lower end.
  double u = Y > 0.0 ? std::clamp(std::log(Y / Lambda), lo, hi) : lo;
  for (int it = 0; it < kModeIterations; ++it) {
    const double e = Lambda * std::exp(u);
    const double d1 = Y - e - u / s2, d2 = -e - 1.0 / s2;
    if (d1 > 0.0)
      lo = u;
    else
      hi = u;
    double next = u - d1 / d2;
    // Written as a negation so that a NaN step also falls back to bisection.
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const bool done = std::fabs(next - u) <= 1e-13 * (1.0 + std::fabs(u));
    u = next;
    if (done || hi - lo <= 1e-13 * (1.0 + std::fabs(u))) break;
  }
  return u;
}

// Group i: ln L_i and, with s, its score s(1..K+1). false when a value is not finite.
bool GroupTerms(const ExpMeanPanel& p, const double* b, int i, Vec& sx, Vec& lx, double& lnL,
                double* s) {
  const int K = p.K;
  const int t0 = p.first[Z(i)], t1 = p.first[Z(i + 1)];
  const double theta = b[K + 1];
  // theta^2 = 2 sigma^2: theta = 1 means sigma = 0.707 and s2 = 0.5.
  const double sigma = std::fabs(theta) / std::sqrt(2.0), s2 = sigma * sigma;
  double Y = 0.0, Lambda = 0.0, C0 = 0.0;
  std::fill(sx.begin(), sx.end(), 0.0);
  std::fill(lx.begin(), lx.end(), 0.0);
  for (int t = t0; t < t1; ++t) {
    const double y = p.y[Z(t)], a = IndexOf(p, b, t), e = std::exp(a);
    const double* x = p.x.data() + Z(t) * Z(p.K + p.C);
    Y += y;
    Lambda += e;
    // C0 gathers what does not depend on u, so the nodes below need just Y, Lambda and C0, not
    // another pass over the periods.
    C0 += y * a - LogFactorialOfCount(y);
    for (int k = 0; k < K; ++k) {
      sx[Z(k)] += y * x[k];
      lx[Z(k)] += e * x[k];
    }
  }
  const double u0 = Mode(Y, Lambda, s2);
  // The curvature of -h at the mode is c = Lambda e^u0 + 1/s2. With tau = sqrt(2/c), e^(-c (u -
  // u0)^2 / 2) becomes e^(-x^2), the Hermite weight. For Lambda e^u0 = 3 and s2 = 0.5, c = 5 and
  // tau = 0.632.
  const double tau = std::sqrt(2.0 / (Lambda * std::exp(u0) + 1.0 / s2));
  // The nodes u = u0 + tau x for x = -x_k, then +x_k; the weights omega_k e^(x^2).
  const int H = static_cast<int>(p.node.size());
  double top = -std::numeric_limits<double>::infinity();
  Vec term(Z(2 * H)), at(Z(2 * H));
  for (int j = 0; j < 2 * H; ++j) {
    // p.node holds one half of a symmetric rule; a node at zero would be counted twice.
    const double x = (j < H ? -1.0 : 1.0) * p.node[Z(j % H)];
    const double u = u0 + tau * x;
    at[Z(j)] = u;
    term[Z(j)] = std::log(p.weight[Z(j % H)]) + x * x + C0 + Y * u - Lambda * std::exp(u) -
                 u * u / (2.0 * s2) - std::log(sigma) - kLogSqrtTwoPi;
    top = std::max(top, term[Z(j)]);
  }
  double sum = 0.0, E1 = 0.0, E2 = 0.0;
  for (int j = 0; j < 2 * H; ++j) {
    // Scaling by the largest term makes it 1, so a group whose likelihood underflows still has a
    // usable sum; top returns in lnL.
    const double c = std::exp(term[Z(j)] - top), u = at[Z(j)];
    sum += c;
    E1 += c * std::exp(u);
    E2 += c * u * u;
  }
  // ln tau is the Jacobian of u = u0 + tau x.
  lnL = std::log(tau) + top + std::log(sum);
  if (!std::isfinite(lnL)) return false;
  if (s == nullptr) return true;
  // E1 and E2 become the means of e^u and u^2 given the group's counts. The score is the
  // derivative of the integral itself: the nodes' own movement with b is not differentiated.
  E1 /= sum;
  E2 /= sum;
  for (int k = 0; k < K; ++k) s[k + 1] = sx[Z(k)] - E1 * lx[Z(k)];
  // Chain rule from sigma to theta; the sign follows theta because sigma takes its absolute value.
  const double dsigma = (theta < 0.0 ? -1.0 : 1.0) / std::sqrt(2.0);
  s[K + 1] = dsigma * (E2 / (s2 * sigma) - 1.0 / sigma);
  return std::isfinite(s[K + 1]);
}

constexpr int kNotFinite = 1;

}  // namespace

// logl returns as +ln L, while g and H belong to -ln L. H is the sum of weighted outer products of
// the group scores, not second derivatives, and is accumulated only when g is also given.
bool AdaptiveNormalEffectLogLikelihood(const ExpMeanPanel& p, const double* b, double& logl,
                                       double* g, double* H) {
  const int n = p.K + 1;
  // sigma = 0 would divide by zero in 1/s2; the negated test also rejects NaN.
  if (!(std::fabs(b[n]) > 0.0) || p.node.empty()) return false;
  const bool scores = g != nullptr;
  CriterionBlockSums total(n, H != nullptr);
  const int err =
      SumGroupsOverBlocks(p.first, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec sx(Z(p.K)), lx(Z(p.K)), s(Z(n + 1), 0.0);
        for (int i = first; i < last; ++i) {
          if (p.first[Z(i + 1)] == p.first[Z(i)]) continue;
          double l = 0.0;
          if (!GroupTerms(p, b, i, sx, lx, l, scores ? s.data() : nullptr)) return kNotFinite;
          const double w = p.w.empty() ? 1.0 : p.w[Z(i)];
          t.F -= w * l;
          if (!scores) continue;
          for (int q = 1; q <= n; ++q) t.g[Z(q)] -= w * s[Z(q)];
          if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, w, s.data());
        }
        return 0;
      });
  if (err != 0) return false;
  logl = -total.F;
  if (scores) total.CopyTo(total.F, g, H);
  return std::isfinite(logl);
}

// b_io holds the slopes in 1..K and theta in K + 1, and is written only on success. Success
// includes stopping at the iteration limit or when no step improves ln L. one_at is the slope that
// absorbs the effect's mean, 0 for none.
bool FitAdaptiveNormalEffect(const ExpMeanPanel& p, std::vector<double>& b_io, int one_at) {
  const int K = p.K, n = K + 1;
  if (p.groups() < 1 || p.node.empty()) return false;
  Vec b(b_io.begin(), b_io.begin() + n + 1);
  if (!(b[Z(n)] > 0.0)) {
    // The moment start: the groups' totals about the Poisson means M_i vary as
    // M_i + M_i^2 (e^(sigma^2) - 1) under a normal effect; through the origin,
    // e^(sigma^2) - 1 = sum ((Y - M)^2 - M) M^2 / sum M^4.
    double num = 0.0, den = 0.0;
    for (int i = 0; i < p.groups(); ++i) {
      double Y = 0.0, M = 0.0;
      for (int t = p.first[Z(i)]; t < p.first[Z(i + 1)]; ++t) {
        Y += p.y[Z(t)];
        M += std::exp(IndexOf(p, b.data(), t));
      }
      num += ((Y - M) * (Y - M) - M) * M * M;
      den += M * M * M * M;
    }
    const double k = den > 0.0 ? num / den : 0.0;
    // The floor keeps theta positive when the totals show no overdispersion. For k = 0.5, s2 = ln
    // 1.5 = 0.405 and theta = 0.900.
    const double s2 = std::log1p(std::max(k, 0.01));
    b[Z(n)] = std::sqrt(2.0 * s2);
    // E[e^u] = e^(s2/2), so lowering this coefficient by s2/2 keeps the mean counts at the Poisson
    // fit's.
    if (one_at > 0) b[Z(one_at)] -= 0.5 * s2;
  }
  const std::size_t packed = Z(n * (n + 1) / 2 + 1);
  Vec g(Z(n + 1)), H(packed), work(Z(n + 1)), trial(Z(n + 1));
  double logl = 0.0;
  if (!AdaptiveNormalEffectLogLikelihood(p, b.data(), logl, g.data(), H.data())) return false;
  for (int it = 0; it < kFitIterations; ++it) {
    double logdet = 0.0;
    int singular = 0;
    // The inverse overwrites H, so H must be evaluated afresh after each accepted step.
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 0, 0, singular);
    if (singular != 0) return false;
    // The step -H^-1 g (g the gradient of -ln L).
    Vec step(Z(n + 1), 0.0);
    double decrement = 0.0;
    for (int r = 1; r <= n; ++r) {
      for (int c = 1; c <= n; ++c) step[Z(r)] -= H[Z(PackedIndex(r, c))] * g[Z(c)];
      decrement -= step[Z(r)] * g[Z(r)];
    }
    // The decrement g' H^-1 g does not depend on the regressors' units.
    if (decrement < kFitTolerance) break;
    double lambda = 1.0, next = 0.0;
    bool moved = false;
    for (int h = 0; h < kStepHalvings && !moved; ++h, lambda *= 0.5) {
      for (int q = 1; q <= n; ++q) trial[Z(q)] = b[Z(q)] + lambda * step[Z(q)];
      // theta is tested first, so a step across zero is halved, not evaluated.
      moved = trial[Z(n)] > 0.0 && AdaptiveNormalEffectLogLikelihood(p, trial.data(), next) &&
              next > logl;
    }
    if (!moved) break;
    b = trial;
    if (!AdaptiveNormalEffectLogLikelihood(p, b.data(), logl, g.data(), H.data())) return false;
  }
  for (int q = 1; q <= n; ++q) b_io[Z(q)] = b[Z(q)];
  return true;
}

// logl must be the fixed rule's value at this same b, or the difference would not measure
// quadrature error.
void WarnOfInexactQuadrature(const ExpMeanPanel& p, const std::vector<double>& b, double logl) {
  double adaptive = 0.0;
  if (!AdaptiveNormalEffectLogLikelihood(p, b.data(), adaptive)) return;
  if (std::fabs(logl - adaptive) <= kInexactQuadratureTolerance) return;
  int err = 0;
  ReportRegisteredError(kInexactQuadratureWarning, err);
  // Muting skips just the detail lines here; the warning itself has already been registered.
  if (WarningMuteSwitch == 1) return;
  const int points = 2 * static_cast<int>(p.node.size());
  ReportErrorDetail(
      recio::FormatLine("('ln L by the ',I2,'-point rule',F14.4,', by adaptive quadrature',F14.4)",
                        {points, logl, adaptive}));
  ReportErrorDetail("The estimates may sit at one of several maxima of the rule's ln L.");
}

}  // namespace tbk
