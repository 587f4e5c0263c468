// The extended tobit (see extended_tobit.h).
#include "fsrc/limited/extended_tobit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

constexpr double kHalfLogTwoPi = 0.5 * 1.8378770664093453;
constexpr double kRhoLimit = 0.999;
// Below this |rho| the two equations are treated as independent, which replaces the bivariate
// probability by a product of two univariate ones.
constexpr double kNoCorrelation = 1e-6;
constexpr double kIhsThreshold = 1e-6;

}  // namespace

// Builds the indexes by walking the parameter vector in its stored order, then branches on the
// outcome: a probability for a zero, a density with Jacobian and participation term for a
// positive.
double ExtendedTobitLogLikelihood(const ExtendedTobitSample& s, int i, const double* p) {
  const auto u = static_cast<std::size_t>(i);
  const int K = s.K;
  const double* x = s.x.data() + u * static_cast<std::size_t>(K);
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += p[k] * x[k - 1];
  const double sigma = p[K + 1];
  double t = 0.0;
  for (int j = 1; j <= s.nh; ++j)
    t += p[K + 1 + j] * s.z[u * static_cast<std::size_t>(s.nh) + static_cast<std::size_t>(j - 1)];
  const double si = sigma * std::exp(t);
  const double a = xb / si;
  // Marks the last parameter already read. It moves past the hurdle coefficients and rho only when
  // they exist, so theta is at the next place in every form.
  int at = K + 1 + s.nh;
  double q = 0.0, rho = 0.0;
  if (s.hurdle) {
    for (int j = 1; j <= s.nq; ++j)
      q += p[at + j] * s.v[u * static_cast<std::size_t>(s.nq) + static_cast<std::size_t>(j - 1)];
    at += s.nq;
    if (s.correlated) rho = p[++at];
  }
  const double theta = s.ihs ? p[at + 1] : 0.0;
  const double y = s.y[u];
  // A zero arises when either the participation or the amount is not positive, hence 1 - P with
  // the hurdle. Without it the lower tail is taken directly, with no subtraction from one.
  if (y <= 0.0) {
    if (!s.hurdle) return std::log(NormalCdf(-a));
    const double P = std::fabs(rho) <= kNoCorrelation ? NormalCdf(q) * NormalCdf(a)
                                                      : BivariateNormalCdfRho(q, a, rho);
    return std::log(1.0 - P);
  }
  double yt = y, J = 0.0;
  if (s.ihs && std::fabs(theta) > kIhsThreshold) {
    yt = std::fabs(theta) < 1e-5 ? y : std::asinh(theta * y) / theta;
    // J is the log of 1 + theta^2 y^2 and enters the likelihood halved, because the Jacobian is
    // one over the square root. With theta = 0.5 and y = 2, yt is about 1.763 and the term is -0.5
    // ln 2 = -0.347.
    J = std::log(1.0 + theta * theta * y * y);
  }
  const double r = (yt - xb) / si;
  double ll = -std::log(si) - 0.5 * r * r - kHalfLogTwoPi - 0.5 * J;
  // Participation is conditional on the amount residual r; dividing by sqrt(1 - rho^2)
  // standardizes what is left of its error.
  if (s.hurdle)
    ll += std::log(std::fabs(rho) <= kNoCorrelation
                       ? NormalCdf(q)
                       : NormalCdf((q + rho * r) / std::sqrt(1.0 - rho * rho)));
  return ll;
}

void EvaluateExtendedTobitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                    CriterionOutput& out, ExtendedTobitSample& s) {
  const int np = s.Parameters();
  out.err = 0;
  out.F = 0.0;
  if (b.size() != np) {
    out.err = 137;
    return;
  }
  // Written as a negated test so that a NaN sigma is refused as well.
  if (!(b[s.K + 1] > 0.0)) {
    out.err = 141;
    return;
  }
  if (s.hurdle && s.correlated && std::fabs(b[s.K + 1 + s.nh + s.nq + 1]) >= kRhoLimit) {
    out.err = 142;
    return;
  }
  const bool hessian = request.curvature;
  // Sized before the blocks start, so each block only fills the entries of its own observations.
  if (hessian && s.keep_terms) s.term.assign(static_cast<std::size_t>(s.N), 0.0);
  if (hessian && s.keep_scores)
    s.score.assign(static_cast<std::size_t>(s.N) * static_cast<std::size_t>(np), 0.0);
  CriterionBlockSums total(np, hessian);
  out.err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
    // Each block has its own copy of the parameters, since the differencing gets a writable
    // pointer to them. Both vectors are 1-based.
    std::vector<double> p(b.base(), b.base() + np + 1), d(static_cast<std::size_t>(np) + 1);
    for (int i = first; i < last; ++i) {
      // The score by central differences, each step from the unperturbed value.
      CentralDifferenceJacobian(
          p.data(), np, 1,
          [&s, i](const double* q, double* logl) {
            logl[0] = ExtendedTobitLogLikelihood(s, i, q);
            return true;
          },
          d.data() + 1);
      const double ll = ExtendedTobitLogLikelihood(s, i, p.data());
      const double w = s.w[static_cast<std::size_t>(i)];
      // F gathers ln L itself while g gathers the negative of the score. The outer products are
      // the same under either sign.
      sums.F += w * ll;
      for (int k = 1; k <= np; ++k)
        sums.g[static_cast<std::size_t>(k)] -= w * d[static_cast<std::size_t>(k)];
      if (hessian) AddWeightedOuterProduct(sums.H.data(), np, w, d.data());
      if (hessian && s.keep_terms) s.term[static_cast<std::size_t>(i)] = ll;
      if (hessian && s.keep_scores)
        std::copy(
            d.begin() + 1, d.end(),
            s.score.begin() + static_cast<std::ptrdiff_t>(i) * static_cast<std::ptrdiff_t>(np));
    }
    return 0;
  });
  // After an error in a block the sums are incomplete and are not copied out.
  if (out.err != 0) return;
  CopySummedCriterion(total, np, hessian, out);
}

}  // namespace tbk
