// Survival with normal heterogeneity and selection (see survival_selection.h).
#include "fsrc/duration/survival_selection.h"
#include "fsrc/duration/survival_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/quadrature.h"

namespace tbk {

namespace {

// Evaluates the log likelihood, score and outer-product Hessian of survival models whose normal
// effect is integrated out by quadrature. For each observation the criterion loops over the signed
// nodes, takes the duration's likelihood and log derivatives from EvaluateSurvivalContribution,
// multiplies in a probit term under selection, and divides the summed derivatives by the summed
// likelihood. Results gather in block sums over the full parameters and are reduced to the free
// ones at the end. The floors below keep logarithms and divisions away from zero.
constexpr double kExponentBound = 30.0;
constexpr double kFloor = 1e-20;
constexpr double kLikelihoodFloor = 1e-10;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kInvSqrtPi = 0.56418958354775628695;

}  // namespace

void EvaluateSurvivalContribution(double y, double mu, double sigma, double d, double& L,
                                  double& Lmu, double& Lsigma, int type) {
  if (type >= 5) {
    // Gompertz on the duration itself: 5 the accelerated form, 6 the proportional-hazards one.
    double l = 0.0;
    GompertzLogLikelihood(mu, sigma, y, d, type == 6, l, Lmu, Lsigma);
    L = std::exp(l);
    return;
  }
  // The location is added to y, not subtracted: y = 1, mu = -0.5 and sigma = 2 give z = 0.25. The
  // clamp bounds z however small sigma becomes.
  const double z = std::clamp((y + mu) / sigma, -kExponentBound, kExponentBound);
  double S = 0.0, f = 0.0, r = 0.0, c = 0.0;
  SurvivalDensityTerms(type, z, d, S, f, r, c);
  L = std::exp(d * std::log(std::max(f / sigma, kFloor)) +
               (1.0 - d) * std::log(std::max(S, kFloor)));
  // r serves as minus the derivative of ln L in z. Since dz/dmu is 1/sigma and dz/dsigma is
  // -z/sigma, the two lines follow, the extra -d/sigma coming from the density's 1/sigma factor.
  Lmu = -r / sigma;
  Lsigma = (r * z - d) / sigma;
}

void EvaluateSurvivalSelectionCriterion(const CriterionRequest& request, Vec1<const double> b_free,
                                        CriterionOutput& out, SurvivalModelSetup& m) {
  const int nfree = b_free.size();
  const int K = m.K;
  const bool selection = m.normal_form == 2;
  const int ms = selection ? m.msel : 0;
  const bool has_sigma = m.type != 4;
  // With K = 3, selection and ms = 2, n is 8: beta in 1 to 3, s in 4, gamma in 5 and 6, rho in 7
  // and sigma in 8. Sigma is last whenever it exists, which is why it is read as b[n].
  const int n = K + 1 + (selection ? ms + 1 : 0) + (has_sigma ? 1 : 0);
  FullParameters full(RestrictionsOrNone(m.restrictions), b_free, n);
  const double* b = full.b.data();
  out.F = 0.0;
  out.err = 0;
  for (int i = 1; i <= nfree; ++i) out.g[i] = 0.0;
  const double sigma = has_sigma ? b[n] : 1.0;
  // The contribution routine's type: the Gompertz proportional-hazards form passes 6; its
  // sigma, the growth rate of the hazard, takes any real value.
  const int ctype = m.type == 5 && m.ph_form ? 6 : m.type;
  // Written as !(sigma > 0.0) so that a NaN is refused too. The return leaves F and the free
  // gradient at zero, so err must be looked at before they are used.
  if (ctype == 6 ? !std::isfinite(sigma) : !(sigma > 0.0)) {
    out.err = 141;
    return;
  }
  const double s_het = b[K + 1];
  const double rho = selection ? b[K + ms + 2] : 0.0;
  // The rule's non-negative nodes, each used with both signs (a node at 0 once).
  std::vector<double> half_node, half_weight;
  TakeHermiteHalfRule(CurrentQuadratureRule, half_node, half_weight);
  std::vector<double> node, weight;
  for (std::size_t k = 0; k < half_node.size(); ++k) {
    const double x = half_node[k];
    const double w = half_weight[k] * kInvSqrtPi;
    for (double sign : {-1.0, 1.0}) {
      // The change of variable e = sqrt(2) x turns the rule's weight into the standard normal
      // density, which brings in the factor 1/sqrt(pi). A node at 0 is entered twice with half its
      // weight, so its total stays w.
      node.push_back(sign * kSqrt2 * x);
      weight.push_back(x == 0.0 ? 0.5 * w : w);
    }
  }
  const bool hessian = request.curvature;
  const bool keep = m.StartKeptTerms(hessian, n);
  CriterionBlockSums total(n, hessian);
  SumCriterionOverBlocks(m.N, total, [&](int first, int last, CriterionBlockSums& sums) {
    // The score buffer belongs to the block and is cleared for each observation; index 0 is
    // unused.
    std::vector<double> sc(static_cast<std::size_t>(n) + 1);
    for (int i = first; i < last; ++i) {
      const auto u = static_cast<std::size_t>(i);
      const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
      const double y = m.y[u], d = m.d[u], w = m.w[u];
      double a = 0.0;
      for (int j = 0; j < K; ++j) a += b[j + 1] * x[j];
      const double* z = selection ? m.zsel.data() + static_cast<std::ptrdiff_t>(i) * ms : nullptr;
      double c = 0.0, qs = 1.0;
      bool observed = true;
      if (selection) {
        for (int j = 0; j < ms; ++j) c += b[K + 2 + j] * z[j];
        observed = m.ysel[u] > 0.5;
        qs = observed ? 1.0 : -1.0;
      }
      std::fill(sc.begin(), sc.end(), 0.0);
      double Li = 0.0;
      for (std::size_t k = 0; k < node.size(); ++k) {
        const double e = node[k];
        double D = 1.0, Lmu = 0.0, Ls = 0.0;
        // An unselected observation skips this call and keeps D = 1 with zero derivatives, so only
        // its probit term enters the likelihood.
        if (observed) EvaluateSurvivalContribution(y, a + s_het * e, sigma, d, D, Lmu, Ls, ctype);
        double Pi = 1.0, mills = 0.0;
        if (selection) {
          // qs flips the index for unselected rows, giving the probability of the outcome seen.
          // mills carries the same sign and is the derivative of ln Pi in the index, which z[j]
          // and e then spread over gamma and rho.
          const double v = qs * (rho * e + c);
          Pi = std::max(NormalCdf(v), kFloor);
          mills = qs * NormalPdf(v) / Pi;
        }
        const double t = weight[k] * D * Pi;
        Li += t;
        // t times a log derivative is the derivative of this node's term, so the sums are
        // derivatives of Li until they are divided by it below.
        for (int j = 0; j < K; ++j) sc[static_cast<std::size_t>(j) + 1] += t * Lmu * x[j];
        sc[static_cast<std::size_t>(K) + 1] += t * Lmu * e;
        if (selection) {
          for (int j = 0; j < ms; ++j) sc[static_cast<std::size_t>(K + 2 + j)] += t * mills * z[j];
          sc[static_cast<std::size_t>(K + ms) + 2] += t * mills * e;
        }
        if (has_sigma) sc[static_cast<std::size_t>(n)] += t * Ls;
      }
      // This is about -23.03. In the branch that keeps it the score must be cleared, since sc
      // still holds undivided sums.
      double l = std::log(kLikelihoodFloor);
      if (std::fabs(Li) >= kLikelihoodFloor) {
        l = std::log(Li);
        for (int j = 1; j <= n; ++j) sc[static_cast<std::size_t>(j)] /= Li;
      } else {
        std::fill(sc.begin(), sc.end(), 0.0);
      }
      sums.F -= w * l;
      for (int j = 1; j <= n; ++j)
        sums.g[static_cast<std::size_t>(j)] -= w * sc[static_cast<std::size_t>(j)];
      if (keep) {
        m.obs_logl[u] = w * l;
        // Rows are n wide over the full parameters, with j shifted to start at 0: for n = 8, u = 2
        // and j = 1 the slot is 16.
        for (int j = 1; j <= n; ++j)
          m.obs_score[u * static_cast<std::size_t>(n) + static_cast<std::size_t>(j) - 1] =
              w * sc[static_cast<std::size_t>(j)];
      }
      if (!hessian) continue;
      // The weight enters once here, whereas products of the kept scores, which already carry w,
      // would hold it squared.
      for (int p = 1; p <= n; ++p)
        for (int r = 1; r <= p; ++r)
          sums.H[static_cast<std::size_t>(PackedIndex(p, r))] +=
              w * sc[static_cast<std::size_t>(p)] * sc[static_cast<std::size_t>(r)];
    }
    return 0;
  });
  out.F = total.F;
  std::copy(total.g.begin(), total.g.end(), full.g.begin());
  if (!std::isfinite(out.F)) out.err = 137;
  // CarryBack works on this array in place, so it gets the same room as the vectors of
  // FullParameters.
  std::vector<double> Hf(hessian ? full.room : 0, 0.0);
  if (hessian) std::copy(total.H.begin(), total.H.end(), Hf.begin());
  full.CarryBack(hessian ? Hf.data() : nullptr, out);
}

}  // namespace tbk
