// MIMIC, the multiple-indicators, multiple-causes model, as the random-parameters driver
// estimates it from what the MIMIC set-up hands on (MimicSpecificationRecord: the kinds of the J
// indicators, the m causes, the start vector and the fixed-parameter map).
//
// The likelihood. A latent variable eta of individual i in period t is driven by the causes,
//   eta_it = gamma' x_it + sigma u_i,   u_i ~ N(0, 1),   sigma = exp(p),
// one disturbance per individual (a cross section: per observation). Given eta the indicators
// are independent; indicator j has the index a_j = alpha_j + lambda_j eta and the density of its
// kind:
//   R linear    y = (a_j + e)/theta_j, e ~ N(0, 1):  ln f = ln theta_j + ln phi(theta_j y - a_j)
//   T censored  the same, censored at 0 from below:   y <= 0 gives ln Phi(-a_j)
//   P probit    ln Phi(q a_j), q = 2y - 1
//   L logit     ln Lambda(q a_j)
//   C Poisson   ln f = y a_j - exp(a_j) - ln y!, the index within +-20
// with theta_j = exp(c_j), c_j the indicator's third parameter (estimated for R and T, held at
// its fixed value and unused for P, L and C). The parameter vector follows the set-up's layout:
// per indicator (alpha_j, lambda_j, c_j), then gamma (m), then p = ln sigma; the last loading is
// fixed at 1 (the scale of eta). The individual's likelihood is simulated over the driver's R
// draws of u_i (Halton or pseudo-random, as for every random parameter: one random term) and the
// criterion is -sum_i w_i ln((1/R) sum_r prod_t prod_j f_j).
#pragma once

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/mimic_setup.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// The log-density of one indicator of kind (kMimicLinear .. kMimicCensored) at the index a with
// the third parameter c; dlda and dc its derivatives with respect to a and c.
double MimicIndicatorLogDensity(int kind, double y, double a, double c, double& dlda, double& dc);

// The criterion of model code 30 for a MIMIC sample (S.form.density kMimic).
void EvaluateMimicCriterion(const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, RandomParametersSample& S);

// The driver's MIMIC form (base type 34): the individuals, the optimisation from the set-up's
// start vector, the covariance and the results.
void RunMimicForm(RandomParametersModelRecord& M, const MimicSpecificationRecord& setup);

// The driver entered with the MIMIC set-up (LimitedModelHandovers.estimate_mimic).
void RunMimicRandomParameters(const MimicSpecificationRecord& setup);

}  // namespace tbk
