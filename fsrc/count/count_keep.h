// The kept values and the listing of the count models (;Keep, ;Res, ;Prob and ;List) for every
// form the count command fits after the Poisson regression, and for the Poisson regression with
// censored or truncated counts: for each observation of the estimation sample the fitted
// conditional mean E[y|x], the residual y - E[y|x], the index x'b (with the exposure) and the
// probability of the observed count under the fitted model (the observation's likelihood:
// for a censored count the probability of the censored range, for a truncated model the
// probability given the kept range). Observations of the current sample that a truncation
// limit leaves out of the estimation receive the missing-value code.
//
// The conditional mean by form: exp(x'b) for the Poisson, negative binomial (NB1, NB2, NB-P,
// with a dispersion function), gamma and generalized Poisson forms 2 and 13; (1 + theta x'b)^
// (1/theta) for the Box-Cox mean; lambda / (1 - rho) for the Polya-Aeppli form; lambda /
// (1 - alpha(i)) for the generalized Poisson form 5; (1 - F) lambda for the zero-inflated
// models, F the splitting probability; (1 + alpha(i)) lambda + 1 for the
// negative binomial with endogenous stratification (the mean of the on-site count). With
// censored counts the mean of min(y, L) (censored from above) or max(y, L) (from below), with
// a truncated model the mean over the kept range, from the Poisson or negative binomial
// probabilities.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"

namespace tbk {

enum class CountMeanKind : int {
  kExponential,
  kBoxCox,          // b[K+1]: the Box-Cox parameter
  kPolyaAeppli,     // b[K+1]: the logit of rho
  kGeneralized5,    // b[K+1 .. K+L]: delta, alpha(i) = exp(delta'w)
  kStratified,      // b[K+1]: alpha, then b[K+2 ..]: the dispersion coefficients
  kNegbinLimited,   // b[K+1]: theta (NB2; NB1 with nb1), b[K+2 ..]: dispersion coefficients
  kPoissonLimited,  // the Poisson regression with censored or truncated counts
  kZeroInflatedP,   // the P form: (1 - F(gamma'z)) lambda, F logistic, gamma at b[K+1 ..]
  kZeroInflated,    // (1 - F(s)) lambda: b[K+1] theta when hasDispersion, then the splitting
                    // coefficients (or tau: s = tau x'b); F by the settings' inflationLink
};

struct CountKeepInputs {
  int dependent = 0;
  std::vector<int> list;  // list[1..K]: the regressors
  std::vector<double> b;  // b[1..n] in the criterion's parameterisation
  CountMeanKind mean = CountMeanKind::kExponential;
  bool nb1 = false;
  // The observations' ln L (unweighted) at the estimates, in the order of the sample.
  std::vector<double> logl;
};

// The mean of the observed count of observation i of the sample s given its censoring or
// truncation limit, at the index idx (exposure included), with its derivative s = dE/didx;
// theta the negative binomial shape (0: the Poisson), for NB1 theta' of the shape theta' lambda.
struct LimitedMeanTerms {
  double E = 0.0, s = 0.0;
};
LimitedMeanTerms CountLimitedMean(const CountSampleRecord& s, const CountCriterionSettingsRecord& c,
                                  int i, double idx, double theta, bool nb1);

// The conditional mean of observation i of the sample s at b (exposure included).
double CountConditionalMean(const CountKeepInputs& in, const CountSampleRecord& s,
                            const CountCriterionSettingsRecord& c, int i);

// Stores the kept variables and writes the listing; nothing without a keep or list request.
void KeepCountModelPredictions(const CountKeepInputs& in, const CountSampleRecord& s,
                               const CountCriterionSettingsRecord& c);

// The same from values a model computes itself: value(i) gives observation i of the sample s
// its fitted mean, index (exposure included) and probability of the observed count (the
// missing-value code: none); the observations the sample leaves out receive missing values.
struct SuppliedCountValues {
  double fitted = 0.0, index = 0.0, probability = 0.0;
};
void KeepSuppliedCountPredictions(const CountSampleRecord& s, int dependent,
                                  const std::vector<int>& list, const std::vector<double>& b,
                                  const std::function<SuppliedCountValues(int)>& value);

}  // namespace tbk
