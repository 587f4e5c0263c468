// The parametric survival criterion (see parametric_criterion.h).
#include "fsrc/duration/parametric_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/central_differences.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

constexpr double kExponentBound = 30.0;
constexpr double kFloor = 1e-20;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;

// ln S of the generalized gamma model: ln(1 - P(theta, v)), S floored at 1e-20.
double GammaLogSurvival(double theta, double v) {
  return std::log(std::max(1.0 - IncompleteGammaP(theta, v), kFloor));
}

// The generalized F model's log likelihood of one observation at shapes m1, m2 (for the
// differences that give the shapes' scores).
double GeneralizedFLogLikelihood(double z, double d, double si, double m1, double m2) {
  double S = 0.0, f = 0.0, r = 0.0;
  GeneralizedFTerms(z, d, m1, m2, S, f, r);
  return d * std::log(std::max(f / si, kFloor)) + (1.0 - d) * std::log(S);
}

}  // namespace

void GompertzLogLikelihood(double index, double sigma, double t, double d, bool ph_form, double& l,
                           double& l_index, double& l_sigma) {
  const double a = std::clamp(index, -kExponentBound, kExponentBound);
  const double lambda = std::exp(a);
  if (ph_form) {
    // The hazard lambda e^(sigma t) with sigma of either sign (a falling hazard below 0):
    // the integrated hazard lambda (e^(sigma t) - 1)/sigma and its slope in sigma, formed
    // without cancellation near sigma = 0; sigma t above the exponent bound is held there.
    double L = 0.0, L_sigma = 0.0;
    if (sigma * t <= kExponentBound) {
      L = lambda * GompertzIntegral(sigma, t);
      L_sigma = lambda * GompertzIntegralSlope(sigma, t);
    } else {
      const double e = std::exp(kExponentBound);
      L = lambda * (e - 1.0) / sigma;
      L_sigma = (lambda * t * e - L) / sigma;
    }
    l = d * (a + sigma * t) - L;
    l_index = d - L;
    l_sigma = d * t - L_sigma;
    return;
  }
  const double u = std::clamp(lambda * t, -kExponentBound, kExponentBound);
  const double eu = std::exp(u);
  const double L = (eu - 1.0) / (lambda * sigma);
  l = d * (u - std::log(sigma)) - L;
  l_index = d * u - (u * eu - (eu - 1.0)) / (lambda * sigma);
  l_sigma = (L - d) / sigma;
}

void GeneralizedFTerms(double z, double d, double m1, double m2, double& S, double& f, double& r) {
  z = std::clamp(z, -kExponentBound, kExponentBound);
  const double x = std::max(std::exp(z) * m1 / m2, kFloor);
  S = std::max(IncompleteBetaRatio(1.0 / (1.0 + x), m2, m1), kFloor);
  f = std::exp(m1 * std::log(x) - (m1 + m2) * std::log1p(x) -
               std::log(std::max(BetaFunction(m1, m2), 1e-40)));
  r = (1.0 - d) * f / S - d * (m1 - (m1 + m2) * x / (1.0 + x));
}

void SurvivalDensityTerms(int type, double z, double d, double& S, double& f, double& r,
                          double& c) {
  z = std::clamp(z, -kExponentBound, kExponentBound);
  const double v = std::exp(z);
  switch (type) {
    case 1:  // logistic
      S = 1.0 / (1.0 + v);
      f = S * (1.0 - S);
      r = (1.0 + d) * v * S - d;
      c = (1.0 + d) * S * (1.0 - S);
      break;
    case 3: {  // normal
      S = 0.5 * std::erfc(z * kInvSqrt2);
      f = kInvSqrt2Pi * std::exp(-0.5 * z * z);
      if (d > 0.5) {
        r = z;
        c = 1.0;
      } else {
        const double lambda = f / std::max(S, kFloor);
        r = lambda;
        c = lambda * (lambda - z);
      }
      break;
    }
    default:  // Weibull and exponential: the extreme-value distribution
      S = std::exp(-v);
      f = std::exp(z - v);
      r = v - d;
      c = v;
      break;
  }
}

namespace {

// S and f at a truncation limit t (standardised z = (b'x + ln t)/sigma): the plain types 1 to
// 4, the generalized F model of shapes m1 and m2 (type 7) or gamma heterogeneity theta; dS the
// derivative of S in theta (gamma heterogeneity).
void LimitTerms(int type, double theta, double z, double& S, double& f, double& dS, double m1 = 1.0,
                double m2 = 1.0) {
  double r = 0.0, c = 0.0;
  dS = 0.0;
  if (type == 7) {
    GeneralizedFTerms(z, 0.0, m1, m2, S, f, r);
    return;
  }
  if (theta > 0.0) {
    z = std::clamp(z, -kExponentBound, kExponentBound);
    const double v = std::exp(z);
    const double a = 1.0 + theta * v;
    S = std::pow(a, -1.0 / theta);
    f = std::pow(S, 1.0 + theta) * v;
    dS = S * (std::log(a) / (theta * theta) - v / (theta * a));
    return;
  }
  SurvivalDensityTerms(type, z, 1.0, S, f, r, c);
}

}  // namespace

namespace {

// The parameters one evaluation reads from the full vector b (b[1] the first): K slopes, R
// split-population coefficients, V variance coefficients, then theta (gamma heterogeneity,
// het = 1), sigma and the generalized gamma model's shape.
struct SurvivalParameters {
  const double* b = nullptr;
  int K = 0;
  int R = 0;
  int V = 0;
  int A = 0;  // K + R + V: the ancillary parameters follow
  int het = 0;
  bool has_sigma = false;
  bool gamma = false;
  double theta = 0.0;
  double sigma = 1.0;
  double shape = 0.0;
  // The generalized F model's shapes; fm = 2 when they are parameters (before sigma).
  double m1 = 1.0, m2 = 1.0;
  int fm = 0;
};

// One observation's log likelihood l and what Newton's matrix reads of it (c and the
// standardised z); its scores go to s(1..n).
struct ObservationTerms {
  double l = 0.0;
  double c = 0.0;
  double z = 0.0;
};

// Gompertz, on the duration t itself: its log likelihood and the scores of the index and of
// sigma (GompertzLogLikelihood), to the scores s of b and sigma.
void GompertzTerms(const SurvivalModelSetup& m, const SurvivalParameters& p, const double* x,
                   double index, double y, double d, std::vector<double>& s, ObservationTerms& o) {
  double sb = 0.0, ss = 0.0;
  GompertzLogLikelihood(index, p.sigma, y, d, m.ph_form, o.l, sb, ss);
  for (int i = 0; i < p.K; ++i) s[static_cast<std::size_t>(i) + 1] = sb * x[i];
  s[static_cast<std::size_t>(p.A) + 1] = ss;
}

// Split population: a failure is eventual with probability P = Phi(-q) (or the logistic
// 1/(1 + e^q)), q = g'z; a censored observation survives with 1 - P + P S. Adds to l, r and
// the scores of g, and leaves P in eventual(k).
void SplitPopulationTerms(const SurvivalModelSetup& m, const SurvivalParameters& p, int k, double d,
                          double S, double f, double& l, double& r, std::vector<double>& s,
                          std::vector<double>& eventual) {
  const int K = p.K;
  const int R = p.R;
  const double* b = p.b;
  const double* zk = m.z.data() + static_cast<std::ptrdiff_t>(k) * R;
  double q = 0.0;
  for (int j = 0; j < R; ++j) q += b[K + j + 1] * zk[j];
  q = std::min(q, kExponentBound);
  double P = 0.0, dP = 0.0;
  if (m.split_logit) {
    P = 1.0 / (1.0 + std::exp(q));
    dP = -P * (1.0 - P);
  } else {
    P = 0.5 * std::erfc(q * kInvSqrt2);
    dP = -kInvSqrt2Pi * std::exp(-0.5 * q * q);
  }
  P = std::max(P, kFloor);
  const double Sf = std::max(S, kFloor);
  const double D = std::max(1.0 + P * (Sf - 1.0), kFloor);
  l += d * std::log(P) + (1.0 - d) * (std::log(D) - std::log(Sf));
  r -= (1.0 - d) * f * (1.0 - P * Sf / D) / Sf;
  const double dq = (d / P + (1.0 - d) * (Sf - 1.0) / D) * dP;
  for (int j = 0; j < R; ++j) s[static_cast<std::size_t>(K + j) + 1] = dq * zk[j];
  eventual[static_cast<std::size_t>(k)] = P;
}

// What truncation adds to ln L of the generalized F model at shapes m1 and m2 (the censored
// duration's own ln S(t) taken back where it survives to t but not past the upper limit): the
// shapes' scores of the truncation take central differences of it.
double GeneralizedFTruncationLog(const SurvivalModelSetup& m, double sigma, int k, double index,
                                 double d, double z, double m1, double m2) {
  const double lo = m.lower[static_cast<std::size_t>(k)];
  const double up = m.upper[static_cast<std::size_t>(k)];
  double Sl = 1.0, Su = 0.0, f = 0.0, dS = 0.0;
  if (lo > 1e-5 && lo < 100000.0)
    LimitTerms(7, 0.0, std::min((index + std::log(lo)) / sigma, kExponentBound), Sl, f, dS, m1, m2);
  if (up > 1e-5 && up < 100000.0)
    LimitTerms(7, 0.0, std::min((index + std::log(up)) / sigma, kExponentBound), Su, f, dS, m1, m2);
  double l = -std::log(std::max(Sl - Su, 1e-9));
  if (d < 0.5 && Su > 0.0) {
    double St = 0.0;
    LimitTerms(7, 0.0, z, St, f, dS, m1, m2);
    l += std::log(std::max(St - Su, kFloor)) - std::log(std::max(St, kFloor));
  }
  return l;
}

// The scores of the generalized F model's two shapes, scores[0..1], by central differences of
// logl(m1, m2) about the shapes p.m1 and p.m2.
template <typename Logl>
void ShapeScores(const SurvivalParameters& p, const Logl& logl, double* scores) {
  double shapes[3] = {0.0, p.m1, p.m2};
  CentralDifferenceJacobian(
      shapes, 2, 1,
      [&logl](const double* q, double* out) {
        out[0] = logl(q[1], q[2]);
        return true;
      },
      scores);
}

// Truncation to (lower, upper): the likelihood is divided by S(lower) - S(upper). Adds to l
// and the scores of b, theta and sigma (and of the generalized F model's shapes).
void TruncationTerms(const SurvivalModelSetup& m, const SurvivalParameters& p, int k,
                     const double* x, double index, double d, double z, double S, double& l,
                     std::vector<double>& s) {
  const int K = p.K;
  const int A = p.A;
  const int het = p.het;
  const double theta = p.theta;
  const double sigma = p.sigma;
  const bool has_sigma = p.has_sigma;
  const double lo = m.lower[static_cast<std::size_t>(k)];
  const double up = m.upper[static_cast<std::size_t>(k)];
  double Sl = 1.0, fl = 0.0, dl = 0.0, zl = 0.0;
  double Su = 0.0, fu = 0.0, du = 0.0, zu = 0.0;
  if (lo > 1e-5 && lo < 100000.0) {
    zl = std::min((index + std::log(lo)) / sigma, kExponentBound);
    LimitTerms(m.type, theta, zl, Sl, fl, dl, p.m1, p.m2);
  }
  if (up > 1e-5 && up < 100000.0) {
    zu = std::min((index + std::log(up)) / sigma, kExponentBound);
    LimitTerms(m.type, theta, zu, Su, fu, du, p.m1, p.m2);
  }
  if (d < 0.5 && Su > 0.0) {
    // A censored duration below a finite upper limit survives to t but not past the
    // limit: S(t) - S(upper) in place of S(t).
    double St = 0.0, ft = 0.0, dt = 0.0;
    LimitTerms(m.type, theta, z, St, ft, dt, p.m1, p.m2);
    const double Dc = std::max(St - Su, kFloor);
    l += std::log(Dc) - std::log(std::max(S, kFloor));
    for (int i = 0; i < K; ++i)
      s[static_cast<std::size_t>(i) + 1] = (fu - ft) / (sigma * Dc) * x[i];
    if (het != 0) s[static_cast<std::size_t>(A) + 1] = (dt - du) / Dc;
    if (has_sigma)
      s[static_cast<std::size_t>(A + het + p.fm) + 1] = (ft * z - fu * zu) / (sigma * Dc);
  }
  const double dS = std::max(Sl - Su, 1e-9);
  l -= std::log(dS);
  for (int i = 0; i < K; ++i) s[static_cast<std::size_t>(i) + 1] -= (fu - fl) / (sigma * dS) * x[i];
  if (het != 0) s[static_cast<std::size_t>(A) + 1] -= (dl - du) / dS;
  if (has_sigma)
    s[static_cast<std::size_t>(A + het + p.fm) + 1] -= (zl * fl - zu * fu) / (sigma * dS);
  if (p.fm != 0) {
    double shape_scores[2] = {};
    ShapeScores(
        p,
        [&](double m1, double m2) {
          return GeneralizedFTruncationLog(m, sigma, k, index, d, z, m1, m2);
        },
        shape_scores);
    s[static_cast<std::size_t>(A + het) + 1] += shape_scores[0];
    s[static_cast<std::size_t>(A + het) + 2] += shape_scores[1];
  }
}

// The models of the standardised z = (b'x + ln t)/sigma_i: the plain distributions, gamma
// heterogeneity, the generalized gamma model, each with the split population, variance
// heterogeneity and truncation.
void LocationScaleTerms(const SurvivalModelSetup& m, const SurvivalParameters& p, int k,
                        const double* x, double index, double y, double d, std::vector<double>& s,
                        std::vector<double>& eventual, ObservationTerms& o) {
  const int K = p.K;
  const int R = p.R;
  const int V = p.V;
  const int A = p.A;
  const int het = p.het;
  const bool has_sigma = p.has_sigma;
  const bool gamma = p.gamma;
  const double theta = p.theta;
  const double sigma = p.sigma;
  const double shape = p.shape;
  const double* b = p.b;
  double& l = o.l;
  double& c = o.c;
  double& z = o.z;
  double si = sigma;
  // Variance heterogeneity: the scale of this observation.
  double em = 1.0;
  const double* hw = V > 0 ? m.hv.data() + static_cast<std::ptrdiff_t>(k) * V : nullptr;
  if (V > 0) {
    double e = 0.0;
    for (int j = 0; j < V; ++j) e += b[K + R + j + 1] * hw[j];
    em = std::exp(std::clamp(e, -20.0, 20.0));
    si = sigma * em;
  }
  z = std::clamp((index + y) / si, -kExponentBound, kExponentBound);
  double S = 0.0, f = 0.0, r = 0.0;
  const double lg = gamma ? LogGamma(shape) : 0.0;
  if (m.type == 7) {
    GeneralizedFTerms(z, d, p.m1, p.m2, S, f, r);
  } else if (gamma) {
    const double v = std::exp(z);
    S = std::max(1.0 - IncompleteGammaP(shape, v), kFloor);
    f = std::exp(shape * z - lg - v);
    r = d > 0.5 ? v - shape : (S > kFloor ? f / S : 0.0);
  } else if (het != 0) {
    // Gamma heterogeneity: S = (1 + theta v)^(-1/theta), f = S^(1+theta) v.
    const double v = std::exp(z);
    S = std::max(std::pow(1.0 + theta * v, -1.0 / theta), kFloor);
    f = std::pow(S, 1.0 + theta) * v;
    r = (1.0 + d * theta) * v * std::pow(S, theta) - d;
  } else if (R == 0 && V == 0 && !m.truncated && m.type != 1 && m.type != 3 &&
             (d == 0.0 || d == 1.0)) {
    // The extreme-value distribution of a plain Weibull or exponential model, where nothing
    // below reads S or f again: a failure needs only f, a censored duration only S (the term
    // that d zeroes adds an exact 0 to l), so the unused exponential and logarithm are left out.
    const double v = std::exp(z);
    r = v - d;
    c = v;
    l = d == 1.0 ? std::log(std::max(std::exp(z - v) / si, kFloor))
                 : std::log(std::max(std::exp(-v), kFloor));
    for (int i = 0; i < K; ++i) s[static_cast<std::size_t>(i) + 1] = -r / si * x[i];
    if (has_sigma) s[static_cast<std::size_t>(A) + 1] = (r * z - d) / si;
    return;
  } else {
    SurvivalDensityTerms(m.type, z, d, S, f, r, c);
  }
  l = d * std::log(std::max(f / si, kFloor)) + (1.0 - d) * std::log(std::max(S, kFloor));
  if (R > 0) SplitPopulationTerms(m, p, k, d, S, f, l, r, s, eventual);
  for (int i = 0; i < K; ++i) s[static_cast<std::size_t>(i) + 1] = -r / si * x[i];
  if (het != 0) s[static_cast<std::size_t>(A) + 1] = -(std::log(S) + d + r) / theta;
  if (has_sigma) {
    const double ss = (r * z - d) / si;
    for (int j = 0; j < V; ++j) s[static_cast<std::size_t>(K + R + j) + 1] = ss * hw[j] * si;
    s[static_cast<std::size_t>(A + het + p.fm) + 1] = ss * em;
  }
  if (p.fm != 0) {
    // The shapes' scores by central differences of l.
    ShapeScores(
        p, [&](double m1, double m2) { return GeneralizedFLogLikelihood(z, d, si, m1, m2); },
        &s[static_cast<std::size_t>(A + het) + 1]);
  }
  if (gamma && m.theta_estimated) {
    double score = 0.0;
    if (d > 0.5) {
      score = z - Digamma(shape);
    } else {
      const double h = std::max(1e-4 * shape, 1e-6);
      const double v = std::exp(z);
      score = (GammaLogSurvival(shape + h, v) - GammaLogSurvival(shape - h, v)) / (2.0 * h);
    }
    s[static_cast<std::size_t>(A) + 2] = score;
  }
  if (m.truncated) TruncationTerms(m, p, k, x, index, d, z, S, l, s);
}

// What the data pass does with the evaluation's request.
struct SurvivalPass {
  int n = 0;
  bool hessian = false;
  bool keep = false;
  bool newton_matrix = false;
};

// Adds observation k (weight w) to its block's sums: -w l to F, -w s to g and, with the
// Hessian, the outer product of the scores or Newton's matrix to H; with keep, its weighted
// ln L and scores to the per-observation slots.
void AddObservation(SurvivalModelSetup& m, const SurvivalParameters& p, const SurvivalPass& pass,
                    int k, const double* x, double d, double w, const ObservationTerms& o,
                    const std::vector<double>& s, CriterionBlockSums& sums) {
  const int n = pass.n;
  const int K = p.K;
  const double sigma = p.sigma;
  const double l = o.l;
  const double c = o.c;
  const double z = o.z;
  sums.F -= w * l;
  for (int i = 1; i <= n; ++i)
    sums.g[static_cast<std::size_t>(i)] -= w * s[static_cast<std::size_t>(i)];
  if (!pass.hessian) return;
  if (pass.keep) {
    m.obs_logl[static_cast<std::size_t>(k)] = w * l;
    for (int i = 1; i <= n; ++i)
      m.obs_score[static_cast<std::size_t>(k) * static_cast<std::size_t>(n) +
                  static_cast<std::size_t>(i) - 1] = w * s[static_cast<std::size_t>(i)];
  }
  if (!pass.newton_matrix) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j)
        sums.H[static_cast<std::size_t>(PackedIndex(i, j))] +=
            w * s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)];
    return;
  }
  // Newton's matrix: c/sigma^2 v v' over v = (x, -z), plus d/sigma^2 for sigma. It equals
  // the exact Hessian at the estimates (where the scores sum to zero) and stays positive
  // definite away from them.
  const double s2 = sigma * sigma;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j)
      sums.H[static_cast<std::size_t>(PackedIndex(i, j))] += w * c * x[i - 1] * x[j - 1] / s2;
  if (p.has_sigma) {
    const int q = p.A + 1;
    for (int i = 1; i <= K; ++i)
      sums.H[static_cast<std::size_t>(PackedIndex(q, i))] += w * c * x[i - 1] * (-z) / s2;
    sums.H[static_cast<std::size_t>(PackedIndex(q, q))] += w * (c * z * z + d) / s2;
  }
}

// The data pass: every observation's terms summed over the pool's blocks into total, the
// split population's P of each observation left in eventual.
void SumSurvivalTerms(SurvivalModelSetup& m, const SurvivalParameters& p, const SurvivalPass& pass,
                      std::vector<double>& eventual, CriterionBlockSums& total) {
  const int K = p.K;
  const double* b = p.b;
  SumCriterionOverBlocks(m.N, total, [&](int first, int last, CriterionBlockSums& sums) {
    std::vector<double> s(static_cast<std::size_t>(pass.n) + 1);
    for (int k = first; k < last; ++k) {
      const double* x = m.x.data() + static_cast<std::ptrdiff_t>(k) * K;
      const double y = m.y[static_cast<std::size_t>(k)];
      const double d = m.d[static_cast<std::size_t>(k)];
      const double w = m.w[static_cast<std::size_t>(k)];
      std::fill(s.begin(), s.end(), 0.0);
      double index = 0.0;
      for (int i = 0; i < K; ++i) index += b[i + 1] * x[i];
      ObservationTerms o;
      if (m.type == 5)
        GompertzTerms(m, p, x, index, y, d, s, o);
      else
        LocationScaleTerms(m, p, k, x, index, y, d, s, eventual, o);
      AddObservation(m, p, pass, k, x, d, w, o, s, sums);
    }
    return 0;
  });
}

}  // namespace

bool SurvivalModelSetup::StartKeptTerms(bool hessian, int n) {
  if (!hessian || !keep_terms) return false;
  obs_logl.assign(static_cast<std::size_t>(N), 0.0);
  obs_score.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(n), 0.0);
  return true;
}

void EvaluateParametricSurvivalCriterion(const CriterionRequest& request, Vec1<const double> b_free,
                                         CriterionOutput& out, SurvivalModelSetup& m) {
  const int nfree = b_free.size();
  double& F = out.F;
  int& err = out.err;
  const int K = m.K;
  const int n = m.np > 0 ? m.np : nfree;
  // The free parameters expand to the full vector; gradient and Hessian are formed over all
  // of them and carried back to the free ones at the end.
  FullParameters full(RestrictionsOrNone(m.restrictions), b_free, n);
  const std::size_t room = full.room;
  std::vector<double>& g = full.g;
  const double* b = full.b.data();
  if (m.step) {
    const bool hessian = request.curvature;
    const bool keep = m.StartKeptTerms(hessian, n);
    std::vector<double> H(hessian ? room : 0, 0.0);
    err = 0;
    EvaluateStepHazard(m, b, n, hessian, keep, F, g.data(), H.data(), err);
    if (err != 0) return;
    full.CarryBack(hessian ? H.data() : nullptr, out);
    return;
  }
  const bool has_sigma = m.type != 4;
  const int het = m.gamma_heterogeneity ? 1 : 0;
  // The split-population and variance coefficients follow b; the ancillary parameters follow
  // them.
  const int R = m.R;
  const int V = m.V;
  const int A = K + R + V;
  const double theta = het != 0 ? b[A + 1] : 0.0;
  // The generalized F model's shapes, when estimated, come before sigma.
  const int fm = m.type == 7 && m.f_estimated ? 2 : 0;
  const double m1 = fm != 0 ? b[A + het + 1] : m.m1;
  const double m2 = fm != 0 ? b[A + het + 2] : m.m2;
  if (m.type == 7 && (!(m1 > 0.0) || !(m2 > 0.0) || m1 > 100000.0 || m2 > 100000.0)) {
    err = 141;
    return;
  }
  const double sigma = has_sigma ? b[A + het + fm + 1] : 1.0;
  // The generalized gamma model's theta: estimated after sigma, or fixed.
  const bool gamma = m.type == 6;
  const double shape = gamma ? (m.theta_estimated ? b[A + 2] : m.fixed_theta) : 0.0;
  if (gamma && !(shape > 0.0)) {
    err = 141;
    return;
  }
  F = 0.0;
  err = 0;
  for (int i = 1; i <= nfree; ++i) out.g[i] = 0.0;
  // sigma is the growth rate of the hazard in the Gompertz proportional-hazards form: any
  // real value; everywhere else a scale, positive.
  const bool free_sigma = m.type == 5 && m.ph_form;
  if (free_sigma ? !std::isfinite(sigma) : !(sigma > 0.0)) {
    err = 141;
    return;
  }
  if (het != 0 && !(theta > 0.0)) {
    err = 137;
    return;
  }
  const bool hessian = request.curvature;
  const bool keep = m.StartKeptTerms(hessian, n);
  // The split population's probability of eventual failure of each observation, for the
  // smallest P and the sum of P, formed after the sums in observation order.
  std::vector<double> eventual(R > 0 ? static_cast<std::size_t>(m.N) : 0, 0.0);
  const bool newton_matrix = m.exact_hessian && het == 0 && !gamma && R == 0 && V == 0 &&
                             !m.truncated && m.type != 5 && m.type != 7;
  const SurvivalParameters p{b, K, R, V, A, het, has_sigma, gamma, theta, sigma, shape, m1, m2, fm};
  const SurvivalPass pass{n, hessian, keep, newton_matrix};
  CriterionBlockSums total(n, hessian);
  SumSurvivalTerms(m, p, pass, eventual, total);
  F = total.F;
  std::copy(total.g.begin(), total.g.end(), g.begin());
  std::vector<double> H(hessian ? room : 0, 0.0);
  if (hessian) std::copy(total.H.begin(), total.H.end(), H.begin());
  m.smallest_p = 0.999;
  m.p_sum = 0.0;
  for (const double P : eventual) {
    m.smallest_p = std::min(m.smallest_p, P);
    m.p_sum += P;
  }
  if (!std::isfinite(F)) err = 137;
  full.CarryBack(hessian ? H.data() : nullptr, out);
}

}  // namespace tbk
