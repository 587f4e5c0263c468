// The heteroscedastic tobit and the lognormal regression (see censored_forms.h).
#include "fsrc/limited/censored_forms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

// ln sqrt(2 pi), subtracted in the heteroscedastic and lognormal densities; the joint form leaves
// it out, so its F stands on a different level.
constexpr double kLogRootTwoPi = 0.9189385332046727;
// Residual variances at or below this fraction of the mean square of y2 are rounding.
constexpr double kExactFit = 1e-20;
// Marks an observation whose term has not been written, as when an error ends the evaluation
// before it is reached.
constexpr double kNotEntered = std::numeric_limits<double>::quiet_NaN();

// The common frame of the two likelihoods: per observation i the routine `term` gives ln L_i
// and its score d(1..np) (unweighted); the sums, LOGL_OBS terms, kept scores and the count of
// observations between the limits follow here.
template <typename Term>
void SumObservations(const CriterionRequest& request, int np, CriterionOutput& out,
                     CensoredRegressionSample& s, Term&& term) {
  const bool hessian = request.curvature;
  // Terms and scores are stored only when curvature is asked for; a call for value and gradient
  // alone leaves the stores of the last curvature evaluation untouched.
  const bool keep = hessian && s.keep_terms;
  const bool keep_scores = hessian && s.keep_scores;
  if (keep) s.term.assign(static_cast<std::size_t>(s.N), kNotEntered);
  if (keep_scores)
    s.score.assign(static_cast<std::size_t>(s.N) * static_cast<std::size_t>(np), 0.0);
  CriterionBlockSums total(np, hessian, 1);
  out.err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
    // One-based, slot 0 unused. The buffer is reused and never cleared between observations, so
    // `term` must set every d(1..np).
    std::vector<double> d(static_cast<std::size_t>(np) + 1, 0.0);
    double inside = 0.0;
    for (int i = first; i < last; ++i) {
      double ll = 0.0;
      bool between = false;
      const int err = term(i, ll, d.data(), between);
      if (err != 0) return err;
      const double w = s.w[static_cast<std::size_t>(i)];
      if (between) inside += 1.0;
      sums.F += w * ll;
      // g collects the gradient of F = -ln L, hence the minus, while sums.F collects ln L itself
      // and changes sign only in CopySummedCriterion.
      for (int k = 1; k <= np; ++k) sums.g[static_cast<std::size_t>(k)] -= w * d[k];
      if (hessian) AddWeightedOuterProduct(sums.H.data(), np, w, d.data());
      if (keep) s.term[static_cast<std::size_t>(i)] = w * ll;
      // The kept score is unweighted, unlike the kept term, which carries w; observation i fills
      // the np values from i * np.
      if (keep_scores)
        std::copy(d.begin() + 1, d.end(), s.score.begin() + static_cast<std::ptrdiff_t>(i) * np);
    }
    sums.extra[1] = inside;
    return 0;
  });
  // After an error the outputs and the nonlimit count keep what they held before the sums.
  if (out.err != 0) return;
  s.nonlimit = static_cast<int>(total.extra[1]);
  CopySummedCriterion(total, np, hessian, out);
}

}  // namespace

// Only F changes sign here, as the summed g already belongs to -ln L. H is the packed triangle: np
// = 3 copies 6 elements.
void CopySummedCriterion(const CriterionBlockSums& total, int np, bool hessian,
                         CriterionOutput& out) {
  out.F = -total.F;
  for (int k = 1; k <= np; ++k) out.g[k] = total.g[static_cast<std::size_t>(k)];
  if (hessian)
    for (int k = 1; k <= PackedIndex(np, np); ++k) out.H[k] = total.H[static_cast<std::size_t>(k)];
  if (!std::isfinite(out.F)) out.err = 137;
}

// An upper tail is had by passing -z. At z = 0, p = 0.5, so the result is -0.6931 and lambda
// 0.7979.
double LogNormalCdfAndMills(double z, double& lambda) {
  double pdf = 0.0, l0 = 0.0, l1 = 0.0;
  const double p = NormalCdfPdfMills(z, pdf, l0, l1);
  lambda = l1;
  return std::log(p);
}

// Each observation yields two derivatives, in the index b'x and in ln s_i; the chain rule then
// spreads them over b, gamma and sigma.
void EvaluateHeteroscedasticCensoredRegression(const CriterionRequest& request,
                                               Vec1<const double> b, CriterionOutput& out,
                                               CensoredRegressionSample& s) {
  const int K = s.K, nz = s.nz, np = K + nz + 1;
  out.err = 0;
  out.F = 0.0;
  if (b.size() != np || s.model_type != kCensoredModelType) {
    out.err = 137;
    return;
  }
  const double sigma = b[np];
  // Written as a negation so that a NaN sigma is refused too.
  if (!(sigma > 0.0)) {
    out.err = 141;
    return;
  }
  SumObservations(request, np, out, s, [&](int i, double& ll, double* d, bool& between) {
    const auto u = static_cast<std::size_t>(i);
    const double* x = s.x.data() + u * static_cast<std::size_t>(K);
    const double* z = s.z.data() + u * static_cast<std::size_t>(nz);
    double xb = 0.0, t = 0.0;
    for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
    for (int j = 1; j <= nz; ++j) t += b[K + j] * z[j - 1];
    // Keeps exp(t) between about 3.1e-7 and 3.3e6, so that s_i neither overflows nor reaches zero
    // through the exponent.
    t = std::clamp(t, -kVarianceExponentLimit, kVarianceExponentLimit);
    const double si = sigma * std::exp(t);
    const double y = s.y[u], L = s.lower[u], U = s.upper[u];
    // dxb = d ln L / d(b'x), h = d ln L / d ln s_i.
    double dxb = 0.0, h = 0.0;
    // Both inequalities are strict: a y equal to a limit is censored. With xb = 1, si = 2, y = 3:
    // e = 1, ll = -2.1121, dxb = 0.5 and h = 0.
    if (y > L && y < U) {
      const double e = (y - xb) / si;
      ll = -0.5 * e * e - std::log(si) - kLogRootTwoPi;
      dxb = e / si;
      h = e * e - 1.0;
      between = true;
    } else {
      const bool below = y <= L;
      // k is the distance from the limit to the index in units of s_i, positive when the index
      // lies inside. With L = 0, xb = 1, si = 2: k = 0.5, ll = ln Phi(-0.5) = -1.1759.
      const double k = below ? (xb - L) / si : (U - xb) / si;
      double lambda = 0.0;
      ll = LogNormalCdfAndMills(-k, lambda);
      dxb = below ? -lambda / si : lambda / si;
      // ln Phi(-k) has derivative -lambda in k, and k falls by k per unit of ln s_i, so the
      // product is positive for k > 0.
      h = lambda * k;
    }
    for (int k = 1; k <= K; ++k) d[k] = dxb * x[k - 1];
    for (int j = 1; j <= nz; ++j) d[K + j] = h * z[j - 1];
    // ln s_i = ln sigma + t, so its derivative is 1/sigma in sigma and z_j in gamma_j.
    d[np] = h / sigma;
    return 0;
  });
}

// Takes two passes over the sample: the variance of v must be known in full before any
// observation's term can be formed.
void EvaluateJointCensoredRegression(const CriterionRequest& request, Vec1<const double> b,
                                     CriterionOutput& out, CensoredRegressionSample& s) {
  const int K = s.K, nz = s.nz, np = K + nz + 2;
  out.err = 0;
  out.F = 0.0;
  if (b.size() != np || s.N <= 0) {
    out.err = 137;
    return;
  }
  const double rho = b[np - 1], sigma = b[np];
  if (!(sigma > 0.0)) {
    out.err = 141;
    return;
  }
  const auto residual = [&](std::size_t i) {
    double v = s.y2[i];
    for (int j = 1; j <= nz; ++j) v -= b[K + j] * s.z[i * static_cast<std::size_t>(nz) + j - 1];
    return v;
  };
  double vv = 0.0, yy = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double v = residual(static_cast<std::size_t>(i));
    vv += s.w[static_cast<std::size_t>(i)] * v * v;
    yy += s.w[static_cast<std::size_t>(i)] * s.y2[static_cast<std::size_t>(i)] *
          s.y2[static_cast<std::size_t>(i)];
  }
  // Divides by N although the squares are weighted; the correction to F at the end relies on the
  // same convention.
  const double sv2 = vv / s.N;
  s.y2_variance = sv2;
  // A second equation that fits exactly (up to rounding) has no likelihood.
  if (!(sv2 > kExactFit * std::max(yy / s.N, 1e-300))) {
    out.err = 137;
    return;
  }
  const double half_log_sv2 = 0.5 * std::log(sv2);
  SumObservations(request, np, out, s, [&](int i, double& ll, double* d, bool& between) {
    const auto u = static_cast<std::size_t>(i);
    const double* x = s.x.data() + u * static_cast<std::size_t>(K);
    const double* z = s.z.data() + u * static_cast<std::size_t>(nz);
    const double v = residual(u);
    double xb = 0.0;
    for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
    const double y = s.y[u];
    const bool censored = y <= 0.0;
    const double e = y - xb - rho * v;
    // The standardised limit at zero, so that Phi(zeta) is the probability of a censored y given
    // v.
    const double zeta = (-xb - rho * v) / sigma;
    // dF: the derivative of the observation's term of F with respect to the index.
    double dF = 0.0, dsigma = 0.0;
    if (censored) {
      double lambda = 0.0;
      ll = LogNormalCdfAndMills(zeta, lambda);
      dF = lambda / sigma;
      dsigma = lambda * zeta / sigma;
    } else {
      // With sigma = 2 and e = 2: r = 1, ll = -1.1931 before the variance term, dF = -0.5 and
      // dsigma = 0.
      const double r = e / sigma;
      ll = -std::log(sigma) - 0.5 * r * r;
      dF = -r / sigma;
      dsigma = (1.0 - r * r) / sigma;
      between = true;
    }
    ll -= half_log_sv2;
    // d: the score of ln L, the negative of the score of F.
    for (int k = 1; k <= K; ++k) d[k] = -dF * x[k - 1];
    // pi acts twice, through v in the index (rho dF) and through the concentrated variance;
    // weighted and summed, v z / sv2 is the exact gradient of -(N/2) ln sv2.
    for (int j = 1; j <= nz; ++j) d[K + j] = (rho * dF + v / sv2) * z[j - 1];
    d[np - 1] = -v * dF;
    d[np] = -dsigma;
    return 0;
  });
  // The concentrated variance counts the sample's size, not the sum of the weights.
  if (out.err == 0) {
    // The terms subtracted sw * half_log_sv2 in all. With N = 10, sw = 8 and half_log_sv2 = 0.5
    // they gave F 4, and this adds 1 to reach 5. The kept terms do not include it.
    double sw = 0.0;
    for (double w : s.w) sw += w;
    out.F += (s.N - sw) * half_log_sv2;
  }
}

void EvaluateLognormalLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                 CriterionOutput& out, CensoredRegressionSample& s) {
  const int K = s.K, np = K + 1;
  out.err = 0;
  out.F = 0.0;
  if (b.size() != np) {
    out.err = 137;
    return;
  }
  const double v = b[np];
  if (!(v > 0.0)) {
    out.err = 141;
    return;
  }
  const double sd = std::sqrt(v);
  SumObservations(request, np, out, s, [&](int i, double& ll, double* d, bool& between) {
    const auto u = static_cast<std::size_t>(i);
    const double* x = s.x.data() + u * static_cast<std::size_t>(K);
    const double U = s.upper[u], y = s.y[u];
    // Checked for uncensored observations as well; a nonzero return ends the block with that code.
    if (!(U > 0.0)) return 96;
    double m = 0.0;
    for (int k = 1; k <= K; ++k) m += b[k] * x[k - 1];
    // A mean that is not positive has no lognormal distribution.
    if (!(m > 0.0)) return 137;
    const double lm = std::log(m);
    if (y < U) {
      // r is ln y less its mean ln m - v/2. With v = m = y = 1: r = 0.5, ll = -1.0439 and the
      // score in v is -0.625.
      const double r = std::log(y) + 0.5 * v - lm;
      ll = -0.5 * std::log(v) - kLogRootTwoPi - r * r / (2.0 * v);
      for (int k = 1; k <= K; ++k) d[k] = r * x[k - 1] / (m * v);
      // v enters both as the variance and inside r, which is where the lone r comes from.
      d[np] = -(1.0 + r - r * r / v) / (2.0 * v);
      between = true;
    } else {
      // ln(1 - Phi(z)) = ln Phi(-z); its derivative in z is -phi(z)/(1 - Phi(z)).
      const double z = (std::log(U) + 0.5 * v - lm) / sd;
      double mills = 0.0;
      ll = LogNormalCdfAndMills(-z, mills);
      for (int k = 1; k <= K; ++k) d[k] = mills * x[k - 1] / (m * sd);
      // The bracket is dz/dv: 0.5/sd from the shifted mean, -z/(2v) from the scale.
      d[np] = -mills * (0.5 / sd - z / (2.0 * v));
    }
    return 0;
  });
}

}  // namespace tbk
