// The stochastic frontier criterion (see frontier_criterion.h).
#include "fsrc/limited/frontier_criterion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kHalfLn2Pi = 0.91893853320467274178;
constexpr int kSigmaNonpositive = 141;

// One observation's view of the sample.
struct Row {
  double y = 0.0;
  const double* x = nullptr;
  const double* z = nullptr;
  const double* hu = nullptr;
  const double* hv = nullptr;
};
// An empty list leaves its pointer null. That is harmless downstream because FrontierDot reads
// nothing for n = 0 and FrontierScale then returns 1.
Row RowOf(const FrontierSample& s, int i) {
  const auto u = Z(i);
  return {s.y[u], s.x.data() + u * Z(s.K), s.R > 0 ? s.z.data() + u * Z(s.R) : nullptr,
          s.U > 0 ? s.hu.data() + u * Z(s.U) : nullptr,
          s.V > 0 ? s.hv.data() + u * Z(s.V) : nullptr};
}

// H -= w times the Hessian of one observation's ln L in (b, a1, a2) whose b-block is
// h[0] x x', whose cross terms with a1 and a2 are h[1] x and h[2] x, and whose (a1, a2) block
// is h[3], h[4], h[5] (packed, K + 2 parameters).
void SubtractHessian(double* H, int K, double w, const double* x, const std::array<double, 6>& h) {
  for (int k = 1; k <= K; ++k) {
    for (int j = 1; j <= k; ++j) H[PackedIndex(k, j)] -= w * h[0] * x[k - 1] * x[j - 1];
    H[PackedIndex(K + 1, k)] -= w * h[1] * x[k - 1];
    H[PackedIndex(K + 2, k)] -= w * h[2] * x[k - 1];
  }
  H[PackedIndex(K + 1, K + 1)] -= w * h[3];
  H[PackedIndex(K + 2, K + 1)] -= w * h[4];
  H[PackedIndex(K + 2, K + 2)] -= w * h[5];
}

// The analytic forms: ln L, the score G[1..n] and, when H is given, the Hessian of ln L
// (packed) added times -w.
double HalfNormalTerm(const FrontierSample& s, const double* p, const Row& r, double* G, double* H,
                      double w) {
  const int K = s.K;
  const double lambda = p[K + 1], sigma = p[K + 2];
  const double e = r.y - FrontierDot(r.x, p + 1, K);
  const double eps = s.S * e;
  // S turns the residual so that inefficiency lowers eps for both frontier types. Since S is +1 or
  // -1, eps squared equals e squared and S squared drops out of the second derivatives.
  const double a = -lambda * eps / sigma;
  double m = 0.0;
  const double lnPhi = FrontierLogCdf(a, m);
  // The factor 2 of the half-normal density gives kLn2. With e = 0 and sigma = 1, a is 0, lnPhi is
  // -ln 2 and cancels it, which leaves -0.9189, the log of the standard normal density at 0.
  const double logl = kLn2 - std::log(sigma) - kHalfLn2Pi - 0.5 * (e / sigma) * (e / sigma) + lnPhi;
  const double s2 = sigma * sigma;
  // The residual falls as b rises, so both parts change sign: -e^2/(2 sigma^2) contributes e/s2
  // and ln Phi(a) contributes m times da/db = lambda S/sigma, each times x.
  const double cb = e / s2 + m * lambda * s.S / sigma;
  for (int k = 1; k <= K; ++k) G[k] = r.x[k - 1] * cb;
  G[K + 1] = -m * eps / sigma;
  G[K + 2] = -1.0 / sigma + e * e / (s2 * sigma) + m * lambda * eps / s2;
  if (H != nullptr) {
    // This is the derivative of the ratio m = phi(a)/Phi(a) with respect to its argument. At a =
    // 0, m is 0.798 and dm is -0.637. The second derivatives below chain through it by way of
    // da_dl and da_ds.
    const double dm = -m * (a + m);
    const double da_dl = -eps / sigma, da_ds = lambda * eps / s2;
    const double hbb = (-1.0 + dm * lambda * lambda) / s2;
    const double hbl = s.S / sigma * (m + lambda * dm * da_dl);
    const double hbs = -2.0 * e / (s2 * sigma) + lambda * s.S * (dm * da_ds / sigma - m / s2);
    const double hll = dm * eps * eps / s2;
    const double hls = -eps * dm * da_ds / sigma + m * eps / s2;
    const double hss = 1.0 / s2 - 3.0 * e * e / (s2 * s2) +
                       lambda * eps * (dm * da_ds / s2 - 2.0 * m / (s2 * sigma));
    SubtractHessian(H, K, w, r.x, {hbb, hbl, hbs, hll, hls, hss});
  }
  return logl;
}

// Works in theta = 1/sigma and a mean index mu = delta'z measured in units of lambda sigma. This
// keeps sigma out of the denominators, and the last CDF's argument reduces to root * mu, the mean
// of u over its standard deviation.
double TruncatedTerm(const FrontierSample& s, const double* p, const Row& r, double* G) {
  const int K = s.K, R = s.R;
  const double lambda = p[K + R + 1], theta = p[K + R + 2];
  const double eps = s.S * (r.y - FrontierDot(r.x, p + 1, K));
  const double mu = FrontierDot(r.z, p + K + 1, R);
  const double root = std::sqrt(1.0 + lambda * lambda);
  const double q = eps * theta + lambda * mu;
  double m1 = 0.0, m2 = 0.0;
  const double l1 = FrontierLogCdf(mu - lambda * eps * theta, m1);
  const double l2 = FrontierLogCdf(root * mu, m2);
  // l1 comes from integrating u out of the joint density; l2 is the log probability that the
  // untruncated u is positive and is subtracted to renormalise. With mu = 0, l2 is -ln 2 and the
  // half-normal likelihood results.
  const double logl = std::log(theta) - 0.5 * q * q - kHalfLn2Pi + l1 - l2;
  const double cb = s.S * theta * (q + lambda * m1);
  for (int k = 1; k <= K; ++k) G[k] = r.x[k - 1] * cb;
  const double cd = -q * lambda + m1 - m2 * root;
  for (int j = 1; j <= R; ++j) G[K + j] = r.z[j - 1] * cd;
  // Lambda enters in three places: q through mu, the first CDF through eps * theta, and the second
  // through root, whose derivative is lambda / root.
  G[K + R + 1] = -q * mu - m1 * eps * theta - m2 * mu * lambda / root;
  G[K + R + 2] = 1.0 / theta - q * eps - m1 * lambda * eps;
  return logl;
}

// Parameters are b, theta, sv, then the U and V blocks. The score is first formed for this
// observation's own theta and sv and then chained to the parameters behind them.
double ExponentialTerm(const FrontierSample& s, const double* p, const Row& r, double* G, double* H,
                       double w) {
  const int K = s.K, U = s.U, V = s.V;
  const double fu = FrontierScale(r.hu, p + K + 3, U);
  const double fv = FrontierScale(r.hv, p + K + 3 + U, V);
  const double theta = p[K + 1] * fu, sv = p[K + 2] * fv;
  const double eps = s.S * (r.y - FrontierDot(r.x, p + 1, K));
  // With theta = 1, sv = 1 and eps = 0.5, A is -1.5. A large theta * sv drives A far into the
  // lower tail, where lnPhi has to offset the growing 0.5 * theta^2 * sv^2 in logl.
  const double A = -(theta * sv + eps / sv);
  double m = 0.0;
  const double lnPhi = FrontierLogCdf(A, m);
  const double logl = std::log(theta) + lnPhi + eps * theta + 0.5 * theta * theta * sv * sv;
  const double cb = s.S * (m / sv - theta);
  for (int k = 1; k <= K; ++k) G[k] = r.x[k - 1] * cb;
  const double dtheta = 1.0 / theta - m * sv + eps + theta * sv * sv;
  const double dA_dsv = -(theta - eps / (sv * sv));
  const double dsv = m * dA_dsv + theta * theta * sv;
  // Chain rule for theta_i = p[K + 1] * fu: its derivative is fu for the base parameter and
  // theta_i * hu for a coefficient in the exponent. With a base of 2 and fu = 1.5, theta_i is 3
  // and the two factors are 1.5 and 3 * hu. The same holds for sv and hv.
  G[K + 1] = dtheta * fu;
  G[K + 2] = dsv * fv;
  for (int j = 1; j <= U; ++j) G[K + 2 + j] = dtheta * theta * r.hu[j - 1];
  for (int j = 1; j <= V; ++j) G[K + 2 + U + j] = dsv * sv * r.hv[j - 1];
  // These are second derivatives in this observation's theta and sv. They equal those in the
  // parameters only when fu and fv are 1, so the caller passes H only when there are no U or V
  // terms.
  if (H != nullptr) {
    const double dm = -m * (A + m);
    const double hbb = dm / (sv * sv);
    const double hbt = s.S * (-dm - 1.0);
    const double hbs = s.S * (dm * dA_dsv / sv - m / (sv * sv));
    const double htt = -1.0 / (theta * theta) + dm * sv * sv + sv * sv;
    const double hts = -dm * dA_dsv * sv - m + 2.0 * theta * sv;
    const double hss = dm * dA_dsv * dA_dsv - m * 2.0 * eps / (sv * sv * sv) + theta * theta;
    SubtractHessian(H, K, w, r.x, {hbb, hbt, hbs, htt, hts, hss});
  }
  return logl;
}

// Here the V block comes before the U block, the reverse of the exponential form. Swapping them
// would exchange the two variances without any size mismatch to show it.
double HetHalfNormalTerm(const FrontierSample& s, const double* p, const Row& r, double* G) {
  const int K = s.K, U = s.U, V = s.V;
  // Clamping the index to 100 in size keeps both variances finite and above zero, so the division
  // by pv * s2 and the logarithm of s2 are defined even for extreme trial parameters.
  const double pv = std::exp(std::clamp(FrontierDot(r.hv, p + K + 1, V), -100.0, 100.0));
  const double pu = std::exp(std::clamp(FrontierDot(r.hu, p + K + V + 1, U), -100.0, 100.0));
  const double s2 = pu + pv;
  const double e = r.y - FrontierDot(r.x, p + 1, K);
  const double eps = s.S * e;
  const double k = std::sqrt(pu / (pv * s2));  // lambda / sigma
  const double a = -eps * k;
  double m = 0.0;
  const double lnPhi = FrontierLogCdf(a, m);
  const double logl = lnPhi - 0.5 * (std::log(s2) + e * e / s2) - kHalfLn2Pi + kLn2;
  const double cb = e / s2 + m * s.S * k;
  for (int j = 1; j <= K; ++j) G[j] = r.x[j - 1] * cb;
  const double common = 1.0 - e * e / s2;
  // dpu and dpv are derivatives with respect to ln pu and ln pv, so each multiplies its list
  // directly. In a, ln k rises by pv/(2 s2) per unit of ln pu and falls by (1 + pv/s2)/2 per unit
  // of ln pv; the remaining part comes from s2 in the normal density.
  const double dpu = m * a * 0.5 * pv / s2 - 0.5 * pu / s2 * common;
  const double dpv = -m * a * 0.5 * (1.0 + pv / s2) - 0.5 * pv / s2 * common;
  for (int j = 1; j <= V; ++j) G[K + j] = dpv * r.hv[j - 1];
  for (int j = 1; j <= U; ++j) G[K + V + j] = dpu * r.hu[j - 1];
  return logl;
}

// Returns the value alone; ObservationTerm differences it for the score. Both standard deviations
// are exponentials of their indexes, so the search needs no positivity check for this form.
double HetTruncatedLogL(const FrontierSample& s, const double* p, const Row& r) {
  const int K = s.K, R = s.R, U = s.U, V = s.V;
  const double su = std::exp(p[K + R + 1] + (U > 0 ? FrontierDot(r.hu, p + K + R + 3, U) : 0.0));
  const double sv =
      std::exp(p[K + R + 2] + (V > 0 ? FrontierDot(r.hv, p + K + R + 3 + U, V) : 0.0));
  const double lambda = su / sv, sig = std::sqrt(su * su + sv * sv);
  const double mu = FrontierDot(r.z, p + K + 1, R);
  const double eps = s.S * (r.y - FrontierDot(r.x, p + 1, K));
  const double q = (eps + mu) / sig;
  // Since sig * lambda = sig * su / sv and sqrt(1 + lambda^2) = sig / sv, the second CDF's
  // argument is simply mu / su, the truncation point in standard deviations of u.
  return -std::log(sig) + FrontierLogCdf(mu / (sig * lambda) - lambda * eps / sig) -
         FrontierLogCdf(std::sqrt(1.0 + lambda * lambda) * mu / (sig * lambda)) - 0.5 * q * q -
         kHalfLn2Pi;
}

// The layout is b, mu0, delta, ln su0, the U block and ln sv, so ln sv sits last, after the U
// block, and its index moves with U.
double ScalingLogL(const FrontierSample& s, const double* p, const Row& r) {
  const int K = s.K, R = s.R, U = s.U;
  const double h = std::exp(FrontierDot(r.z, p + K + 2, R));
  const double mu = p[K + 1] * h;
  // When tied, the mean's factor h also scales su, so mu / su is the same for each observation and
  // hu is not read.
  const double scale_u = s.tied ? h : U > 0 ? std::exp(FrontierDot(r.hu, p + K + R + 3, U)) : 1.0;
  const double su = std::exp(p[K + R + 2]) * scale_u;
  const double sv = std::exp(p[K + R + U + 3]);
  const double lambda = su / sv, sig = std::sqrt(sv * sv + su * su);
  const double eps = s.S * (r.y - FrontierDot(r.x, p + 1, K));
  const double q = (eps + mu) / sig;
  return FrontierLogCdf((mu / lambda - lambda * eps) / sig) - FrontierLogCdf(mu / su) -
         std::log(sig) - 0.5 * q * q - kHalfLn2Pi;
}

// The gamma form: the exponential frontier's terms, (P - 1) ln theta_i - ln Gamma(P) and the
// simulated ln h_i of observation i (0-based) with its derivatives. ratio receives E[u|e].
double GammaTerm(const FrontierSample& s, const double* p, const Row& r, int i, double* G,
                 double* ratio = nullptr) {
  const int K = s.K, U = s.U, V = s.V;
  const double fu = FrontierScale(r.hu, p + K + 4, U);
  const double fv = FrontierScale(r.hv, p + K + 4 + U, V);
  const double theta = p[K + 1] * fu, P = p[K + 2], sv = p[K + 3] * fv;
  const double e = r.y - FrontierDot(r.x, p + 1, K);
  const double eps = s.S * e;
  const double A = -(theta * sv + eps / sv);
  double m = 0.0;
  const double lnPhi = FrontierLogCdf(A, m);
  // A generator for the draws an observation beyond the buffer regenerates (reseeded there).
  thread_local RandomGeneratorStateRecord g;
  // Only the generator selection is taken from the sample. The thread's own record is used so that
  // the shared sample is not written while terms are evaluated.
  g.generator = s.generator.generator;
  double h = 0.0, dP = 0.0, dEps = 0.0, dSv = 0.0, dTheta = 0.0, q = 0.0;
  // The draws are numbered from 1, hence i + 1. The routine is given e, not eps, so its derivative
  // dEps is with respect to e and enters cb below without S, with a minus sign because e falls as
  // b rises.
  ComputeSimulatedLogLikelihoodTerm(s.draws, i + 1, g, e, P, theta, sv, h, dP, dEps, dSv, dTheta,
                                    q);
  if (ratio != nullptr) *ratio = q;
  // The exponential form's log-likelihood is extended by the gamma density's constant and the
  // simulated term h. At P = 1 the two terms (P - 1) ln theta and LogGamma(P) both vanish.
  const double logl = std::log(theta) + lnPhi + eps * theta + 0.5 * theta * theta * sv * sv +
                      (P - 1.0) * std::log(theta) - LogGamma(P) + h;
  const double cb = s.S * (m / sv - theta) - dEps;
  for (int k = 1; k <= K; ++k) G[k] = r.x[k - 1] * cb;
  const double dth = 1.0 / theta - m * sv + eps + theta * sv * sv + (P - 1.0) / theta + dTheta;
  const double dsv = -m * (theta - eps / (sv * sv)) + theta * theta * sv + dSv;
  G[K + 1] = dth * fu;
  G[K + 2] = std::log(theta) - Digamma(P) + dP;
  G[K + 3] = dsv * fv;
  for (int j = 1; j <= U; ++j) G[K + 3 + j] = dth * theta * r.hu[j - 1];
  for (int j = 1; j <= V; ++j) G[K + 3 + U + j] = dsv * sv * r.hv[j - 1];
  return logl;
}

// The Rayleigh form's variances of v and u at observation r.
void RayleighVariances(const FrontierSample& s, const double* p, const Row& r, double& sv2,
                       double& su2) {
  const int K = s.K, U = s.U, V = s.V;
  // The parameters are logs of standard deviations, so the whole index is doubled to give a
  // variance. A log of 0.5 with no V terms gives sv2 = exp(1) = 2.718. The V block precedes the U
  // block.
  sv2 = std::exp(2.0 * p[K + 1] + (V > 0 ? 2.0 * FrontierDot(r.hv, p + K + 3, V) : 0.0));
  su2 = std::exp(2.0 * p[K + 2] + (U > 0 ? 2.0 * FrontierDot(r.hu, p + K + 3 + V, U) : 0.0));
}

double RayleighLogL(const FrontierSample& s, const double* p, const Row& r) {
  double sv2 = 0.0, su2 = 0.0;
  RayleighVariances(s, p, r, sv2, su2);
  return RayleighObservationLogL(s.S, r.y - FrontierDot(r.x, p + 1, s.K), sv2, su2);
}

// ln L and the score of observation i; H (exact forms) receives -w times its Hessian.
double ObservationTerm(const FrontierSample& s, double* p, int n, int i, double* G, double* H,
                       double w) {
  const Row r = RowOf(s, i);
  switch (s.form) {
    case FrontierForm::kHalfNormal:
      return HalfNormalTerm(s, p, r, G, H, w);
    case FrontierForm::kTruncated:
      return TruncatedTerm(s, p, r, G);
    case FrontierForm::kExponential:
      // This condition has to agree with ExactHessian. If that function reported an exact Hessian
      // for a case in which H is withheld here, the curvature would stay at zero.
      return ExponentialTerm(s, p, r, G, s.U + s.V == 0 ? H : nullptr, w);
    case FrontierForm::kHetHalfNormal:
      return HetHalfNormalTerm(s, p, r, G);
    case FrontierForm::kBc95:
      return Bc95ObservationTerm(s.S, s.K, s.R, p, r.y, r.x, r.z, G);
    case FrontierForm::kGamma:
      return GammaTerm(s, p, r, i, G);
    case FrontierForm::kHetTruncated:
    case FrontierForm::kScaling:
    case FrontierForm::kRayleigh:
      break;
  }
  // (The Rayleigh form's step is smaller than the het truncated form's: at 1e-4 its scores'
  // truncation error is of the order of the gradient the search stops at.)
  const double rel = s.form == FrontierForm::kScaling    ? 1e-5
                     : s.form == FrontierForm::kRayleigh ? 1e-6
                                                         : 1e-4;
  auto logl = [&] {
    return s.form == FrontierForm::kHetTruncated ? HetTruncatedLogL(s, p, r)
           : s.form == FrontierForm::kScaling    ? ScalingLogL(s, p, r)
                                                 : RayleighLogL(s, p, r);
  };
  for (int k = 1; k <= n; ++k) {
    const double keep = p[k];
    // The step is relative with a floor of 1e-6, so a parameter at zero still moves. For the
    // scaling form a parameter of 2 gives h = 2e-5, and one of 0 gives 1e-6.
    const double h = std::max(rel * std::fabs(keep), 1e-6);
    p[k] = keep - h;
    const double down = logl();
    p[k] = keep + h;
    const double up = logl();
    // Restoring the saved value, rather than subtracting h again, leaves no rounding drift, so the
    // next parameter and the final logl() are evaluated at the exact point. The score costs 2n
    // evaluations besides that last one.
    p[k] = keep;
    G[k] = (up - down) / (2.0 * h);
  }
  return logl();
}

}  // namespace

// These counts must match the offsets used in the term functions, since score arrays and the
// reported-parameter conversions are sized and indexed from them. A panel, when set, overrides the
// form.
int FrontierSample::Parameters() const {
  if (panel != nullptr) return panel->Parameters();
  switch (form) {
    case FrontierForm::kHalfNormal:
      return K + 2;
    case FrontierForm::kTruncated:
      return K + R + 2;
    case FrontierForm::kExponential:
      return K + 2 + U + V;
    case FrontierForm::kHetHalfNormal:
      return K + V + U;
    case FrontierForm::kHetTruncated:
      return K + R + 2 + U + V;
    case FrontierForm::kScaling:
      return K + R + U + 3;
    case FrontierForm::kBc95:
      return K + R + 2;
    case FrontierForm::kRayleigh:
      return K + 2 + U + V;
    case FrontierForm::kGamma:
      return K + 3 + U + V;
  }
  return K;
}

bool FrontierSample::ExactHessian() const {
  return form == FrontierForm::kHalfNormal || (form == FrontierForm::kExponential && U + V == 0);
}

// The copy spans p[0] to p[n], so p[0] must be readable even though it is unused. The three
// differenced forms are called directly, which avoids the 2n extra evaluations ObservationTerm
// would spend on a score nobody reads here.
double FrontierObservationLogL(const FrontierSample& s, const double* p, int i) {
  const int n = s.Parameters();
  std::vector<double> q(p, p + n + 1), G(Z(n) + 1, 0.0);
  const Row r = RowOf(s, i);
  if (s.form == FrontierForm::kHetTruncated) return HetTruncatedLogL(s, q.data(), r);
  if (s.form == FrontierForm::kScaling) return ScalingLogL(s, q.data(), r);
  if (s.form == FrontierForm::kRayleigh) return RayleighLogL(s, q.data(), r);
  return ObservationTerm(s, q.data(), n, i, G.data(), nullptr, 0.0);
}

// p holds the criterion's own parameters, not the reported ones: the truncated form is read with
// theta = 1/sigma and the scaling form with logs. The index offsets repeat those of the matching
// term functions and must change with them.
FrontierComponents FrontierObservationComponents(const FrontierSample& s, const double* p, int i) {
  const int K = s.K, R = s.R, U = s.U, V = s.V;
  const Row r = RowOf(s, i);
  FrontierComponents c;
  switch (s.form) {
    case FrontierForm::kHalfNormal:
    case FrontierForm::kTruncated: {
      const int at = s.form == FrontierForm::kTruncated ? K + R : K;
      const double lambda = p[at + 1];
      const double sigma = s.form == FrontierForm::kTruncated ? 1.0 / p[at + 2] : p[at + 2];
      // Splits sigma^2 = sv2 + su2 by lambda = su/sv. With sigma = 5 and lambda = 2, sv2 is 25/5 =
      // 5 and su2 is 4 * 5 = 20, which add back to 25.
      c.sv2 = sigma * sigma / (1.0 + lambda * lambda);
      c.su2 = lambda * lambda * c.sv2;
      if (s.form == FrontierForm::kTruncated)
        c.mu = FrontierDot(r.z, p + K + 1, R) * lambda * sigma;
      break;
    }
    case FrontierForm::kExponential: {
      c.theta = p[K + 1] * FrontierScale(r.hu, p + K + 3, U);
      const double sv = p[K + 2] * FrontierScale(r.hv, p + K + 3 + U, V);
      c.sv2 = sv * sv;
      c.su2 = 1.0 / (c.theta * c.theta);
      break;
    }
    case FrontierForm::kHetHalfNormal:
      c.sv2 = std::exp(std::clamp(FrontierDot(r.hv, p + K + 1, V), -100.0, 100.0));
      c.su2 = std::exp(std::clamp(FrontierDot(r.hu, p + K + V + 1, U), -100.0, 100.0));
      break;
    case FrontierForm::kHetTruncated: {
      const double su =
          std::exp(p[K + R + 1] + (U > 0 ? FrontierDot(r.hu, p + K + R + 3, U) : 0.0));
      const double sv =
          std::exp(p[K + R + 2] + (V > 0 ? FrontierDot(r.hv, p + K + R + 3 + U, V) : 0.0));
      c.su2 = su * su;
      c.sv2 = sv * sv;
      c.mu = FrontierDot(r.z, p + K + 1, R);
      break;
    }
    case FrontierForm::kRayleigh:
      RayleighVariances(s, p, r, c.sv2, c.su2);
      break;
    case FrontierForm::kGamma: {
      c.theta = p[K + 1] * FrontierScale(r.hu, p + K + 4, U);
      const double sv = p[K + 3] * FrontierScale(r.hv, p + K + 4 + U, V);
      c.sv2 = sv * sv;
      // The variance of a gamma variable with shape P and rate theta; at P = 1 it equals the
      // exponential form's 1/theta^2.
      c.su2 = p[K + 2] / (c.theta * c.theta);
      break;
    }
    case FrontierForm::kBc95:
      // Gamma is u's share of the total sigma^2. With gamma = 0.25 and sigma^2 = 4, su2 is 1 and
      // sv2 is 3.
      c.su2 = p[K + R + 1] * p[K + R + 2];
      c.sv2 = (1.0 - p[K + R + 1]) * p[K + R + 2];
      c.mu = FrontierDot(r.z, p + K + 1, R);
      break;
    case FrontierForm::kScaling: {
      c.scale_mu = std::exp(FrontierDot(r.z, p + K + 2, R));
      c.scale_u = s.tied ? c.scale_mu : U > 0 ? std::exp(FrontierDot(r.hu, p + K + R + 3, U)) : 1.0;
      c.mu = p[K + 1] * c.scale_mu;
      const double su = std::exp(p[K + R + 2]) * c.scale_u;
      const double sv = std::exp(p[K + R + U + 3]);
      c.su2 = su * su;
      c.sv2 = sv * sv;
      break;
    }
  }
  return c;
}

double FrontierGammaInefficiency(const FrontierSample& s, const double* p, int i) {
  // GammaTerm writes the score unconditionally, so it needs a full-size buffer although only the
  // ratio is kept.
  std::vector<double> G(Z(s.Parameters()) + 1, 0.0);
  double ratio = 0.0;
  GammaTerm(s, p, RowOf(s, i), i, G.data(), &ratio);
  return ratio;
}

bool FrontierFromReported(const FrontierSample& s, const double* p, double* b) {
  const int n = s.Parameters(), K = s.K, R = s.R;
  if (s.form == FrontierForm::kTruncated) {
    // Lambda and sigma are read before b is written, which makes conversion in place possible. The
    // tests are phrased as !(x > 0) so that a NaN is refused too, and this form leaves b untouched
    // on failure.
    const double lambda = p[K + R + 1], sigma = p[n];
    if (!(lambda > 0.0) || !(sigma > 0.0)) return false;
    for (int j = 1; j <= K; ++j) b[j] = p[j];
    // The reported value is the mean coefficient of u itself, lambda * sigma times the internal
    // one. With lambda = 2 and sigma = 3, a reported 12 becomes 2, and FrontierToReported returns
    // 2 * 2 / (1/3) = 12.
    for (int j = K + 1; j <= K + R; ++j) b[j] = p[j] / (lambda * sigma);
    b[K + R + 1] = lambda;
    b[n] = 1.0 / sigma;
    return true;
  }
  const bool scaling = s.form == FrontierForm::kScaling;
  for (int j = 1; j <= n; ++j) b[j] = p[j];
  // Only ln su0 and ln sv differ from their reported form. By this point b already holds the plain
  // copy, so after a false return its contents must not be used.
  if (scaling)
    for (int j : {K + R + 2, n}) {
      if (!(p[j] > 0.0)) return false;
      b[j] = std::log(p[j]);
    }
  return true;
}

void FrontierToReported(const FrontierSample& s, const double* b, double* p) {
  const int n = s.Parameters(), K = s.K, R = s.R;
  if (s.form == FrontierForm::kTruncated) {
    // Saved first because p may be the same array as b. Theta must be nonzero, as it divides the
    // mean coefficients and gives sigma.
    const double lambda = b[K + R + 1], theta = b[n];
    for (int j = 1; j <= K; ++j) p[j] = b[j];
    for (int j = K + 1; j <= K + R; ++j) p[j] = b[j] * lambda / theta;
    p[K + R + 1] = lambda;
    p[n] = 1.0 / theta;
    return;
  }
  for (int j = 1; j <= n; ++j) p[j] = b[j];
  if (s.form == FrontierForm::kScaling)
    for (int j : {K + R + 2, n}) p[j] = std::exp(b[j]);
}

namespace {

// The criterion at the reported parameters p: evaluated at the criterion's own, its gradient
// J'g and curvature J'HJ with J = d(criterion's)/d(reported). Only the outer-product forms
// change parameters, so J'HJ is their curvature exactly.
void EvaluateAtReported(const CriterionRequest& request, Vec1<const double> p, CriterionOutput& out,
                        FrontierSample& s) {
  const int n = p.size(), K = s.K, R = s.R;
  std::vector<double> b(Z(n) + 1, 0.0);
  if (!FrontierFromReported(s, p.base(), b.data())) {
    out.err = kSigmaNonpositive;
    return;
  }
  // The flag is cleared so that the nested call evaluates the criterion itself instead of coming
  // back here. It is set again before the error test, so a failed evaluation leaves the sample in
  // its reported state as well.
  s.reported_form = false;
  EvaluateStochasticFrontierCriterion(request, Vec1<const double>(b.data(), n), out, s);
  s.reported_form = true;
  if (out.err != 0) return;
  // Row i is a criterion parameter and column j a reported one. J starts as the identity, since b
  // and, for the truncated form, lambda are the same in both sets.
  std::vector<double> J(Z(n) * Z(n), 0.0);
  auto at = [n](int i, int j) { return Z(i - 1) * Z(n) + Z(j - 1); };
  for (int i = 1; i <= n; ++i) J[at(i, i)] = 1.0;
  if (s.form == FrontierForm::kTruncated) {
    const double lambda = p[K + R + 1], sigma = p[n];
    for (int j = K + 1; j <= K + R; ++j) {
      J[at(j, j)] = 1.0 / (lambda * sigma);
      // Internal delta is p / (lambda * sigma), so its derivatives are -delta/lambda and
      // -delta/sigma. With p = 12, lambda = 2 and sigma = 3, delta is 2 and these are -1 and -2/3.
      J[at(j, K + R + 1)] = -b[Z(j)] / lambda;
      J[at(j, n)] = -b[Z(j)] / sigma;
    }
    J[at(n, n)] = -1.0 / (sigma * sigma);
  } else {
    for (int j : {K + R + 2, n}) J[at(j, j)] = 1.0 / p[j];
  }
  // Each new element needs the whole old gradient, so the product is collected in g before out.g
  // is overwritten.
  std::vector<double> g(Z(n) + 1, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) g[Z(j)] += J[at(i, j)] * out.g[i];
  for (int j = 1; j <= n; ++j) out.g[j] = g[Z(j)];
  if (!request.curvature) return;
  const PackedSym<double> h = out.hessian();
  std::vector<double> HJ(Z(n) * Z(n), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= n; ++l) HJ[at(i, k)] += h(i, l) * J[at(l, k)];
  // The product goes to a separate H for the same reason: h must keep its old values until HJ is
  // complete. As J'HJ is symmetric, the lower triangle is enough.
  std::vector<double> H(Z(n) * Z(n), 0.0);
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= j; ++k)
      for (int i = 1; i <= n; ++i) H[at(j, k)] += J[at(i, j)] * HJ[at(i, k)];
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= j; ++k) h(j, k) = H[at(j, k)];
}

}  // namespace

void EvaluateStochasticFrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                         CriterionOutput& out, FrontierSample& s) {
  // The panel test comes first, so with a panel set neither the reported-parameter conversion nor
  // the checks below are applied here.
  if (s.panel != nullptr) {
    EvaluateFrontierPanelBranch(request, b, out, s);
    return;
  }
  // For the other forms the reported parameters are the criterion's own, so the flag changes
  // nothing for them.
  if (s.reported_form && (s.form == FrontierForm::kTruncated || s.form == FrontierForm::kScaling)) {
    EvaluateAtReported(request, b, out, s);
    return;
  }
  const int n = b.size();
  std::vector<double> p(Z(n) + 1, 0.0);
  for (int k = 1; k <= n; ++k) p[Z(k)] = b[k];
  const int K = s.K;
  // Scales that must be positive.
  switch (s.form) {
    case FrontierForm::kHalfNormal:
    case FrontierForm::kTruncated: {
      const int at = s.form == FrontierForm::kTruncated ? K + s.R : K;
      if (!(p[Z(at + 1)] > 0.0) || !(p[Z(at + 2)] > 0.0)) {
        out.err = kSigmaNonpositive;
        return;
      }
      break;
    }
    case FrontierForm::kExponential:
      if (!(p[Z(K + 1)] > 0.0) || !(p[Z(K + 2)] > 0.0)) {
        out.err = kSigmaNonpositive;
        return;
      }
      break;
    case FrontierForm::kGamma:
      if (!(p[Z(K + 1)] > 0.0) || !(p[Z(K + 2)] > 0.0) || !(p[Z(K + 3)] > 0.0)) {
        out.err = kSigmaNonpositive;
        return;
      }
      break;
    case FrontierForm::kBc95: {
      // Gamma must lie strictly inside (0, 1): at 0 the variance of u would vanish and at 1 that
      // of v.
      const double gamma = p[Z(n - 1)], s2 = p[Z(n)];
      if (!(gamma > 0.0 && gamma < 1.0) || !(s2 > 0.0)) {
        out.err = kSigmaNonpositive;
        return;
      }
      break;
    }
    default:
      break;
  }
  const bool curvature = request.curvature;
  // When outer_products is set, even a form with an exact Hessian falls back to the scores'
  // products.
  const bool exact = s.ExactHessian() && !s.outer_products;
  // Sized before the summation so that each observation can write its own slot without the arrays
  // moving. A request without curvature leaves earlier contents in place.
  if (curvature) {
    if (s.keep_terms) s.term.assign(Z(s.N), 0.0);
    if (s.keep_scores) s.score.assign(Z(s.N) * Z(n), 0.0);
  }
  CriterionBlockSums total(n, curvature);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
        // Each block gets its own copy of the parameters because ObservationTerm may shift them
        // temporarily; doing that on the captured p would disturb other blocks.
        std::vector<double> q = p, G(Z(n) + 1, 0.0);
        // A null H tells the terms to skip second derivatives. The curvature is then built from
        // outer products below, so an observation adds to it by one route or the other, not both.
        double* H = curvature && exact ? sums.H.data() : nullptr;
        for (int i = first; i < last; ++i) {
          const double w = s.w[Z(i)];
          const double logl = ObservationTerm(s, q.data(), n, i, G.data(), H, w);
          // One overflow or logarithm of zero would spoil the whole sum, so the block stops with
          // an error code instead of adding the value.
          if (!std::isfinite(logl)) return kCriterionNotComputable;
          // The criterion is minimised, so the log-likelihood and score enter with a minus sign. A
          // weight of 2 and logl = -1.5 add 3 to F.
          sums.F -= w * logl;
          for (int k = 1; k <= n; ++k) sums.g[Z(k)] -= w * G[Z(k)];
          if (curvature) {
            if (!exact) AddWeightedOuterProduct(sums.H.data(), n, w, G.data());
            if (s.keep_terms) s.term[Z(i)] = w * logl;
            // The score row of observation i starts at i * n; G[0] is unused and is skipped.
            if (s.keep_scores)
              std::copy(G.begin() + 1, G.end(),
                        s.score.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(n)));
          }
        }
        return 0;
      });
  // On failure the function returns before copying, so partial sums do not reach F, g or H.
  if (err != 0) {
    out.err = err;
    return;
  }
  total.CopyTo(out.F, out.g.base(), curvature ? out.H.base() : nullptr);
}

}  // namespace tbk
