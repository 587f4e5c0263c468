// The selection and treatment-effects likelihood (see selection_ml_criterion.h).
#include "fsrc/limited/selection_ml_criterion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Evaluates the selection likelihoods at one trial parameter vector, one observation at a time,
// and hands the weighted sums to the caller's output. The entry point at the end chooses between
// two routes. With a free probit, ObservationTerms picks the regime and the formula; with a held
// probit (attrition or variance variables), HeldProbitTerms calls the matching scaled form. If the
// caller works in reported parameters, these are converted once before the loop and each gradient
// is carried back by the chain rule. A parameter outside its range ends the evaluation with an
// error code, and the sums are then not copied out.
constexpr double kLogRootTwoPi = 0.9189385332046727;
constexpr double kTailBound = 7.0;
constexpr int kSigmaError = 141;
constexpr int kCorrelationError = 142;

// The regime's parameters: positions (1-based) of its slopes, sigma and correlation.
struct Regime {
  int beta = 0;  // first slope
  int K = 0;
  int sigma = 0;
  // Position of rho itself or of its transform t, depending on s.transform; Correlation turns
  // either into rho.
  int corr = 0;
  // Points into the sample's X or X0 at this observation's row. It is read from index 0, whereas
  // the positions above index the 1-based b and G.
  const double* x = nullptr;
};

// rho and d rho / d parameter.
bool Correlation(const SelectionLikelihoodSample& s, double p, double& rho, double& drho) {
  if (s.transform) {
    // The bound on p keeps exp finite. At p = 0, e = 1 gives rho = 0 and drho = 0.5. A NaN passes
    // through the clamp and is refused by the finiteness test below.
    const double e = std::exp(std::clamp(p, -700.0, 700.0));
    rho = (e - 1.0) / (e + 1.0);
    drho = 2.0 * e / ((1.0 + e) * (1.0 + e));
    if (!std::isfinite(rho) || !std::isfinite(drho)) return false;
    // For p near 40 the quotient already rounds to 1, which would make sqrt(1 - rho^2) zero and
    // the later divisions infinite; the clamp keeps rho strictly inside (-1, 1).
    rho = std::clamp(rho, -1.0 + 1e-15, 1.0 - 1e-15);
    return true;
  }
  rho = p;
  drho = 1.0;
  return std::fabs(p) < 1.0;
}

// One observation: ln L and its gradient G(1..n); false for a bad parameter (err set).
bool ObservationTerms(const SelectionLikelihoodSample& s, const double* b, int i, double& ell,
                      double* G, int& err) {
  const int n = s.Parameters();
  // Each branch below fills just the entries it depends on, so the other regime's slopes, sigma
  // and correlation must start at zero.
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  const double* w = s.W.data() + Z(i) * Z(s.nW);
  double a = 0.0;
  for (int k = 0; k < s.nW; ++k) a += b[k + 1] * w[k];
  const double z = s.z[Z(i)];
  const int zi = static_cast<int>(std::lround(z));
  const double q = zi == 1 ? 1.0 : -1.0;
  // With excluded = -1 no 0/1 indicator matches, so every observation goes on to the outcome
  // terms.
  if (zi == s.excluded) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    const double P = NormalCdfPdfMills(-a, pdf, l0, l1);
    ell = std::log(P);
    for (int k = 0; k < s.nW; ++k) G[k + 1] = -l1 * w[k];
    return true;
  }
  Regime r;
  if (!s.two_regimes) {
    r = {s.nW + 1, s.K, s.nW + s.K + 1, s.nW + s.K + 2, s.X.data() + Z(i) * Z(s.K)};
  } else if (zi == 1) {
    // After the slopes, regime 0's sigma and correlation come before regime 1's. With nW = 2 and K
    // = K0 = 3, base is 8: regime 0 holds positions 9 and 10, regime 1 holds 11 and 12, and n =
    // 12.
    const int base = s.nW + s.K + s.K0;
    r = {s.nW + 1, s.K, base + 3, base + 4, s.X.data() + Z(i) * Z(s.K)};
  } else {
    const int base = s.nW + s.K + s.K0;
    r = {s.nW + s.K + 1, s.K0, base + 1, base + 2, s.X0.data() + Z(i) * Z(s.K0)};
  }
  const double sigma = b[r.sigma];
  // Written as a negated test so that a NaN sigma is refused along with zero and negative values.
  if (!(sigma > 0.0)) {
    err = kSigmaError;
    return false;
  }
  double rho = 0.0, drho = 1.0;
  if (!Correlation(s, b[r.corr], rho, drho)) {
    err = kCorrelationError;
    return false;
  }
  double xb = 0.0;
  for (int k = 0; k < r.K; ++k) xb += b[r.beta + k] * r.x[k];
  const double y = s.y[Z(i)];
  if (s.censored && y <= 0.0) {
    // Phi2(h, k; -q rho) with h = -xb/sigma, k = q a, both kept within 7 of zero.
    const double xbc = std::clamp(xb, -kTailBound * sigma, kTailBound * sigma);
    const double ac = std::clamp(a, -kTailBound, kTailBound);
    const double h = -xbc / sigma, kq = q * ac, rs = -q * rho;
    double F = 0.0, f = 0.0, Fh = 0.0, Fk = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
    BivariateNormalCdfGrad(h, kq, rs, F, f, Fh, Fk, Px, px, Py, py);
    ell = std::log(F);
    // Where a bound is in force, F no longer moves with that index, so its derivative must be zero
    // to agree with the value. With a = 9 the probability is taken at 7 and the selection
    // coefficients get no gradient.
    const double dh = xb == xbc ? Fh / F : 0.0;
    const double dk = a == ac ? Fk / F : 0.0;
    for (int k = 0; k < s.nW; ++k) G[k + 1] = dk * q * w[k];
    for (int k = 0; k < r.K; ++k) G[r.beta + k] = -dh * r.x[k] / sigma;
    G[r.sigma] = -dh * h / sigma;
    // The derivative of Phi2 in its correlation is the bivariate density f. The argument is -q
    // rho, hence the sign, and drho carries the result to the parameter actually searched.
    G[r.corr] = -q * f / F * drho;
    return true;
  }
  const double e = (y - xb) / sigma;
  const double root = std::sqrt(1.0 - rho * rho);
  // The selection index given the outcome residual. With a = 0.5, rho = 0.6, e = 1 and q = 1, root
  // is 0.8 and v = 1.1/0.8 = 1.375.
  const double v = q * (a + rho * e) / root;
  double pdf = 0.0, l0 = 0.0, lam = 0.0;
  const double P = NormalCdfPdfMills(v, pdf, l0, lam);
  ell = std::log(P) - 0.5 * e * e - std::log(sigma) - kLogRootTwoPi;
  // dv/da = q/root, dv/de = q rho/root, dv/drho = q (e + a rho)/root^3.
  const double de = lam * q * rho / root;
  for (int k = 0; k < s.nW; ++k) G[k + 1] = lam * q / root * w[k];
  // beta and sigma enter through e, which sits both in the normal density and in v; e - de joins
  // the two parts, and de/dbeta = -x/sigma supplies the sign.
  for (int k = 0; k < r.K; ++k) G[r.beta + k] = (e - de) * r.x[k] / sigma;
  G[r.sigma] = (e * e - 1.0 - de * e) / sigma;
  G[r.corr] = lam * q * (e + a * rho) / (root * root * root) * drho;
  return true;
}

}  // namespace

bool HeteroscedasticSelectionTerms(const SelectionLikelihoodSample& s, const double* b, int i,
                                   double& ell, double* G, double& c) {
  const int n = s.Parameters(), K = s.K, nH = s.nH;
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  c = 0.0;
  const double theta = b[K + nH + 1], r = b[K + nH + 2];
  // The one refusal in this form. Any finite r stands for a correlation inside (-1, 1): r = 0.75
  // gives root = 1.25 and rho = 0.75/1.25 = 0.6.
  if (!(theta > 0.0)) return false;
  const double* w = s.W.data() + Z(i) * Z(s.nW);
  double a = 0.0;
  for (int k = 0; k < s.nW; ++k) a += s.alpha[Z(k)] * w[k];
  const int zi = static_cast<int>(std::lround(s.z[Z(i)]));
  // alpha is held, so this term is constant in b and G stays zero.
  if (zi == s.excluded) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    ell = std::log(NormalCdfPdfMills(-a, pdf, l0, l1));
    return true;
  }
  const double* x = s.X.data() + Z(i) * Z(K);
  const double* h = s.Hv.data() + Z(i) * Z(nH);
  double dh = 0.0, xb = 0.0;
  for (int k = 0; k < nH; ++k) dh += b[K + k + 1] * h[k];
  for (int k = 0; k < K; ++k) xb += b[k + 1] * x[k];
  const double eta = std::exp(dh), e = theta * s.y[Z(i)] - xb, ee = eta * e;
  // P(z | e) = Phi(q (a s + r eta e)): an observation with z = 0 carries an outcome only when
  // every one does (;All).
  const double q = zi == 1 ? 1.0 : -1.0;
  const double root = std::sqrt(1.0 + r * r);
  double pdf = 0.0, l0 = 0.0, lam = 0.0;
  const double P = NormalCdfPdfMills(q * (a * root + r * ee), pdf, l0, lam);
  ell = std::log(P) + std::log(theta) + dh - 0.5 * ee * ee - kLogRootTwoPi;
  const double lq = lam * q;
  // Minus the derivative of ln L with respect to e. The slopes use it with x and theta with -y,
  // because e = theta y - beta*'x.
  const double slope = eta * (ee - lq * r);
  for (int k = 0; k < K; ++k) G[k + 1] = slope * x[k];
  for (int k = 0; k < nH; ++k) G[K + k + 1] = (1.0 - ee * ee + lq * r * ee) * h[k];
  G[K + nH + 1] = 1.0 / theta - s.y[Z(i)] * slope;
  G[K + nH + 2] = lq * (ee + a * r / root);
  c = lq * root;
  return true;
}

bool AttritionTerms(const SelectionLikelihoodSample& s, const double* b, int i, double& ell,
                    double* G, double& c) {
  const int n = s.Parameters(), K = s.K;
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  c = 0.0;
  const double theta = b[K + 1], r12 = b[K + 2], r23 = b[K + 3];
  if (!(theta > 0.0)) return false;
  const double* w = s.W.data() + Z(i) * Z(s.nW);
  const double* x1 = s.X.data() + Z(i) * Z(K);
  const double* x2 = s.X2.data() + Z(i) * Z(K);
  double a = 0.0, xb1 = 0.0, xb2 = 0.0;
  for (int k = 0; k < s.nW; ++k) a += s.alpha[Z(k)] * w[k];
  for (int k = 0; k < K; ++k) {
    xb1 += b[k + 1] * x1[k];
    xb2 += b[k + 1] * x2[k];
  }
  // The second period's row is read for lost observations too, so X2 and y2 need a place for each
  // observation, though its values do not enter a lost one's result.
  const double y1 = s.y[Z(i)], y2 = s.y2[Z(i)];
  const double e1 = theta * y1 - xb1;
  // The first period's density applies to everyone; the branches below add to ell and to the
  // gradients of beta* and theta. They assign those of r12 and r23, which this part does not
  // involve.
  ell = std::log(theta) - 0.5 * e1 * e1 - kLogRootTwoPi;
  for (int k = 0; k < K; ++k) G[k + 1] = e1 * x1[k];
  G[K + 1] = 1.0 / theta - e1 * y1;
  double pdf = 0.0, l0 = 0.0, lam = 0.0;
  if (std::lround(s.z[Z(i)]) == 1) {
    const double s12 = std::sqrt(1.0 + r12 * r12), s23 = std::sqrt(1.0 + r23 * r23);
    // u is the second residual given the first, scaled to unit variance: r12 = 0.75 gives 1.25 e2
    // - 0.75 e1. The ln theta + ln s12 added to ell is the Jacobian of that scaling.
    const double e2 = theta * y2 - xb2, u = s12 * e2 - r12 * e1;
    const double v = a * s23 + r23 * e2;
    const double P = NormalCdfPdfMills(v, pdf, l0, lam);
    ell += std::log(theta) + std::log(s12) - 0.5 * u * u - kLogRootTwoPi + std::log(P);
    for (int k = 0; k < K; ++k) G[k + 1] += -u * (-s12 * x2[k] + r12 * x1[k]) - lam * r23 * x2[k];
    G[K + 1] += 1.0 / theta - u * (s12 * y2 - r12 * y1) + lam * r23 * y2;
    G[K + 2] = r12 / (s12 * s12) - u * (r12 / s12 * e2 - e1);
    G[K + 3] = lam * (a * r23 / s23 + e2);
    c = lam * s23;
    return true;
  }
  // cr is the r form of the product rho12 rho23. With r12 = r23 = 0.75 both correlations are 0.6,
  // their product is 0.36, and cr = 0.5625/1.4577 = 0.36/sqrt(1 - 0.36^2) = 0.386.
  const double D = std::sqrt(1.0 + r12 * r12 + r23 * r23), cr = r12 * r23 / D;
  const double cc = std::sqrt(1.0 + cr * cr);
  const double m = -(a * cc + cr * e1);
  const double P = NormalCdfPdfMills(m, pdf, l0, lam);
  ell += std::log(P);
  const double dm = -(a * cr / cc + e1);
  for (int k = 0; k < K; ++k) G[k + 1] += lam * cr * x1[k];
  G[K + 1] += -lam * cr * y1;
  G[K + 2] = lam * dm * r23 * (1.0 + r23 * r23) / (D * D * D);
  G[K + 3] = lam * dm * r12 * (1.0 + r12 * r12) / (D * D * D);
  c = -lam * cc;
  return true;
}

namespace {

// Positions (1-based) of sigma and of the correlations in the held-probit forms.
int SigmaPosition(const SelectionLikelihoodSample& s) {
  // Must agree with the layouts read in AttritionTerms and HeteroscedasticSelectionTerms; the
  // parameters after this position are all correlations.
  return s.attrition ? s.K + 1 : s.K + s.nH + 1;
}

}  // namespace

int ScaledFromReported(const SelectionLikelihoodSample& s, const double* b,
                       std::vector<double>& bi) {
  const int n = s.Parameters(), K = s.K, ps = SigmaPosition(s);
  bi.assign(b, b + n + 1);
  const double sigma = b[ps];
  if (!(sigma > 0.0)) return kSigmaError;
  // With sigma = 2, beta = 3, delta = 0.4 and rho = 0.6, bi holds 1.5, -0.4, 0.5 and 0.75;
  // flip_rho makes the last -0.75. An error return leaves bi partly converted.
  for (int k = 1; k <= K; ++k) bi[Z(k)] = b[k] / sigma;
  for (int k = K + 1; k < ps; ++k) bi[Z(k)] = -b[k];
  bi[Z(ps)] = 1.0 / sigma;
  for (int j = ps + 1; j <= n; ++j) {
    const double rho = s.flip_rho ? -b[j] : b[j];
    if (!(std::fabs(rho) < 1.0)) return kCorrelationError;
    bi[Z(j)] = rho / std::sqrt(1.0 - rho * rho);
  }
  return 0;
}

bool HeldProbitTerms(const SelectionLikelihoodSample& s, const double* bi, int i, double& ell,
                     double* G, double& c) {
  const bool ok = s.attrition ? AttritionTerms(s, bi, i, ell, G, c)
                              : HeteroscedasticSelectionTerms(s, bi, i, ell, G, c);
  if (!ok || !s.reported) return ok;
  // beta* = beta/sigma, delta* = -delta, theta = 1/sigma, r = rho/sqrt(1 - rho^2):
  // d r / d rho = (1 + r^2)^(3/2).
  const int n = s.Parameters(), K = s.K, ps = SigmaPosition(s);
  const double theta = bi[ps];
  double gs = -G[ps] * theta * theta;
  for (int k = 1; k <= K; ++k) {
    // Uses G[k] while it is still the scaled derivative, so this must come before the next line
    // rescales it. sigma moves every beta* as well as theta, which is why its derivative gathers
    // all the slopes.
    gs -= G[k] * bi[k] * theta;
    G[k] *= theta;
  }
  for (int k = K + 1; k < ps; ++k) G[k] = -G[k];
  G[ps] = gs;
  for (int j = ps + 1; j <= n; ++j) {
    // At rho = 0.6, r = 0.75 and f = 1.25^3 = 1.953.
    const double f = std::pow(1.0 + bi[j] * bi[j], 1.5);
    G[j] *= s.flip_rho ? -f : f;
  }
  return true;
}

void EvaluateSelectionTreatmentLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, SelectionLikelihoodSample& s) {
  const int n = s.Parameters();
  const bool held = s.attrition || s.nH > 0;
  Vec bi;
  if (held && s.reported) {
    const int e = ScaledFromReported(s, b.base(), bi);
    if (e != 0) {
      out.err = e;
      return;
    }
  }
  const double* own = held && s.reported ? bi.data() : b.base();
  CriterionBlockSums total(n, request.curvature);
  const int err =
      SumWeightedLogLikelihood(s.N, s.w, s.logl, s.keep_scores ? &s.score : nullptr, total,
                               [&](int i, double& ell, double* G) {
                                 if (held) {
                                   double c = 0.0;
                                   // Both held forms fail just when theta is not positive, so a
                                   // single code covers them; bad correlations were already
                                   // refused in the conversion.
                                   return HeldProbitTerms(s, own, i, ell, G, c) ? 0 : kSigmaError;
                                 }
                                 int e = 0;
                                 return ObservationTerms(s, b.base(), i, ell, G, e) ? 0 : e;
                               });
  if (err != 0) {
    out.err = err;
    return;
  }
  total.CopyTo(out.F, out.g.base(), request.curvature ? out.H.base() : nullptr);
}

}  // namespace tbk
