// The predictions of a fitted ordered-choice model over the current sample, with ;List and
// ;Crosstab (or ;Full): the outcome probabilities of each observation with three predicted
// outcomes (the most probable outcome, the interval of the thresholds that holds x'b, the
// probability-weighted average outcome), the counts of correct predictions of the three
// methods, the cross tabulations of actual against predicted outcomes and the matrix
// OPM_PFIT (the probabilities, the actual value and the three predictions of every
// observation, when it holds at most 50,000 values).
#pragma once

namespace tbk {

// Link codes of the list: 0 normal, 1 logistic, 2 Gompertz F(z) = exp(-exp(-z)), 3
// complementary log-log F(z) = 1 - exp(-exp(z)), 4 arctangent F(z) = (2/pi) atan(exp(z)).
inline constexpr int kListNormal = 0;
inline constexpr int kListLogistic = 1;
inline constexpr int kListGompertz = 2;
inline constexpr int kListCompLogLog = 3;
inline constexpr int kListArctangent = 4;

// Covariates in the thresholds: each observation's thresholds are exp(t(j) + d'z) (form 1,
// one d for all of them) or exp(t(j) + d(j)'z) (form 2, d(j) of threshold j at
// d[(j - 1) count + 1..]), without a bound on the exponent; the interval prediction uses
// them too.
struct OrderedThresholdCovariates {
  int form = 0;
  int count = 0;                   // the variables z
  const int* variables = nullptr;  // [1..count]
  const double* d = nullptr;       // [1..count], or [1..(NC-2) count] in form 2
};

// The held probit of the models joined to it: form 1 sample selection (an observation whose
// d is 0.5 or less is skipped; the probabilities are those of the outcome and of d = 1, which
// sum to Phi(z'g)), 4 zero inflation (outcome 0 adds Phi(-z'g); they sum to 1). Each term
// F(bound - xb) becomes Phi2(bound - xb, z'g; r), the highest outcome's upper term Phi(z'g).
struct OrderedSelectionTerms {
  int form = 0;
  int dependent = 0;               // d
  int count = 0;                   // the probit's variables
  const int* variables = nullptr;  // [1..count]
  const double* gamma = nullptr;   // [1..count]
  double r = 0.0;                  // the correlation of the fitted criterion
};

// y the dependent variable, regressors[1..K] and b[1..K] the index, mu[1..NC-2] the free
// thresholds (the first is 0; with covariates the t(j)), NC the number of outcomes 0..NC-1.
// Nothing happens unless the command asked for ;List or the cross tabulations.
void ListOrderedPredictions(int y, const int* regressors, int K, const double* b, const double* mu,
                            int link, int NC,
                            const OrderedThresholdCovariates* covariates = nullptr,
                            const OrderedSelectionTerms* selection = nullptr);

// The same for a stored model set-up of type 40 (normal), 42 (logistic), 43 (complementary
// log-log), 44 (Gompertz) or 45 (arctangent), without covariates in the thresholds: PARTIALS
// with ;List or ;Crosstab after ORDERED (installed as PredictionHooks.list_ordered_predictions).
void ListStoredOrderedPredictions(int y, const int* regressors, int K, const double* b,
                                  const double* mu, int stored_type, int NC);

}  // namespace tbk
