// The latent class linear regression (REGRESS;...;Seq, the latent-class switch of REGRESS;
// ;Pts=J classes, 2 unless given): a finite mixture of J normal linear regressions fitted by
// maximum likelihood. Every individual (a group of consecutive observations under ;Pds=, else one
// observation) belongs to one of J classes, each with its own slopes and precision theta = 1/sigma;
// the class probabilities are a multinomial logit (class 1 the base) or, with more than one name in
// ;Lhs=, an ordered probit with thresholds, in ONE and the ;Rh2= variables.
//   REGRESS -> FitRegressionByLikelihoodCode59: sample loaded once -> least-squares start ->
//   ;RST= map -> optimiser on criterion 59 (EvaluateLikelihoodCode59) -> outer-product
//   covariance at the estimates -> results header and table -> B, VARB, LOGL.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct RandomParametersSetupRecord;

inline constexpr int kLatentClassRegressionCriterionCode = 59;

// The whole REGRESS command, with the command's random-parameter set-up (the class count and
// the class variables of ;LCM=list).
void FitRegressionByLikelihoodCode59(const RandomParametersSetupRecord& random_parameters);

// The loaded sample and the form of the model (the criterion's data).
struct LatentClassSample {
  int K = 0, J = 2, M = 1;
  bool ordered = false;
  int np = 0;  // parameters of the form
  // Per observation (0-based): y, x (K values from i * K), usable (y and x not missing).
  std::vector<double> y, x;
  std::vector<char> usable;
  // Per group: first observation, observations, weight, z (M values from g * M), z usable.
  std::vector<int> first, size;
  std::vector<double> w, z;
  std::vector<char> z_usable;
  // The fit's ;RST= restrictions; none when not set.
  const ParameterRestrictionTable* restrictions = nullptr;
  int Groups() const { return static_cast<int>(first.size()); }
  int Slope(int j, int k) const { return (j - 1) * (K + 1) + k; }  // 1-based positions
  int Precision(int j) const { return j * (K + 1); }
  int Gamma(int j, int m) const {  // multinomial logit: classes 2..J; ordered: j ignored
    return ordered ? J * (K + 1) + m : J * (K + 1) + (j - 2) * M + m;
  }
  int Threshold(int j) const { return J * (K + 1) + M + j - 1; }  // mu_j, j = 2..J-1
};

// Criterion 59: the negative log-likelihood at the free parameters b[1..n] (of the sample's
// restrictions), its gradient by
// central differences of each group's ln L and, with curvature asked for, the packed sum of
// w_i times the outer products of the group gradients in H, over the loaded sample. err 141
// when a precision (less its step) is not positive, 43 when the ordered form's thresholds
// (with their steps) are out of order, 137 when the sample holds no group.
void EvaluateLikelihoodCode59(const CriterionRequest& request, Vec1<const double> b,
                              CriterionOutput& out, const LatentClassSample& sample);

}  // namespace tbk
