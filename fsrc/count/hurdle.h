// The hurdle count models: a binary logit, probit or complementary log-log equation decides
// between zero and a positive count; the positive counts follow a Poisson or negative
// binomial (NB2) model truncated at zero.
//
// Parameters: beta (K count slopes), gamma (M hurdle coefficients of the hurdle variables,
// the sample's z), then theta (the negative binomial's 1/alpha) for a negative binomial count
// part.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fsrc/count/count_criterion_data.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The hurdle block of the code-14 criterion (called by EvaluateCountModelLikelihood when the
// settings' hurdleSwitch is 1).
void EvaluateHurdleLikelihood(const CriterionRequest& request, Vec1<const double> b,
                              CriterionOutput& out, const CountCriterionData& data);

// One observation's fitted values at the indices of the count part (idx) and of the hurdle
// equation (v): E[y], the probability of a zero from the hurdle (P0h) and from the untruncated
// count model (P0). theta is used for a negative binomial count part.
struct HurdlePrediction {
  double expected = 0.0, hurdleZero = 0.0, countZero = 0.0;
};
HurdlePrediction PredictHurdle(const CountCriterionSettingsRecord& c, double idx, double v,
                               double theta);

// One observation's ln L at the indices idx and v.
double HurdleObservationLogL(const CountCriterionSettingsRecord& c, double y, double idx, double v,
                             double theta);

struct HurdleInputs {
  int dependent = 0;
  std::vector<int> countList;   // [1..K]
  std::vector<int> hurdleList;  // [1..M]
  std::vector<double> startB;   // [1..K + M (+1)]
  double poissonLogL = 0.0;
  double poissonLogL0 = 0.0;  // the constant-only Poisson model's
  std::string exposureLine;   // the box line naming the exposure variable, if any
  // With a sample design (;Cluster, ;Stratum, ;FPC): put back before the model is posted,
  // which then takes the cluster sums of its scores.
  bool clustered = false;
  std::function<void()> restoreDesign;
};

// Fits, reports and stores the hurdle model on the count command's criterion data; the stored
// scalars come through store_scalars(K, logL). Returns 0 or the failure code that ended it.
int RunHurdleModel(const HurdleInputs& in, CountCriterionData& data,
                   const std::function<void(int, double)>& store_scalars);

}  // namespace tbk
