// The stochastic frontier criterion (model code 11): the negative weighted log-likelihood of
// the cross-section frontier y = x'b + v - S u, v ~ N(0, sv^2), u >= 0, with S = +1 for a
// production and -1 for a cost frontier, its gradient and, on request, its Hessian (exact for
// the plain half-normal and exponential forms, the observations' outer products otherwise).
//
// Parameter layouts (e = y - x'b, eps = S e):
//   half normal        b (K), lambda, sigma                      (lambda = su/sv)
//   truncated normal   b, delta (R: the mean list, ONE alone for a constant mean), lambda,
//                      theta = 1/sigma; the mean of u is lambda sigma delta'z
//   exponential        b, theta, sv, gu (U), gv (V): theta_i = theta exp(gu'w), sv_i =
//                      sv exp(gv'h), the lists without ONE
//   het half normal    b, gv (V), gu (U): ln sv_i^2 = gv'h, ln su_i^2 = gu'w, the lists with
//                      their own constants
//   het truncated      b, delta (R), ln su0, ln sv0, gu (U), gv (V), the lists without ONE
//   scaling            b, mu0, delta (R), ln su0, gu (U), ln sv: mu_i = mu0 exp(delta'z),
//                      su_i = su0 exp(gu'w), the lists without ONE; tied (the SC form), the
//                      two scale functions are one: su_i = su0 exp(delta'z), no gu block
// Stratum shifts enter as dummy columns of a list: of the mean list (truncated) or of the
// variance list of u (het half normal), for the strata 1..s-1.
// The het truncated and scaling forms take their scores by central differences.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

inline constexpr int kFrontierCriterionCode = 11;

// sum a[k] b[k] over k = 0..n-1, in order.
inline double FrontierDot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// A scale's heterogeneity factor exp(h'g), its index h'g over h[0..n-1] and g[0..n-1] clamped to
// [-10, 10]; 1 where the scale has no heterogeneity terms (n = 0).
inline double FrontierScale(const double* h, const double* g, int n) {
  return n > 0 ? std::exp(std::clamp(FrontierDot(h, g, n), -10.0, 10.0)) : 1.0;
}

// ln Phi(a) and phi(a)/Phi(a), a bounded above as the library bounds Phi. The density is the
// full double one: the library's shorter constant would move the zero of the gradient along
// the flat directions of these likelihoods. Below the library's lower bound the tail's
// asymptotic series takes over: a Phi held at Phi(-20) there would let ln L grow without bound
// along theta sv of the exponential and gamma forms, where ln Phi(A) must cancel (theta sv)^2/2.
// (0.9189... is ln sqrt(2 pi), 0.3989... 1/sqrt(2 pi).)
inline double FrontierLogCdf(double a, double& mills) {
  if (a < kNormalLowerLimit) {
    const double r = 1.0 / (a * a);
    const double series = 1.0 - r + 3.0 * r * r - 15.0 * r * r * r;
    mills = -a / series;
    return -0.5 * a * a - std::log(-a) - 0.91893853320467274178 + std::log(series);
  }
  const double z = std::min(a, kNormalUpperLimit);
  const double P = NormalCdf(z);
  mills = 0.39894228040143267794 * std::exp(-0.5 * z * z) / P;
  return std::log(P);
}
inline double FrontierLogCdf(double a) {
  double m = 0.0;
  return FrontierLogCdf(a, m);
}

enum class FrontierForm {
  kHalfNormal,
  kTruncated,
  kExponential,
  kHetHalfNormal,
  kHetTruncated,
  kScaling,
  kBc95,      // Battese-Coelli 1995: b, delta (R), gamma, sigma^2 (frontier_bc95.h, code 42)
  kRayleigh,  // normal-Rayleigh: b, ln sv, ln su, gv (V), gu (U) (frontier_rayleigh.h, code 50)
  // normal-gamma by simulation: b, theta, P, sv, gu (U), gv (V), the lists without ONE and
  // scaling theta and sv as in the exponential form
  kGamma,
};

struct FrontierPanelData;

// The estimating sample and the model's form, loaded once by the driver. Observation i
// (0-based): y[i], w[i] (the weight times the weight scale), x[i*K ..], z[i*R ..] (the mean or
// scaling list), hu[i*U ..] (the variance list of u), hv[i*V ..] (of v).
struct FrontierSample {
  FrontierForm form = FrontierForm::kHalfNormal;
  double S = 1.0;
  int K = 0, R = 0, U = 0, V = 0;
  int N = 0;
  // The scaling form's SC variant: sigma(u) scales with the mean's function exp(delta'z).
  bool tied = false;
  // The gamma form's draws (frontier_draws.h) and the generator whose selection their
  // regeneration follows.
  SimulatedTermDrawsRecord draws;
  RandomGeneratorStateRecord generator;
  std::vector<double> y, w, x, z, hu, hv;
  // With curvature asked for: each observation's weighted ln L (keep_terms) and its unweighted
  // score (keep_scores, NP values an observation).
  bool keep_terms = false;
  bool keep_scores = false;
  // With curvature asked for: the outer products of the scores also for the forms whose
  // curvature is otherwise the exact Hessian (a quasi-Newton search's restart, frontier_driver).
  bool outer_products = false;
  std::vector<double> term, score;
  // Set while restrictions of the command (;Rst=, ;Cml:) or its ;Start= hold: the parameters
  // are those reported (the truncated form's mean parameters and sigma, the scaling form's
  // standard deviations in levels), and the gradient and curvature are taken to them. The
  // kept scores stay in the criterion's own parameters.
  bool reported_form = false;
  // The random-effects panel stage's data (frontier_panel.h): set, the criterion is the panel
  // branch over its groups.
  const FrontierPanelData* panel = nullptr;

  int Parameters() const;
  // Whether the form's curvature is the exact Hessian.
  bool ExactHessian() const;
};

// The observation's ln L at the full parameter vector p (1-based).
double FrontierObservationLogL(const FrontierSample& s, const double* p, int i);

// The per-observation quantities the driver reports at the estimates p (1-based), for
// observation i: the variances of v and u (sv2, su2) and the mean of the untruncated u (mu,
// 0 for the half-normal and exponential forms); for the exponential form theta_i in su2's
// place (su = 1/theta_i).
struct FrontierComponents {
  double sv2 = 0.0, su2 = 0.0, mu = 0.0, theta = 0.0;
  // The scaling form's two scale factors exp(gu'w) and exp(delta'z).
  double scale_u = 1.0, scale_mu = 1.0;
};
FrontierComponents FrontierObservationComponents(const FrontierSample& s, const double* p, int i);

// The gamma form's E[u|e] of observation i at p (1-based): the simulated ratio of the means of
// u^P and u^(P-1) given e.
double FrontierGammaInefficiency(const FrontierSample& s, const double* p, int i);

// The criterion's parameters b(1..n) from the reported p(1..n) (b may be p), and back. false
// when a scale is not positive or, for the truncated form, lambda is not positive.
bool FrontierFromReported(const FrontierSample& s, const double* p, double* b);
void FrontierToReported(const FrontierSample& s, const double* b, double* p);

// The criterion routine of code 11 (CriterionData: FrontierSample). err := 141 for a sigma,
// lambda or theta that is not positive.
void EvaluateStochasticFrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                         CriterionOutput& out, FrontierSample& s);

}  // namespace tbk
