// The panel criteria of the exponential-mean models (see panel_exp_mean_criterion.h).
#include "fsrc/duration/panel_exp_mean_criterion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kInverseSqrtPi = 0.56418958354775628695;
constexpr double kIndexLimit = 300.0;
constexpr double kRemIndexLimit = 50.0;
constexpr double kNegbinLambdaFloor = 0.001;
constexpr double kGroupLambdaFloor = 1e-100;
constexpr double kQuadratureFloor = 1e-80;  // code 18: the integrated likelihood's floor
constexpr double kRemFloor = 1e-100;        // code 41
constexpr double kShiftedLambdaFloor = 1e-90;
constexpr double kGammaLambdaFloor = 1e-80;
constexpr double kUpperU = 0.999999999999999;
constexpr double kUpperQ = 0.99999999999999;
constexpr double kThetaLimit = 100000.0;
constexpr double kGammaTypeFloor = 0.01;
constexpr double kNegbinRFloor = 0.001;

// The restrictions of the fit that handed the panel over (none when it handed none).
const ParameterRestrictionTable& RestrictionsOf(const ExpMeanPanel& p) {
  return RestrictionsOrNone(p.restrictions);
}

// What one group gives.
enum class GroupOutcome { kUsed, kSkipped, kAbandoned };

// The work storage of one lane, sized from the largest group.
struct GroupWork {
  explicit GroupWork(const ExpMeanPanel& p, int n)
      : lambda(Z(p.largest)),
        a(Z(p.largest)),
        pi(Z(p.largest)),
        lnP(Z(2 * p.node.size())),
        d(2 * p.node.size() * Z(n + 1)),
        xbar(Z(n + 1)) {}
  Vec lambda, a, pi, lnP, d, xbar;
};

// ln(1 + e^a) without overflow.
double Softplus(double a) {
  return a > 0.0 ? a + std::log1p(std::exp(-a)) : std::log1p(std::exp(a));
}

// The index of observation t without the effect (offset included).
double IndexOf(const ExpMeanPanel& p, const double* b, int t, double limit) {
  const double* x = p.x.data() + Z(t) * Z(p.K + p.C);
  double a = p.offset.empty() ? 0.0 : p.offset[Z(t)];
  for (int k = 0; k < p.K; ++k) a += x[k] * b[k + 1];
  return std::clamp(a, -limit, limit);
}

const double* RowX(const ExpMeanPanel& p, int t) {
  return p.x.data() + Z(t) * Z(p.K + p.C);
}

// The zero-inflation probability pi = 1/(1 + e^-v), v = z'gamma limited to [-300, 300]; gamma
// follows theta at K + 2.
double InflationProbability(const ExpMeanPanel& p, const double* b, const double* z) {
  double v = 0.0;
  for (int c = 0; c < p.C; ++c) v += z[c] * b[p.K + 2 + c];
  v = std::clamp(v, -kIndexLimit, kIndexLimit);
  return 1.0 / (1.0 + std::exp(-v));
}

// The quadrature of modes D and E and of code 41: for node j of the 2H (sign -1 first, then
// +1), lnP[j] the log of the product of the group's densities and d[j] (n + 1 per node, 1-based)
// the derivatives of that log. Then ln L and the score s by a shifted sum. Returns false when
// the group is abandoned.
template <typename Node>
bool Integrate(const ExpMeanPanel& p, int n, double floor, GroupWork& wk, double& lnL, double* s,
               Node&& node_terms) {
  const int H = static_cast<int>(p.node.size());
  int j = 0;
  for (int sign = -1; sign <= 1; sign += 2)
    for (int k = 0; k < H; ++k, ++j) {
      double* d = wk.d.data() + Z(j) * Z(n + 1);
      std::fill(d, d + n + 1, 0.0);
      if (!node_terms(sign * p.node[Z(k)], wk.lnP[Z(j)], d)) return false;
    }
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 2 * H; ++i) top = std::max(top, wk.lnP[Z(i)]);
  double L = 0.0;
  for (int i = 1; i <= n; ++i) s[i] = 0.0;
  for (int i = 0; i < 2 * H; ++i) {
    const double c = kInverseSqrtPi * p.weight[Z(i % H)] * std::exp(wk.lnP[Z(i)] - top);
    L += c;
    const double* d = wk.d.data() + Z(i) * Z(n + 1);
    for (int q = 1; q <= n; ++q) s[q] += c * d[q];
  }
  lnL = top + std::log(L);
  // At the floor the group counts with the floor's value and no score.
  if (!(lnL > std::log(floor))) {
    lnL = std::log(floor);
    for (int q = 1; q <= n; ++q) s[q] = 0.0;
    return true;
  }
  for (int q = 1; q <= n; ++q) s[q] /= L;
  return true;
}

// The group being evaluated: its observations t0 .. t0 + m - 1, sums over them and the lane's
// work storage (index a and lambda of each).
struct Group {
  const ExpMeanPanel& p;
  const double* b;
  int n, t0, m;
  GroupWork& wk;
  double lgY = 0.0;  // ln Gamma(Y + 1)
  double Lambda = 0.0, Y = 0.0;
  double y(int t) const { return p.y[Z(t0 + t)]; }
  // ln Gamma(y + 1) of observation t.
  double lgy(int t) const { return p.log_factorial[Z(t0 + t)]; }
  const double* x(int t) const { return RowX(p, t0 + t); }
  // s(1..K) += c x_t
  void AddSlopes(double* s, int t, double c) const {
    const double* xt = x(t);
    for (int k = 0; k < p.K; ++k) s[k + 1] += c * xt[k];
  }
};

// Mode B: the negative binomial likelihood conditional on the group's total.
double FixedNegbinGroup(const Group& G, double* s) {
  const double common = Digamma(G.Lambda) - Digamma(G.Y + G.Lambda);
  double lnL = LogGamma(G.Lambda) + G.lgY - LogGamma(G.Y + G.Lambda);
  for (int t = 0; t < G.m; ++t) {
    const double y = G.y(t), lam = G.wk.lambda[Z(t)];
    lnL += LogGamma(y + lam) - LogGamma(lam) - G.lgy(t);
    G.AddSlopes(s, t, lam * (Digamma(y + lam) - Digamma(lam) + common));
  }
  return lnL;
}

// Mode C: the Poisson with a gamma effect of mean 1 and shape theta, in closed form.
GroupOutcome GammaPoissonGroup(const Group& G, double* s, double& lnL, int& err) {
  const int K = G.p.K;
  const double theta = G.b[K + 1];
  const double u = theta / (theta + G.Lambda);
  if (!(u > kGammaLambdaFloor) || u > kUpperU) {
    err = kPanelExpMeanError;
    return GroupOutcome::kAbandoned;
  }
  const double ratio = (theta + G.Y) / (theta + G.Lambda);
  lnL = LogGamma(theta + G.Y) - LogGamma(theta) + theta * std::log(u) +
        G.Y * (std::log1p(-u) - std::log(G.Lambda));
  for (int t = 0; t < G.m; ++t) {
    const double lam = G.wk.lambda[Z(t)];
    if (lam < kGammaLambdaFloor) return GroupOutcome::kAbandoned;
    lnL += G.y(t) * G.wk.a[Z(t)] - G.lgy(t);
    G.AddSlopes(s, t, G.y(t) - lam * ratio);
  }
  s[K + 1] = 1.0 + std::log(u) + Digamma(theta + G.Y) - Digamma(theta) - u * (1.0 + G.Y / theta);
  return GroupOutcome::kUsed;
}

// Mode F: the negative binomial with a gamma-type (beta) effect.
double GammaNegbinGroup(const Group& G, double* s) {
  const int K = G.p.K;
  const double A = G.b[K + 1], D = G.b[K + 2];
  const double all = Digamma(A + D + G.Lambda + G.Y);
  double lnL = LogGamma(A + D) + LogGamma(A + G.Lambda) + LogGamma(D + G.Y) - LogGamma(A) -
               LogGamma(D) - LogGamma(A + D + G.Lambda + G.Y);
  const double common = Digamma(G.Lambda + A) - all;
  for (int t = 0; t < G.m; ++t) {
    const double y = G.y(t), lam = G.wk.lambda[Z(t)];
    lnL += LogGamma(y + lam) - LogGamma(lam) - G.lgy(t);
    G.AddSlopes(s, t, lam * (Digamma(y + lam) - Digamma(lam) + common));
  }
  s[K + 1] = Digamma(A + D) - all + Digamma(G.Lambda + A) - Digamma(A);
  s[K + 2] = Digamma(A + D) - all + Digamma(G.Y + D) - Digamma(D);
  return lnL;
}

// The binomial density of observation t at the shifted index a: ln f, and d ln f / d a in fd;
// with zero inflation the gamma entries of d (from K + 2) receive their derivatives.
double BinomialDensity(const Group& G, int t, double a, double& fd, double* d) {
  const ExpMeanPanel& p = G.p;
  const double y = G.y(t), N = p.trials[Z(G.t0 + t)];
  const double lnC = p.log_choose[Z(G.t0 + t)];
  const double sp = Softplus(a);  // -ln(1 - p)
  const double prob = 1.0 / (1.0 + std::exp(-a));
  const double lnB = y * (a - sp) - (N - y) * sp + lnC;
  fd = y - N * prob;
  if (p.C == 0) return lnB;
  const double pi = G.wk.pi[Z(t)];
  const double* z = G.x(t) + p.K;
  if (std::trunc(y) > 0.0) {
    for (int c = 0; c < p.C; ++c) d[p.K + 2 + c] += (1.0 - pi) * z[c];
    return std::log(pi) + lnB;
  }
  const double B = std::exp(lnB);
  const double f = pi * B + (1.0 - pi);
  fd = -N * prob * pi * B / f;
  for (int c = 0; c < p.C; ++c) d[p.K + 2 + c] += pi * (1.0 - pi) * (B - 1.0) * z[c] / f;
  return std::log(f);
}

// Modes D and E: the Poisson, binomial or negative binomial with a normal effect, by
// quadrature.
GroupOutcome NormalEffectGroup(const Group& G, PanelExpMeanMode mode, double* s, double& lnL) {
  const int K = G.p.K;
  const bool binomial = mode == PanelExpMeanMode::kNormalBinomial;
  const bool nb = mode == PanelExpMeanMode::kNormalNegbin;
  const int theta_at = nb ? K + 2 : K + 1;
  const double theta = G.b[theta_at];
  const double r = nb ? G.b[K + 1] : 0.0;
  const double lgr = nb ? LogGamma(r) : 0.0, psir = nb ? Digamma(r) : 0.0;
  // ln f of observation t at index a, its derivative fd; false abandons the group.
  auto density = [&](int t, double a, double& lnf, double& fd, double* d) {
    if (a < std::log(kShiftedLambdaFloor)) return false;
    const double y = G.y(t);
    if (binomial) {
      lnf = BinomialDensity(G, t, a, fd, d);
      return true;
    }
    const double lam = std::exp(a);
    if (!nb) {
      lnf = y * a - G.lgy(t) - lam;
      fd = y - lam;
      return true;
    }
    const double lnrl = std::log(r + lam);
    const double q = r / (r + lam);
    if (!(q > kQuadratureFloor) || q > kUpperQ) return false;
    const double lnq = std::log(r) - lnrl;
    lnf = y * (a - lnrl) + r * lnq + LogGamma(y + r) - lgr - G.lgy(t);
    fd = y * q - r * (1.0 - q);
    d[K + 1] += Digamma(y + r) - psir + lnq + 1.0 - q * (1.0 + y / r);
    return true;
  };
  const bool ok =
      Integrate(G.p, G.n, kQuadratureFloor, G.wk, lnL, s, [&](double z, double& lnP, double* d) {
        lnP = 0.0;
        for (int t = 0; t < G.m; ++t) {
          double lnf = 0.0, fd = 0.0;
          if (!density(t, G.wk.a[Z(t)] + theta * z, lnf, fd, d)) return false;
          lnP += lnf;
          G.AddSlopes(d, t, fd);
          d[theta_at] += fd * z;
        }
        return true;
      });
  return ok ? GroupOutcome::kUsed : GroupOutcome::kAbandoned;
}

// The terms of code 18 that do not depend on the parameters, once per loaded panel: each
// observation's ln Gamma(y + 1) (and ln C(N, y) with trials) and each group's ln Gamma(Y + 1),
// Y summed in observation order as the evaluation sums it.
void PrepareConstantTerms(ExpMeanPanel& p) {
  if (p.log_factorial.size() == p.y.size() && p.group_log_factorial.size() == Z(p.groups())) return;
  p.log_factorial.resize(p.y.size());
  for (std::size_t t = 0; t < p.y.size(); ++t) p.log_factorial[t] = LogGamma(p.y[t] + 1.0);
  p.log_choose.assign(p.trials.size(), 0.0);
  for (std::size_t t = 0; t < p.trials.size() && t < p.y.size(); ++t) {
    const double y = p.y[t], N = p.trials[t];
    p.log_choose[t] = LogGamma(N + 1.0) - LogGamma(N - y + 1.0) - p.log_factorial[t];
  }
  p.group_log_factorial.assign(Z(p.groups()), 0.0);
  for (int g = 0; g < p.groups(); ++g) {
    double Y = 0.0;
    for (int t = p.first[Z(g)]; t < p.first[Z(g + 1)]; ++t) Y += p.y[Z(t)];
    p.group_log_factorial[Z(g)] = LogGamma(Y + 1.0);
  }
}

// Mode A, the Poisson likelihood conditional on the group's total, for group g: p_t =
// lambda_t/Lambda; ln L = ln Gamma(Y + 1) + sum_t (y_t ln p_t - ln Gamma(y_t + 1)); xbar =
// sum_t p_t x_t; s = sum_t y_t (x_t - xbar); with Hexact the exact term w Y sum_t p_t (x_t -
// xbar)(x_t - xbar)'. The group's counts are summed first, so that a group without a positive
// count costs no exponential. n = K; with KK > 0 (K = KK) the sums over the regressors run in
// registers, with KK = 0 K is read from the panel.
template <int KK>
GroupOutcome FixedPoissonGroupFast(const ExpMeanPanel& p, const double* b, int g, GroupWork& wk,
                                   double& lnL, double* s, double w, double* Hexact, int& err) {
  const int t0 = p.first[Z(g)];
  const int m = p.first[Z(g + 1)] - t0;
  if (m == 0) return GroupOutcome::kSkipped;
  const int K = KK > 0 ? KK : p.K;
  const std::size_t stride = Z(K + p.C);
  const double* __restrict y = p.y.data() + t0;
  double Y = 0.0, Yint = 0.0;
  for (int t = 0; t < m; ++t) {
    Y += y[t];
    Yint += std::trunc(y[t]);
  }
  if (Yint == 0.0) return GroupOutcome::kSkipped;
  const double* __restrict x = p.x.data() + Z(t0) * stride;
  const double* __restrict offset = p.offset.empty() ? nullptr : p.offset.data() + t0;
  const double* __restrict lgy = p.log_factorial.data() + t0;
  double* __restrict a = wk.a.data();
  double* __restrict lambda = wk.lambda.data();
  double Lambda = 0.0;
  for (int t = 0; t < m; ++t) {
    const double* xt = x + Z(t) * stride;
    double v = offset == nullptr ? 0.0 : offset[t];
    for (int k = 0; k < K; ++k) v += xt[k] * b[k + 1];
    v = std::clamp(v, -kIndexLimit, kIndexLimit);
    const double lam = std::exp(v);
    a[t] = v;
    lambda[t] = lam;
    Lambda += lam;
  }
  if (Lambda < kGroupLambdaFloor) {
    err = kPanelExpMeanError;
    return GroupOutcome::kAbandoned;
  }
  const double lnLambda = std::log(Lambda);
  // xbar and the score (1-based): fixed arrays in registers, or the lane's storage and s.
  double xbar_fixed[KK + 1] = {}, s_fixed[KK + 1] = {};
  double* __restrict xbar = KK > 0 ? xbar_fixed : wk.xbar.data();
  double* __restrict score = KK > 0 ? s_fixed : s;
  for (int k = 0; k <= K; ++k) {
    xbar[k] = 0.0;
    score[k] = 0.0;
  }
  double l = p.group_log_factorial[Z(g)];
  for (int t = 0; t < m; ++t) {
    l += y[t] * (a[t] - lnLambda) - lgy[t];
    const double pt = lambda[t] / Lambda;
    const double* xt = x + Z(t) * stride;
    for (int k = 0; k < K; ++k) xbar[k + 1] += pt * xt[k];
  }
  for (int t = 0; t < m; ++t) {
    const double* xt = x + Z(t) * stride;
    for (int k = 0; k < K; ++k) score[k + 1] += y[t] * (xt[k] - xbar[k + 1]);
    if (Hexact == nullptr) continue;
    const double c = w * Y * lambda[t] / Lambda;
    for (int r = 1; r <= K; ++r)
      for (int q = 1; q <= r; ++q)
        Hexact[PackedIndex(r, q)] += c * (xt[r - 1] - xbar[r]) * (xt[q - 1] - xbar[q]);
  }
  if constexpr (KK > 0)
    for (int k = 0; k <= K; ++k) s[k] = score[k];
  lnL = l;
  return GroupOutcome::kUsed;
}

// Mode A for group g with the sums of the panel's K.
GroupOutcome FixedPoissonGroupOfK(const ExpMeanPanel& p, const double* b, int g, GroupWork& wk,
                                  double& lnL, double* s, double w, double* Hexact, int& err) {
  switch (p.K) {
    case 1:
      return FixedPoissonGroupFast<1>(p, b, g, wk, lnL, s, w, Hexact, err);
    case 2:
      return FixedPoissonGroupFast<2>(p, b, g, wk, lnL, s, w, Hexact, err);
    case 3:
      return FixedPoissonGroupFast<3>(p, b, g, wk, lnL, s, w, Hexact, err);
    case 4:
      return FixedPoissonGroupFast<4>(p, b, g, wk, lnL, s, w, Hexact, err);
    default:
      return FixedPoissonGroupFast<0>(p, b, g, wk, lnL, s, w, Hexact, err);
  }
}

// Group g of code 18 at the full parameters b: ln L and the score s(1..n); in mode A with
// curvature the exact term is added to Hexact. err is set to 246 for the failures that end the
// evaluation.
GroupOutcome PanelGroup(const ExpMeanPanel& p, PanelExpMeanMode mode, const double* b, int n, int g,
                        GroupWork& wk, double& lnL, double* s, double w, double* Hexact, int& err) {
  using M = PanelExpMeanMode;
  if (mode == M::kFixedPoisson) return FixedPoissonGroupOfK(p, b, g, wk, lnL, s, w, Hexact, err);
  Group G{
      p, b, n, p.first[Z(g)], p.first[Z(g + 1)] - p.first[Z(g)], wk, p.group_log_factorial[Z(g)]};
  const int K = p.K;
  if (G.m == 0) return GroupOutcome::kSkipped;
  const bool negbin =
      mode == M::kFixedNegbin || mode == M::kNormalNegbin || mode == M::kGammaNegbin;
  const bool inflated = mode == M::kNormalBinomial && p.C > 0;
  for (int t = 0; t < G.m; ++t) {
    const double a = IndexOf(p, b, G.t0 + t, kIndexLimit);
    const double lam = std::exp(a);
    wk.a[Z(t)] = a;
    wk.lambda[Z(t)] = lam;
    G.Lambda += lam;
    G.Y += G.y(t);
    if (negbin && (lam < kNegbinLambdaFloor || G.Lambda < kNegbinLambdaFloor)) {
      err = kPanelExpMeanError;
      return GroupOutcome::kAbandoned;
    }
    if (inflated) wk.pi[Z(t)] = InflationProbability(p, b, G.x(t) + K);
  }
  if (G.Lambda < kGroupLambdaFloor) {
    err = kPanelExpMeanError;
    return GroupOutcome::kAbandoned;
  }
  for (int q = 1; q <= n; ++q) s[q] = 0.0;
  switch (mode) {
    case M::kFixedNegbin:
      lnL = FixedNegbinGroup(G, s);
      return GroupOutcome::kUsed;
    case M::kGammaPoisson:
      return GammaPoissonGroup(G, s, lnL, err);
    case M::kGammaNegbin:
      lnL = GammaNegbinGroup(G, s);
      return GroupOutcome::kUsed;
    default:
      return NormalEffectGroup(G, mode, s, lnL);
  }
}

// Group g of code 41.
GroupOutcome RemGroup(const ExpMeanPanel& p, const double* b, int g, GroupWork& wk, double& lnL,
                      double* s) {
  const int t0 = p.first[Z(g)], t1 = p.first[Z(g + 1)];
  const int m = t1 - t0;
  const int K = p.K, n = K + 1;
  if (m == 0) return GroupOutcome::kSkipped;
  for (int t = 0; t < m; ++t) wk.a[Z(t)] = IndexOf(p, b, t0 + t, kRemIndexLimit);
  const double theta = b[n];
  const bool geometric = p.form == 12;
  Integrate(p, n, kRemFloor, wk, lnL, s, [&](double z, double& lnP, double* d) {
    lnP = 0.0;
    for (int t = 0; t < m; ++t) {
      const double y = p.y[Z(t0 + t)];
      const double a = wk.a[Z(t)] + theta * z;
      double fd = 0.0;
      if (geometric) {
        const double sp = Softplus(a);  // -ln q
        lnP += y * (a - sp) - sp;
        fd = (1.0 + y) / (1.0 + std::exp(a)) - 1.0;
      } else {
        const double lam = std::exp(a);
        lnP += a - lam * y;
        fd = 1.0 - lam * y;
      }
      const double* x = RowX(p, t0 + t);
      for (int k = 0; k < K; ++k) d[k + 1] += fd * x[k];
      d[n] += fd * z;
    }
    return true;
  });
  return GroupOutcome::kUsed;
}

// The share of each group's log likelihood for its rows (NaN: left as it is), written on the
// calling thread.
void StoreGroupShares(const ExpMeanPanel& p, const Vec& lnL, const Vec& share, bool exp_value) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 && !exp_value) return;
  for (int g = 0; g < p.groups(); ++g) {
    if (std::isnan(share[Z(g)])) continue;
    for (int t = p.first[Z(g)]; t < p.first[Z(g + 1)]; ++t) {
      const int row = p.row.empty() ? 0 : p.row[Z(t)];
      if (row <= 0) continue;
      if (exp_value) StoreExpValueInDataCell(row, 0, lnL[Z(g)]);
      if (logl_obs > 1) StoreDataCell(row, logl_obs - 1, share[Z(g)]);
    }
  }
}

// The sums over the groups, blocks of groups on the pool; extra(1) counts skipped groups. Each
// used group's ln L and share go to lnL and share when the panel stores its terms (else they
// are left empty).
template <typename Group>
int SumGroups(const ExpMeanPanel& p, int n, bool curvature, double& F, double* g, double* H,
              int& skipped, Vec& lnL, Vec& share, Group&& group) {
  if (p.store_terms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    lnL.assign(Z(p.groups()), nan);
    share.assign(Z(p.groups()), nan);
  }
  CriterionBlockSums total(n, curvature, 1);
  const int err =
      SumGroupsOverBlocks(p.first, total, [&](int first, int last, CriterionBlockSums& t) {
        GroupWork wk(p, n);
        Vec s(Z(n + 1), 0.0);
        for (int i = first; i < last; ++i) {
          const double w = p.w[Z(i)];
          double l = 0.0;
          int err = 0;
          const GroupOutcome o =
              group(i, wk, l, s.data(), w, curvature ? t.H.data() : nullptr, err);
          if (err != 0) return err;
          if (o == GroupOutcome::kSkipped) t.extra[1] += 1.0;
          if (o != GroupOutcome::kUsed) continue;
          t.F -= w * l;
          for (int q = 1; q <= n; ++q) t.g[Z(q)] -= w * s[Z(q)];
          if (!p.store_terms) continue;
          lnL[Z(i)] = l;
          share[Z(i)] = w * l / (p.first[Z(i + 1)] - p.first[Z(i)]);
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, H);
  skipped = static_cast<int>(total.extra[1]);
  return 0;
}

}  // namespace

void EvaluatePanelExpMeanCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                   CriterionOutput& out, ExpMeanPanel& p) {
  using M = PanelExpMeanMode;
  PrepareConstantTerms(p);
  const PanelExpMeanMode mode = p.mode();
  const int n = p.Parameters();
  const int K = p.K;
  EvaluateOverFreeParameters(
      request, RestrictionsOf(p), b_given, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        // The guards of the effect's parameters.
        if (mode == M::kGammaPoisson && (!(b[K + 1] > 0.0) || b[K + 1] > kThetaLimit))
          return kPanelExpMeanError;
        if (mode == M::kGammaNegbin &&
            (!(b[K + 1] > kGammaTypeFloor) || !(b[K + 2] > kGammaTypeFloor)))
          return kPanelExpMeanError;
        if (mode == M::kNormalNegbin && (!(b[K + 2] > 0.0) || !(b[K + 1] > kNegbinRFloor)))
          return kPanelExpMeanError;
        Vec lnL, share;
        const bool exact = mode == M::kFixedPoisson;
        int skipped = 0;
        const int err = SumGroups(
            p, n, H != nullptr, F, g, H, skipped, lnL, share,
            [&](int i, GroupWork& wk, double& l, double* s, double w, double* Ht, int& e) {
              const GroupOutcome o =
                  PanelGroup(p, mode, b, n, i, wk, l, s, w, exact ? Ht : nullptr, e);
              if (o == GroupOutcome::kUsed && Ht != nullptr && !exact)
                AddWeightedOuterProduct(Ht, n, w, s);
              return o;
            });
        p.skipped = skipped;
        if (err != 0) return err;
        if (p.store_terms) StoreGroupShares(p, lnL, share, p.second_list == 0);
        return 0;
      });
}

void EvaluateRandomEffectsLoglinearCriterion(const CriterionRequest& request,
                                             Vec1<const double> b_given, CriterionOutput& out,
                                             ExpMeanPanel& p) {
  const int n = p.K + 1;
  EvaluateOverFreeParameters(
      request, RestrictionsOf(p), b_given, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        Vec lnL, share;
        int skipped = 0;
        const int err =
            SumGroups(p, n, H != nullptr, F, g, H, skipped, lnL, share,
                      [&](int i, GroupWork& wk, double& l, double* s, double w, double* Ht, int&) {
                        const GroupOutcome o = RemGroup(p, b, i, wk, l, s);
                        if (o == GroupOutcome::kUsed && Ht != nullptr)
                          AddWeightedOuterProduct(Ht, n, w, s);
                        return o;
                      });
        if (err != 0) return err;
        if (p.store_terms) StoreGroupShares(p, lnL, share, false);
        return 0;
      });
}

}  // namespace tbk
