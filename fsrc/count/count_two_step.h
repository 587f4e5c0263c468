// The two-step selection form of the count models (;Selection after PROBIT;...;Hold): the
// count equation is fitted over the selected observations (the held equation's outcome 1)
// with the inverse Mills ratio phi(z'g)/Phi(z'g) of the held probit as its last regressor,
// and the covariance of the count model is corrected for the estimated probit coefficients
// in the manner of Murphy and Topel: V + V (C V2 C' - R V2 C' - C V2 R') V, with V2 the
// inverse of the probit's observed information, C the cross products of the count scores
// with the derivatives of the count log likelihood with respect to the probit coefficients
// and R those with the probit scores.
#pragma once

#include <string>
#include <vector>

#include "fsrc/count/count_sample.h"

namespace tbk {

// The name slot of the inverse Mills ratio regressor.
inline constexpr int kMillsRatioSlot = 900;

// The held probit's index z'g at the current observation and the inverse Mills ratio of the
// regime d (1 selected: phi/Phi; 0 not selected: -phi/(1-Phi)).
double HeldSelectionIndex();
double HeldRegimeMillsRatio(double index, int d);
// The regime of the current observation: the integer part of the held equation's outcome.
int HeldSelectionRegime();

struct TwoStepCorrectionInputs {
  int K = 0;                 // count regressors, the ratio last
  std::vector<int> list;     // list[1..K]: the variables (the last, the ratio, is computed)
  std::vector<double> b;     // b[1..K] the count slopes; b[K+1] alpha of NB2 when negbin
  bool negbin = false;       // the NB2 model with alpha as reported at b[K+1]
  int dependent = 0;         // the count variable
  int exposureVariable = 0;  // > 1: the mean is multiplied by its value
};

// Replaces V (n x n by rows, 1-based, n = K or K + 1 for NB2) by the corrected covariance.
// Returns true when corrected; otherwise V stays as it was and a trace line says why (too
// little work space, a singular probit information).
bool CorrectTwoStepCovariance(const TwoStepCorrectionInputs& in, std::vector<double>& V);

// The same correction for any count model of the selection form, from the observations'
// scores at the estimates in the reported parameters: score[i*n + k - 1], i the observation
// of the count sample s, k = 1..n (the ratio's coefficient b[K] at k = K). The derivative of an
// observation's ln L with respect to the probit coefficients is its score for the ratio's
// coefficient times b[K] / ratio times d ratio / d gamma. V is n x n by rows, 1-based.
bool CorrectTwoStepCovarianceFromScores(const CountSampleRecord& s, int K, int n,
                                        double ratio_coefficient, const std::vector<double>& score,
                                        std::vector<double>& V);

// The scores of the two-step Poisson estimator that the sandwich and cluster covariances sum
// (;Robust, ;Cluster= with the selection form): for every observation of the current sample,
// in sample order, u_i = s_i + G V2 e_i, s_i the count score (zero for an
// observation not selected), e_i the probit score, V2 the inverse of the probit's
// information and G the derivatives of the count scores with respect to the probit
// coefficients, summed over the selected observations. u holds K values per observation
// (u[(i-1)*K + k - 1], i the ordinal in the sample); w[i-1] the observation's weight.
// The cluster sums take w_i u_i, the sandwich w_i u_i u_i'. Returns false (u empty) when the
// probit information is singular (a trace line says so).
bool TwoStepPoissonScores(const TwoStepCorrectionInputs& in, std::vector<double>& u,
                          std::vector<double>& w);

// The same scores for a count model fitted through its criterion: score[i*n + k - 1] the
// score of observation i of the count sample s at the estimates (reported parameters, k = 1..n) and
// dscore its derivative with respect to the observation's ratio; u and w as above, n values
// per observation of the current sample.
bool TwoStepModelScores(const CountSampleRecord& s, int n, const std::vector<double>& score,
                        const std::vector<double>& dscore, std::vector<double>& u,
                        std::vector<double>& w);

// The cluster sums (;Cluster=) of w_i u_i over the current sample, n values per observation.
void AccumulateTwoStepClusterSums(int n, const std::vector<double>& u,
                                  const std::vector<double>& w);

// The sandwich of those scores: V (K x K by rows, 1-based, on entry the inverse of the
// Poisson Hessian, or of the outer product of the scores of a model fitted through its
// criterion) := V (sum_i w_i u_i u_i') V, u and w as TwoStepPoissonScores leaves them.
void TwoStepSandwich(int K, const std::vector<double>& u, const std::vector<double>& w,
                     std::vector<double>& V);

}  // namespace tbk
