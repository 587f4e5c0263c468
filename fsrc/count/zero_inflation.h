// The zero-inflated count models: a point mass at zero, chosen by a logistic or normal
// splitting equation, mixed with a Poisson or negative binomial (NB2) count model.
//
// Parameters: beta (K count slopes); theta (the negative binomial's 1/alpha) when the count
// part has a dispersion; then the M splitting coefficients gamma of the splitting variables
// (CountSample.z), or, with no splitting variables, the single tau of the splitting index
// tau times the count index.
#pragma once

#include <functional>
#include <vector>

namespace tbk {

struct ZeroInflationSumsRecord {
  // The estimates of the model without inflation (K slopes, then alpha for the negative
  // binomial) against which the Vuong terms are formed.
  std::vector<double> baseB;
  // Sums of m_i = ln L_i(inflated) - ln P_i(base), formed when the Hessian is requested.
  double VuongSum = 0.0, VuongSumOfSquares = 0.0;
  int ZeroOutcomeCount = 0;  // observations with a zero count
};

extern ZeroInflationSumsRecord ZeroInflationSums;

// The zero-inflation block of the code-14 criterion (called by EvaluateCountModelLikelihood
// when CountCriterionSettings.inflationLink is positive).
void EvaluateZeroInflatedLikelihood(double& F, double* g, int& err, int n, const double* b,
                                    double* H);

// What the count command hands to the zero-inflated fit after its Poisson (and negative
// binomial) fits.
struct ZeroInflatedInputs {
  int dependent = 0;
  std::vector<int> countList;      // [1..K] count regressors
  std::vector<int> splitList;      // [1..M] splitting variables (empty: tau form)
  std::vector<double> countMeans;  // [1..K]
  std::vector<double> splitMeans;  // [1..M]
  std::vector<double> startB;      // [1..K (+1)] slopes and, with a dispersion, theta
  std::vector<double> baseB;       // [1..K (+1)] base estimates, alpha last
  double poissonLogL = 0.0, baseLogL = 0.0;
  std::vector<double> poissonB;  // [1..K]
  int zeros = 0;                 // zero counts in the sample
  // ;EPA= category dummies: their first position among the K count regressors (0: none), their
  // number (categories - 1) and the category variable.
  int categoryFirst = 0, categoryCount = 0, categoryVariable = 0;
  // With a sample design (;Cluster, ;Stratum, ;FPC): put back before the model is posted,
  // which then takes the cluster sums of its scores.
  bool clustered = false;
  std::function<void()> restoreDesign;
};

// Fits, reports and stores the zero-inflated model; the stored scalars come through
// store_scalars(K, logL). Returns 0 or the failure code that ended it.
int RunZeroInflatedModel(const ZeroInflatedInputs& in,
                         const std::function<void(int, double)>& store_scalars);

}  // namespace tbk
