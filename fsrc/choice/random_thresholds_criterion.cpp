// The random-thresholds ordered criterion (see random_thresholds_criterion.h).
#include "fsrc/choice/random_thresholds_criterion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

constexpr double kCellFloor = 1e-9;
// Groups a block of the worker pool sums: a group costs R replications of all its rows, so
// the blocks are far smaller than those of rows; fixed, so that the sums do not depend on the
// number of lanes.
constexpr int kGroupsPerBlock = 16;
constexpr double kLogisticLimit = 150.0;
const double kInverseRootTwoPi = 1.0 / std::sqrt(2.0 * std::numbers::pi);

// F(a) and its density f(a) of the link.
double LinkCdf(bool logistic, double a, double& f) {
  if (logistic) {
    const double t = std::clamp(a, -kLogisticLimit, kLogisticLimit);
    const double L = 1.0 / (1.0 + std::exp(-t));
    f = L * (1.0 - L);
    return L;
  }
  f = kInverseRootTwoPi * std::exp(-0.5 * a * a);
  return NormalCdf(a);
}

// The positions (0-based offsets into b, b[1] the first) of the parameter blocks.
struct Layout {
  int beta, alpha, tau, delta, sigma, gamma, theta, Delta;
  explicit Layout(const RandomThresholdsSample& s) {
    beta = 0;
    alpha = s.K;
    tau = alpha + s.J;
    delta = tau + s.J;
    sigma = delta + s.Z;
    gamma = sigma + (s.random_coefficients ? s.K : 0);
    theta = gamma + s.V;
    Delta = theta + (s.random_scale ? 1 : 0);
  }
};

// Work of one group's replication: the outcome cells' quantities (J' + 1 cut points).
struct CellWork {
  explicit CellWork(const RandomThresholdsSample& s)
      : ew(Z(s.J + 1)), mu(Z(s.J + 1)), A(Z(s.J + 1)), F(Z(s.J + 1)), f(Z(s.J + 1)), beta(Z(s.K)) {}
  Vec ew, mu, A, F, f, beta;
};

// One row at one replication: ln P(y) and its derivatives added into d (1..n). With effects,
// the row's dP/dI, dP/d(delta'z) and dP/d ln s of every outcome added into S, Sz, Sv times
// scale. base[1..J], when given, holds the replication's exp(alpha_j + tau_j w_j).
double RowTerm(const RandomThresholdsSample& s, const Layout& at, const double* b, int o,
               const double* draw, double* d, CellWork& c, double* S, double* Sz, double* Sv,
               double scale, const double* base = nullptr) {
  const int K = s.K, J = s.J;
  const double* x = s.x.data() + Z(o) * Z(K);
  const double* h = s.M > 0 ? s.hm.data() + Z(o) * Z(s.M) : nullptr;
  const double* v = s.random_coefficients ? draw + J : nullptr;
  // The index with the row's own coefficients.
  double I = 0.0;
  for (int k = 0; k < K; ++k) {
    double bk = b[at.beta + k + 1];
    for (int m = 0; m < s.M; ++m) bk += b[at.Delta + k * s.M + m + 1] * h[m];
    if (v != nullptr) bk += b[at.sigma + k + 1] * v[k];
    c.beta[Z(k)] = bk;
    I += bk * x[k];
  }
  // The scale.
  double lns = 0.0;
  const double* cv = s.V > 0 ? s.hc.data() + Z(o) * Z(s.V) : nullptr;
  for (int m = 0; m < s.V; ++m) lns += b[at.gamma + m + 1] * cv[m];
  const double u = s.random_scale ? draw[J + (s.random_coefficients ? K : 0)] : 0.0;
  if (s.random_scale) lns += b[at.theta + 1] * u;
  const double sc = std::exp(lns);
  // The thresholds.
  const double* tz = s.Z > 0 ? s.tz.data() + Z(o) * Z(s.Z) : nullptr;
  double dz = 0.0;
  for (int m = 0; m < s.Z; ++m) dz += b[at.delta + m + 1] * tz[m];
  const double E = std::exp(dz);
  c.mu[0] = 0.0;
  for (int j = 1; j <= J; ++j) {
    const double wj = draw[s.common_draw ? 0 : j - 1];
    const double step = base != nullptr ? base[j] : std::exp(b[at.alpha + j] + b[at.tau + j] * wj);
    c.ew[Z(j)] = step * E;
    c.mu[Z(j)] = c.mu[Z(j - 1)] + c.ew[Z(j)];
  }
  const int y = std::clamp(s.y[Z(o)], 0, J + 1);
  // The cut points around the observed cell (all of them for the effects).
  const int lo = S != nullptr ? 0 : std::max(y - 1, 0), hi = S != nullptr ? J : std::min(y, J);
  for (int j = lo; j <= hi; ++j) {
    c.A[Z(j)] = (c.mu[Z(j)] - I) / sc;
    c.F[Z(j)] = LinkCdf(s.logistic, c.A[Z(j)], c.f[Z(j)]);
  }
  if (S != nullptr) {
    for (int j = 0; j <= J + 1; ++j) {
      const double fl = j >= 1 ? c.f[Z(j - 1)] : 0.0, fh = j <= J ? c.f[Z(j)] : 0.0;
      const double ml = j >= 1 ? c.mu[Z(j - 1)] : 0.0, mh = j <= J ? c.mu[Z(j)] : 0.0;
      const double al = j >= 1 ? c.A[Z(j - 1)] : 0.0, ah = j <= J ? c.A[Z(j)] : 0.0;
      S[j] += scale * (fl - fh) / sc;
      Sz[j] += scale * (fh * mh - fl * ml) / sc;
      Sv[j] += scale * (fl * al - fh * ah);
    }
  }
  const double Fh = y <= J ? c.F[Z(y)] : 1.0;
  const double Fl = y >= 1 ? c.F[Z(y - 1)] : 0.0;
  double P = Fh - Fl;
  if (!(P > kCellFloor)) return std::log(kCellFloor);
  // d ln P / d A_j of the two cut points around the cell.
  const double gh = y <= J ? c.f[Z(y)] / P : 0.0;
  const double gl = y >= 1 ? -c.f[Z(y - 1)] / P : 0.0;
  const double dI = -(gh + gl) / sc;
  double dlns = 0.0;
  if (y <= J) dlns -= gh * c.A[Z(y)];
  if (y >= 1) dlns -= gl * c.A[Z(y - 1)];
  for (int k = 0; k < K; ++k) {
    d[at.beta + k + 1] += dI * x[k];
    if (v != nullptr) d[at.sigma + k + 1] += dI * x[k] * v[k];
    for (int m = 0; m < s.M; ++m) d[at.Delta + k * s.M + m + 1] += dI * x[k] * h[m];
  }
  for (int m = 0; m < s.V; ++m) d[at.gamma + m + 1] += dlns * cv[m];
  if (s.random_scale) d[at.theta + 1] += dlns * u;
  // d ln P / d mu_j for the cut points j >= 1; alpha_l and tau_l move mu_l and all above it.
  const double dmh = y >= 1 && y <= J ? gh / sc : 0.0;  // mu_y (y >= 1)
  const double dml = y >= 2 ? gl / sc : 0.0;            // mu_(y-1) (y - 1 >= 1)
  double dzsum = 0.0;
  if (y >= 1 && y <= J) dzsum += dmh * c.mu[Z(y)];
  if (y >= 2) dzsum += dml * c.mu[Z(y - 1)];
  for (int l = 1; l <= J; ++l) {
    double g = 0.0;
    if (y >= 1 && y <= J && l <= y) g += dmh;
    if (y >= 2 && l <= y - 1) g += dml;
    if (g == 0.0) continue;
    const double de = g * c.ew[Z(l)];
    const double wl = draw[s.common_draw ? 0 : l - 1];
    d[at.alpha + l] += de;
    d[at.tau + l] += de * wl;
  }
  for (int m = 0; m < s.Z; ++m) d[at.delta + m + 1] += dzsum * tz[m];
  return std::log(P);
}

// The draws of every group, once per sample and settings, made in blocks on the pool.
void PrepareDraws(RandomThresholdsSample& s, const SimulationDraws& draws) {
  const int G = s.Groups(), D = s.Dimension(), R = draws.R;
  const bool same = !s.draw_cache.empty() && s.cache_R == R && s.cache_D == D &&
                    s.cache_groups == G && s.cache_halton == draws.halton &&
                    s.cache_seed == draws.base_seed;
  if (same) return;
  s.draw_cache.clear();
  if (Z(G) * Z(D) * Z(R) > kDrawCacheLimit) return;
  Vec table(Z(G) * Z(D) * Z(R));
  CriterionBlockSums unused(0, false);
  SumCriterionOverBlocks(G, kGroupsPerBlock, unused, [&](int first, int last, CriterionBlockSums&) {
    for (int i = first; i < last; ++i)
      RandomThresholdsDraws(draws, D, i + 1, table.data() + Z(i) * Z(D) * Z(R));
    return 0;
  });
  s.draw_cache = std::move(table);
  s.cache_R = R;
  s.cache_D = D;
  s.cache_groups = G;
  s.cache_halton = draws.halton;
  s.cache_seed = draws.base_seed;
}

}  // namespace

void RandomThresholdsDraws(const SimulationDraws& draws, int D, int i, double* e) {
  SimulationDraws all = draws;
  all.R = D * draws.R;
  SimulatedSelectionUniforms(all, i, e);
  for (int r = 0; r < all.R; ++r) {
    double z = 0.0, pdf = 0.0;
    int status = 0;
    InverseNormalCdf(e[r], z, pdf, status);
    e[r] = z;
  }
}

namespace {

// One group's terms with the work of a block: ln l_r and the derivative vectors of the R
// replications.
struct GroupWork {
  GroupWork(const RandomThresholdsSample& s, int R)
      : at(s), c(s), lnl(Z(R)), d(Z(R) * Z(s.Parameters() + 1)), base(Z(s.J + 1)) {}
  Layout at;
  CellWork c;
  Vec lnl, d, base;
};

void GroupTerms(const RandomThresholdsSample& s, const double* b, int g, const double* e, int R,
                double& lnL, double* score, GroupWork& w) {
  const int n = s.Parameters();
  const int D = s.Dimension();
  std::fill(w.d.begin(), w.d.end(), 0.0);
  const int first = s.first[Z(g)], last = s.first[Z(g + 1)];
  for (int r = 0; r < R; ++r) {
    double* dr = w.d.data() + Z(r) * Z(n + 1);
    const double* draw = e + Z(r) * Z(D);
    for (int j = 1; j <= s.J; ++j)
      w.base[Z(j)] =
          std::exp(b[w.at.alpha + j] + b[w.at.tau + j] * draw[s.common_draw ? 0 : j - 1]);
    double sum = 0.0;
    for (int o = first; o < last; ++o)
      sum += RowTerm(s, w.at, b, o, draw, dr, w.c, nullptr, nullptr, nullptr, 0.0, w.base.data());
    w.lnl[Z(r)] = sum;
  }
  // L = (1/R) sum exp(ln l_r), scaled by the largest term; the score the l-weighted average.
  const double top = *std::max_element(w.lnl.begin(), w.lnl.end());
  double total = 0.0;
  std::fill(score, score + n + 1, 0.0);
  for (int r = 0; r < R; ++r) {
    const double q = std::exp(w.lnl[Z(r)] - top);
    total += q;
    const double* dr = w.d.data() + Z(r) * Z(n + 1);
    for (int j = 1; j <= n; ++j) score[j] += q * dr[j];
  }
  for (int j = 1; j <= n; ++j) score[j] /= total;
  lnL = top + std::log(total / R);
}

}  // namespace

void RandomThresholdsGroupTerms(const RandomThresholdsSample& s, const double* b, int g,
                                const double* e, int R, double& lnL, double* score) {
  GroupWork w(s, R);
  GroupTerms(s, b, g, e, R, lnL, score, w);
}

void ComputeRandomThresholdsCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                      CriterionOutput& out, RandomThresholdsSample& s,
                                      const SimulationDraws& draws) {
  const int n = s.Parameters();
  const int G = s.Groups();
  const int R = draws.R, D = s.Dimension();
  out.F = 0.0;
  if (G < 1 || R < 1) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  const int outcomes = s.J + 2;
  const double share = 1.0 / (static_cast<double>(R) * std::max(s.N, 1));
  PrepareDraws(s, draws);
  const double* cache = s.draw_cache.empty() ? nullptr : s.draw_cache.data();
  const RandomThresholdsSample& data = s;
  EvaluateOverFreeParameters(
      request, s.Restrictions(), b_given, out, n,
      [&](const double* bf, double& F, double* g, double* H) {
        CriterionBlockSums total(n, curvature, curvature ? 3 * outcomes : 0);
        const int err = SumCriterionOverBlocks(
            G, kGroupsPerBlock, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec own(cache == nullptr ? Z(D) * Z(R) : 0), score(Z(n + 1)), scratch(Z(n + 1));
              GroupWork work(data, R);
              for (int i = first; i < last; ++i) {
                const double* e = cache != nullptr ? cache + Z(i) * Z(D) * Z(R) : own.data();
                if (cache == nullptr) RandomThresholdsDraws(draws, D, i + 1, own.data());
                double lnL = 0.0;
                GroupTerms(data, bf, i, e, R, lnL, score.data(), work);
                const double w = data.w[Z(data.first[Z(i + 1)] - 1)];
                t.F -= w * lnL;
                for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * score[Z(j)];
                if (!curvature) continue;
                AddWeightedOuterProduct(t.H.data(), n, w, score.data());
                // The averaged effects of the outcome probabilities.
                double* S = t.extra.data() + 1;
                for (int r = 0; r < R; ++r)
                  for (int o = data.first[Z(i)]; o < data.first[Z(i + 1)]; ++o)
                    RowTerm(data, work.at, bf, o, e + Z(r) * Z(D), scratch.data(), work.c, S,
                            S + outcomes, S + 2 * outcomes, share);
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        if (curvature) {
          const auto at = total.extra.begin() + 1;
          s.S.assign(at, at + outcomes);
          s.Sz.assign(at + outcomes, at + 2 * outcomes);
          s.Sv.assign(at + 2 * outcomes, at + 3 * outcomes);
        }
        return 0;
      });
}

}  // namespace tbk
