// The panel count likelihood with support points (see panel_count_likelihood.h).
#include "fsrc/count/panel_count_likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/prescan/exp_mean_panel_loader.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kPriorLimit = 20.0;
constexpr double kIndexLimit = 30.0;
// exp of a class index beyond this overflows; the point is not computable.
constexpr double kOverflowIndex = 700.0;

// ln(e^a + e^b).
double LogAddExp(double a, double b) {
  const double top = std::max(a, b);
  return top + std::log(std::exp(a - top) + std::exp(b - top));
}

// One group at the full parameters b (1-based): ln L_i, the score s(1..n) and, when wanted, each
// class's log posterior numerator ln p_m + ln L_m (eta, M values) and its period means and
// likelihoods (M x m values). Every product over periods and the mixture over classes is formed
// in logs, so that no count, however large, underflows a group's likelihood. Returns 0 or 137.
struct GroupTerms {
  explicit GroupTerms(const PanelCountSample& s)
      : eta(Z(s.M)), lnL(Z(s.M)), cg(Z(s.M) * Z(s.Parameters() + 1)) {}
  Vec eta, lnL, cg;  // per class: ln L_m and its gradient in the class's own positions
  Vec lambda, like;  // per class and period (listing)
};

int Group(const PanelCountSample& s, const double* b, const Vec& p, int g, GroupTerms& t,
          double& lnLi, double* score, bool listing) {
  const int K = s.K, R = s.R, M = s.M, S = s.S, n = s.Parameters(), W = s.width();
  const int t0 = s.first[Z(g)], m = s.first[Z(g + 1)] - t0;
  if (listing) {
    t.lambda.assign(Z(M) * Z(m), 0.0);
    t.like.assign(Z(M) * Z(m), 0.0);
  }
  std::fill(t.lnL.begin(), t.lnL.end(), 0.0);
  std::fill(t.cg.begin(), t.cg.end(), 0.0);
  const int qd = K + M * R + M;  // d starts after this position
  for (int tt = 0; tt < m; ++tt) {
    const double y = s.y[Z(t0 + tt)];
    const double* v = s.v.data() + Z(t0 + tt) * Z(W);
    // The participation probability omega, ln omega, ln(1 - omega) and its density f.
    double omega = 1.0, lnw = 0.0, ln1w = 0.0, f = 0.0;
    if (S > 0) {
      double dw = 0.0;
      for (int j = 0; j < S; ++j) dw += b[qd + 1 + j] * v[K + R + j];
      if (s.link == 1) {
        omega = NormalCdf(dw);
        f = std::exp(-0.5 * dw * dw) * 0.39894228040143267794;
      } else {
        if (std::fabs(dw) > kIndexLimit) return kCriterionNotComputable;
        omega = 1.0 / (1.0 + std::exp(-dw));
        f = (1.0 - omega) * omega;
      }
      lnw = std::log(omega);
      ln1w = std::log1p(-omega);
    }
    double bx = 0.0;
    for (int k = 0; k < K; ++k) bx += b[k + 1] * v[k];
    if (std::fabs(bx) > kIndexLimit) return kCriterionNotComputable;
    const bool zero = std::trunc(y) == 0.0;
    const double lgy = LogFactorialOfCount(y);
    for (int c = 0; c < M; ++c) {
      double a = bx;
      for (int r = 0; r < R; ++r) a += b[K + c * R + r + 1] * v[K + r];
      if (a > kOverflowIndex) return kCriterionNotComputable;
      const double lam = std::exp(a);
      const double lnP = y * a - lgy - lam;
      // ln L_mt and the share omega P / L of the Poisson regime in L_mt.
      double lnLt = lnP, share = 1.0;
      if (S > 0) {
        lnLt = zero ? LogAddExp(lnw + lnP, ln1w) : lnw + lnP;
        if (zero) share = std::exp(lnw + lnP - lnLt);
      }
      if (!std::isfinite(lnLt)) return kCriterionNotComputable;
      t.lnL[Z(c)] += lnLt;
      if (listing) {
        t.lambda[Z(c) * Z(m) + Z(tt)] = lam;
        t.like[Z(c) * Z(m) + Z(tt)] = std::exp(lnLt);
      }
      // The class gradient: positions 1..K beta, K+1..K+R this class's c, then d.
      double* cg = t.cg.data() + Z(c) * Z(n + 1);
      const double da = (y - lam) * share;
      for (int k = 0; k < K; ++k) cg[k + 1] += da * v[k];
      for (int r = 0; r < R; ++r) cg[K + r + 1] += da * v[K + r];
      if (S > 0) {
        // (P - [y = 0]) f / L_mt
        const double dd = zero ? (std::exp(lnP) - 1.0) * f * std::exp(-lnLt) : f / omega;
        for (int j = 0; j < S; ++j) cg[K + R + j + 1] += dd * v[K + R + j];
      }
    }
  }
  // The mixture, in logs: ln L_i = top + ln sum_m p_m exp(ln L_m - top).
  double top = -std::numeric_limits<double>::infinity();
  for (int c = 0; c < M; ++c) {
    t.eta[Z(c)] = std::log(p[Z(c)]) + t.lnL[Z(c)];
    top = std::max(top, t.eta[Z(c)]);
  }
  double sum = 0.0;
  for (int c = 0; c < M; ++c) sum += std::exp(t.eta[Z(c)] - top);
  lnLi = top + std::log(sum);
  if (score == nullptr) return 0;
  for (int q = 1; q <= n; ++q) score[q] = 0.0;
  for (int c = 0; c < M; ++c) {
    const double post = std::exp(t.eta[Z(c)] - lnLi);
    const double* cg = t.cg.data() + Z(c) * Z(n + 1);
    for (int k = 1; k <= K; ++k) score[k] += post * cg[k];
    for (int r = 1; r <= R; ++r) score[K + c * R + r] += post * cg[K + r];
    for (int j = 1; j <= S; ++j) score[qd + j] += post * cg[K + R + j];
    score[K + M * R + c + 1] += post - p[Z(c)];
  }
  return 0;
}

// The class probabilities; false when a |q_m| exceeds 20.
bool Priors(const PanelCountSample& s, const double* b, Vec& p) {
  const int at = s.K + s.M * s.R;
  p.assign(Z(s.M), 0.0);
  double sum = 0.0;
  for (int c = 0; c < s.M; ++c) {
    const double q = b[at + c + 1];
    if (std::fabs(q) > kPriorLimit) return false;
    p[Z(c)] = std::exp(q);
    sum += p[Z(c)];
  }
  for (double& v : p) v /= sum;
  return true;
}

}  // namespace

bool LoadPanelCountSample(PanelCountSample& s, int y, const std::vector<int>& x,
                          const std::vector<int>& z, const std::vector<int>& w, int period_word,
                          const std::vector<int>& listwise_deleted_rows) {
  ExpMeanPanelSpec spec;
  spec.listwise_deleted_rows = listwise_deleted_rows;
  spec.y = y;
  spec.x = x;
  spec.x.insert(spec.x.end(), z.begin(), z.end());
  spec.x.insert(spec.x.end(), w.begin(), w.end());
  spec.period_word = period_word;
  ExpMeanPanel p;
  if (!LoadExpMeanPanel(p, spec)) return false;
  s.K = static_cast<int>(x.size());
  s.R = static_cast<int>(z.size());
  s.S = static_cast<int>(w.size());
  s.y = std::move(p.y);
  s.v = std::move(p.x);
  s.row = std::move(p.row);
  s.first = std::move(p.first);
  return true;
}

void EvaluatePanelCountLikelihood(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, PanelCountSample& s) {
  const int n = s.Parameters();
  const ParameterRestrictionTable& table = RestrictionsOrNone(s.restrictions);
  EvaluateOverFreeParameters(
      request, table, b_given, out, n, [&](const double* b, double& F, double* g, double* H) {
        Vec p;
        if (!Priors(s, b, p)) return kCriterionNotComputable;
        int empty = 0;
        for (int gi = 0; gi < s.groups(); ++gi) empty += s.first[Z(gi + 1)] == s.first[Z(gi)];
        s.empty_groups = empty;
        CriterionBlockSums total(n, H != nullptr);
        const int err =
            SumGroupsOverBlocks(s.first, total, [&](int first, int last, CriterionBlockSums& t) {
              GroupTerms terms(s);
              Vec sc(Z(n + 1), 0.0);
              for (int gi = first; gi < last; ++gi) {
                if (s.first[Z(gi + 1)] == s.first[Z(gi)]) continue;
                double l = 0.0;
                const int e = Group(s, b, p, gi, terms, l, sc.data(), false);
                if (e != 0) return e;
                t.F -= l;
                for (int q = 1; q <= n; ++q) t.g[Z(q)] -= sc[Z(q)];
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, 1.0, sc.data());
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
}

PanelCountListing ListPanelCountClasses(const PanelCountSample& s, const std::vector<double>& b) {
  PanelCountListing out;
  const std::size_t N = s.y.size();
  out.cls.assign(N, 0);
  out.posterior.assign(N, 0.0);
  out.fitted.assign(N, 0.0);
  out.probability.assign(N, 0.0);
  Vec p;
  if (!Priors(s, b.data(), p)) return out;
  GroupTerms terms(s);
  for (int gi = 0; gi < s.groups(); ++gi) {
    const int t0 = s.first[Z(gi)], m = s.first[Z(gi + 1)] - t0;
    if (m == 0) continue;
    double l = 0.0;
    if (Group(s, b.data(), p, gi, terms, l, nullptr, true) != 0) continue;
    int best = 0;
    double top = -1e20;
    for (int c = 0; c < s.M; ++c) {
      const double lp = terms.eta[Z(c)] - l;
      if (lp > top) {
        top = lp;
        best = c;
      }
    }
    for (int tt = 0; tt < m; ++tt) {
      const std::size_t i = Z(t0 + tt);
      out.cls[i] = best + 1;
      out.posterior[i] = std::exp(std::max(top, -30.0));
      out.fitted[i] = terms.lambda[Z(best) * Z(m) + Z(tt)];
      out.probability[i] = terms.like[Z(best) * Z(m) + Z(tt)];
    }
  }
  return out;
}

}  // namespace tbk
