// TOBIT;Model=IHS;LCM: the two-class random-effects tobit of a non-negative outcome whose
// positive values are normal after the inverse hyperbolic sine transform. In class c an
// individual's periods share a normal random intercept sigma_c v; a zero has the probability
// Phi(-m/s), a positive y the density phi((u - m)/s) J / s with u = asinh(tau_c y)/tau_c and
// J = 1/sqrt((tau_c y)^2 + 1), where m = beta_c'x + sigma_c v and s = exp(gamma_c'x2). The
// intercept is integrated by R Halton draws per class (index (i-1)R + r + 10, bases 11 and 13),
// and the two classes are mixed with logit class probabilities. The criterion returns the
// negative simulated log-likelihood, its gradient by central differences in every parameter
// and, with curvature, the sum of the individuals' gradient outer products.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct LatentClassModelSample;
struct RandomParametersModelRecord;

// At most this many draws per class.
inline constexpr int kIhsTobitDrawLimit = 999;

// The panel the criterion reads, built from the data with every period that has a missing value
// left out (an individual without a complete period is left out as a whole).
struct IhsTobitSample {
  int KX = 0, K2 = 0, NCP = 0, R = 1;
  // Per individual: the first row in y (0-based), the number of kept periods, the weight, the
  // class-probability variables (NCP values) and the number of the individual in the panel
  // (1-based; it fixes the draws).
  std::vector<int> first, periods, number;
  std::vector<double> weight, z;
  // Per kept period: y, the regressors (KX) and the scale variables (K2).
  std::vector<double> y, x, x2;
  // What the last evaluation leaves: the posterior probability of class 1 and ln L_i.
  std::vector<double> posterior, logl;
  int Individuals() const { return static_cast<int>(first.size()); }
  // n = 2 (KX + K2 + 2) + 2 NCP: beta_1, gamma_1, sigma_1, tau_1, the same for class 2, then
  // the class-probability coefficients theta_1 and theta_2.
  int Parameters() const { return 2 * (KX + K2 + 2) + 2 * NCP; }
};

// Adds one individual (T periods, rows of y, x and x2 in period order) to the sample; periods
// with a missing value in y, x or x2 are skipped. The weight and z are the individual's.
void AddIhsTobitIndividual(IhsTobitSample& s, int number, double weight, const double* z, int T,
                           const double* y, const double* x, const double* x2, double missing);

// ln L_i of individual i (0-based) at the full parameter vector b (n values, 0-based); the
// posterior probability of class 1 when asked.
double IhsTobitIndividualLogLikelihood(const IhsTobitSample& s, int i, const double* b,
                                       const std::vector<double>& draws,
                                       double* posterior = nullptr);

// The draws of individual i: v(c, r) at [c R + r] (c = 0, 1).
std::vector<double> IhsTobitDraws(const IhsTobitSample& s, int i);

// F = -sum w_i ln L_i, g its gradient (n, central differences with steps max(1e-4 |b_k|, 1e-6)),
// and with curvature H (n x n, full, row-major) = sum w_i g_i g_i'. Keeps the posteriors and
// ln L_i in the sample.
void EvaluateIhsLatentClassRandomEffectsCriterion(IhsTobitSample& s, const std::vector<double>& b,
                                                  double& F, std::vector<double>& g,
                                                  std::vector<double>* H);

// The draw limit: an empty text when R fits, else the refusal (error 451).
std::string IhsTobitDrawRefusal(int R);

// TOBIT;Model=IHS with ;LCM: the command asks for this form.
bool IhsLatentClassFormAsked(const RandomParametersModelRecord& M);

// The latent-class criterion (code 33) of this form: b the free parameters (the class-2
// probability coefficients are fixed at zero), the gradient and, with curvature, the packed
// outer products in the free parameters; the posteriors and ln L_i kept in S.
void EvaluateIhsLatentClassCall(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, LatentClassModelSample& S);

// The whole command after the latent-class set-up: sample, start values, fit, results, POST_PRB.
void RunIhsLatentClassTobit(RandomParametersModelRecord& M);

}  // namespace tbk
