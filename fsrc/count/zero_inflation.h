// The zero-inflated count models: a point mass at zero, chosen by a logistic or normal
// splitting equation, mixed with a Poisson or negative binomial (NB2) count model.
//
// Parameters: beta (K count slopes); theta (the negative binomial's 1/alpha) when the count
// part has a dispersion; then the M splitting coefficients gamma of the splitting variables
// (the sample's z), or, with no splitting variables, the single tau of the splitting index
// tau times the count index.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The probability of the zero regime at splitting index v, F(v), and its density f := f(v):
// the normal distribution's with link 2, otherwise the logistic's.
double ZeroRegimeProbability(int link, double v, double& f);

// The zero-inflation block of the code-14 criterion (called by EvaluateCountModelLikelihood
// when the settings' inflationLink is positive). Reads data.inflation.baseB; leaves the Vuong
// sums and the zero count in data.inflation.
void EvaluateZeroInflatedLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                    CriterionOutput& out, CountCriterionData& data);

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

// Fits, reports and stores the zero-inflated model on the count command's criterion data
// (whose sub-form tells a gamma count part); the stored scalars come through
// store_scalars(K, logL). Returns 0 or the failure code that ended it.
int RunZeroInflatedModel(const ZeroInflatedInputs& in, CountCriterionData& data,
                         const std::function<void(int, double)>& store_scalars);

}  // namespace tbk
