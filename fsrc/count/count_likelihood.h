// The criterion of model code 14: minus the weighted log likelihood of the count models
// fitted after the Poisson regression (negative binomial NB2, NB1 and NB-P, with a dispersion
// function, censored or truncated; the negative binomial with endogenous stratification; the
// gamma count model; the Poisson model with a Box-Cox mean), over the driver's sample, with its
// gradient and, when the request asks for curvature, the outer products of the observations'
// gradients.
//
// Parameters: b(1..K) the slopes; b(K+1) theta (the negative binomial's 1/alpha, the gamma
// shape or the Box-Cox parameter); b(K+2 .. K+1+L) the dispersion coefficients; for NB-P,
// q = 2 - P last. The form comes from the data's settings and sub-form.
#pragma once

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kCountCriterionCode = 14;

void EvaluateCountModelLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, CountCriterionData& data);

// The negative binomial's sums over k = 0 .. j-1 for a count j (a whole number, j >= 0) and a
// shape t > 0: log_sum = sum ln(t + k) = lnG(t + j) - lnG(t), inverse_sum = sum 1/(t + k) =
// psi(t + j) - psi(t). Small counts are summed term by term; larger ones take the log-gamma
// and digamma differences, so that a count of any size costs the same.
void NegbinShapeSums(double j, double t, double& log_sum, double& inverse_sum);

}  // namespace tbk
