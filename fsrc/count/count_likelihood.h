// The criterion of model code 14: minus the weighted log likelihood of the count models
// fitted after the Poisson regression (negative binomial NB2, NB1 and NB-P, with a dispersion
// function, censored or truncated; the negative binomial with endogenous stratification; the
// gamma count model; the Poisson model with a Box-Cox mean), over CountSample, with its
// gradient and, when HessianRequest is 1, the outer products of the observations' gradients.
//
// Parameters: b(1..K) the slopes; b(K+1) theta (the negative binomial's 1/alpha, the gamma
// shape or the Box-Cox parameter); b(K+2 .. K+1+L) the dispersion coefficients; for NB-P,
// q = 2 - P last. The form comes from CountModelForm and CountCriterionSettings.
#pragma once

#include <vector>

namespace tbk {

inline constexpr int kCountCriterionCode = 14;

// The sub-forms of the standard block (the nonlinear model type while the count model runs).
inline constexpr int kCountSubformNegbin = 0;
inline constexpr int kCountSubformGamma = 2;
inline constexpr int kCountSubformBoxCox = 3;

// The sub-form in force for the running evaluation.
extern int CountCriterionSubform;

// When set, an evaluation also keeps each observation's ln L (unweighted) and the gradient of
// that ln L (n values per observation, observation i at i*n): the per-observation
// log-likelihoods and the cluster sums at the estimates.
struct CountObservationTermsRecord {
  std::vector<double> logl;
  std::vector<double> score;
};
extern CountObservationTermsRecord* CountObservationSink;

void EvaluateCountModelLikelihood(double& F, double* g, int& err, int n, const double* b, double* H,
                                  void* aux);

// The negative binomial's sums over k = 0 .. j-1 for a count j (a whole number, j >= 0) and a
// shape t > 0: log_sum = sum ln(t + k) = lnG(t + j) - lnG(t), inverse_sum = sum 1/(t + k) =
// psi(t + j) - psi(t). Small counts are summed term by term; larger ones take the log-gamma
// and digamma differences, so that a count of any size costs the same.
void NegbinShapeSums(double j, double t, double& log_sum, double& inverse_sum);

}  // namespace tbk
