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

}  // namespace tbk
