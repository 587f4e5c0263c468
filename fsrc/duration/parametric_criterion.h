// The parametric survival criterion (model code 15) for the models of the log duration
// y = ln t = -b'x + sigma e with right censoring: logistic (1), Weibull (2), normal (3),
// exponential (4, sigma = 1), generalized gamma (6, shape theta), generalized F (7, shapes m1
// and m2 before sigma when they are estimated) and, on the duration itself,
// Gompertz (5). The full parameters are b, the coefficients of the hazard scale
// lambda = exp(b'x), the split-population coefficients g, the variance coefficients delta
// (sigma_i = sigma exp(delta'w_i)), then theta with gamma heterogeneity, then sigma (none for
// the exponential), then the generalized gamma's theta when it is estimated. The optimiser
// hands the free parameters of ;Rst= / ;Cml: (all of them without restrictions); the
// criterion expands them and maps its gradient and Hessian back. With the Hessian requested
// the criterion returns Newton's matrix (equal to the Hessian at the estimates) when the
// optimiser runs Newton's method on the plain logistic, Weibull, normal or exponential model,
// and the sum of the weighted score outer products otherwise.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kParametricSurvivalCriterionCode = 15;

struct SurvivalModelSetup {
  int type = 2;
  int N = 0;
  int K = 0;
  std::vector<double> y, d, w;  // log duration, failure indicator, weight
  std::vector<double> x;        // N x K by rows
  bool exact_hessian = false;   // true: Newton's matrix; false: outer products
  // Gamma heterogeneity (Weibull and exponential): theta follows b, before sigma; the
  // Hessian is then always the outer-product sum.
  bool gamma_heterogeneity = false;
  // The Gompertz model (type 5) of the duration itself, in its proportional-hazards form
  // when ph_form; its Hessian is the outer-product sum.
  bool ph_form = false;
  // The generalized gamma model (type 6): theta estimated after sigma, or fixed at
  // fixed_theta; its Hessian is the outer-product sum.
  bool theta_estimated = true;
  double fixed_theta = 1.0;
  // The generalized F model (type 7): the shapes m1 and m2, estimated before sigma when
  // f_estimated (a shape held at its value by the restrictions stays among the parameters),
  // fixed at these values otherwise; its Hessian is the outer-product sum.
  bool f_estimated = false;
  double m1 = 1.0, m2 = 1.0;
  // The split-population model: R coefficients g after b for the variables z (N x R by
  // rows), the probability of eventual failure P normal or (split_logit) logistic; each
  // evaluation leaves the smallest P and the sum of P.
  int R = 0;
  std::vector<double> z;
  bool split_logit = false;
  double smallest_p = 0.999, p_sum = 0.0;
  // Variance heterogeneity (;Hfn): V coefficients delta after g for the variables w (N x V by
  // rows); sigma_i = sigma exp(delta'w_i), the exponent bounded to [-20, 20].
  int V = 0;
  std::vector<double> hv;
  // Truncation: each duration t = e^y is observed only inside (lower_i, upper_i); a lower
  // limit outside (1e-5, 100000) is no limit (S = 1), an upper one likewise (S = 0).
  bool truncated = false;
  std::vector<double> lower, upper;
  // The step-hazard form (fsrc/duration/step_hazard.h): the records are runs, individual i
  // holding records run_first[i] .. run_first[i+1]-1 (a closing entry ends the list).
  bool step = false;
  std::vector<int> run_first;
  // Under SKIP: 1 for each record from an individual's first record with missing data to the
  // end of the run (those records are not used; empty when none is left out).
  std::vector<unsigned char> record_unused;
  // Normal heterogeneity and selection (model code 35, fsrc/duration/survival_selection.h):
  // form 1 normal heterogeneity, 2 selection through the held probit with its m variables
  // zsel (N x m by rows) and outcome ysel.
  int normal_form = 0;
  int msel = 0;
  std::vector<double> zsel, ysel;
  // The full parameter count (the optimiser may see fewer, the free ones).
  int np = 0;
  // The fit's restrictions (;Rst=, ;Cml:, a shape the form holds); none when not set.
  const ParameterRestrictionTable* restrictions = nullptr;
  // With keep_terms, an evaluation with the Hessian requested leaves each observation's
  // weighted log likelihood (N) and weighted score over the full parameters (N x np).
  bool keep_terms = false;
  std::vector<double> obs_logl, obs_score;

  // Whether this evaluation keeps the terms (keep_terms, and the Hessian requested); when it
  // does, obs_logl and obs_score are cleared for N observations and n full parameters.
  bool StartKeptTerms(bool hessian, int n);
};

// The Gompertz model of the duration t itself for the index a = b'x (bounded at +-30): the
// accelerated form (log hazard u - ln sigma, u = e^a t) or the proportional-hazards form (log
// hazard a + sigma t, sigma of either sign); its log likelihood l and the derivatives of l in a
// and in sigma.
void GompertzLogLikelihood(double index, double sigma, double t, double d, bool ph_form, double& l,
                           double& l_index, double& l_sigma);

// The generalized F model's survival S = I_{1/(1+x)}(m2, m1), density f and r = -d ln L / dz
// at the standardised z (x = e^z m1/m2), S floored at 1e-20.
void GeneralizedFTerms(double z, double d, double m1, double m2, double& S, double& f, double& r);

// Survival S, density f of the standardised variable z and r = -d ln L / dz and
// c = dr/dz for a failure (d = 1) or a censored observation (d = 0).
void SurvivalDensityTerms(int type, double z, double d, double& S, double& f, double& r, double& c);

// The criterion routine of code 15 over the setup m; b, g and H over the free parameters of
// m's restrictions.
void EvaluateParametricSurvivalCriterion(const CriterionRequest& request, Vec1<const double> b,
                                         CriterionOutput& out, SurvivalModelSetup& m);

}  // namespace tbk
