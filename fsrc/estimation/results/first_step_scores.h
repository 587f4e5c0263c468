// The two-step (Murphy-Topel) covariance of a model estimated after a held first step
// (PROBIT, LOGIT, a count model or REGRESS with ;Hold) with ;2Step=NAME, NAME a regressor
// generated from the held equation (a fitted probability, count or value):
//
//   V2* = V2 + V2 (C V1 C' - C V1 R' - R V1 C') V2
//
// V1 the held coefficients' covariance, V2 the second step's, C the sum over observations of
// w g2 (dz c x1)' and R that of w g2 (u x1)', g2 the observation's second-step score, dz the
// derivative of its second-step log likelihood with respect to the generated variable (both
// derivatives of ln L, not of -ln L), x1 the held variables, and c and u the derivative of
// the generated variable with respect to the held index and the first step's score factor:
//
//   kind 1 probit:      c = phi(h),          u = q phi(q h)/Phi(q h), q = 2 y1 - 1
//   kind 2 logit:       c = L(h)(1 - L(h)),  u = y1 - L(h)
//   kind 88 count:      c = exp(h),          u = y1 - exp(h)
//   kind 99 regression: c = 1,               u = (y1 - h)/s2
//
// h the held index at the observation, y1 the held dependent variable.
//
// Three steps: the set-up, by the model pre-scan of a command with ;2Step=NAME (error 320
// when NAME is not one of the regressors, is ONE, or the held equation is of another kind);
// the accumulation, once per observation of the second step's last pass over the sample (a
// pass restarts the sums at the sample's first observation); the finish, once, by the
// coefficient table or the driver that posts the results. A second finish changes nothing.
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

// The set-up: NAME is read from the command text at name_position (up to a ';' or '$'
// within nine characters) and looked for in list[1..K2]. Reports error 320 and returns false
// on failure; the correction is then off.
bool SetUpFirstStepScores(int name_position, const int* list, int K2);

// Whether the command's correction is on; the position of the generated variable among the
// second step's parameters (1-based; 0 when off).
bool FirstStepCorrectionOn();
int GeneratedRegressorPosition();
// The generated variable's name (blank when the correction is off).
EngineName GeneratedRegressorName();

// The accumulation for the current observation (CurrentObservation loaded, its sample
// ordinal set): g2[1..K2] the score, dz and the weight w as above. Nothing when the
// correction is off.
void AccumulateFirstStepScores(const double* g2, double dz, double w, int K2);

// The finish: replaces V2[1..K2*K2] (by rows) with the corrected covariance and empties the
// sums. Returns false and changes nothing when the correction is off, nothing is pending, or
// K2 is not the accumulated size.
bool FinishFirstStepScores(double* V2, int K2);

// The same for a packed lower triangle V2[1..K2(K2+1)/2].
bool FinishFirstStepScoresPacked(double* V2, int K2);

// Switches the correction off and empties the sums (the pre-scan, at every model command).
void ClearFirstStepScores();

// The one entry of the three steps: mode < 0 the set-up with NAME at -mode; 0 the
// accumulation; 1 the finish; err 1 after a failed set-up.
void AccumulateFirstStepScores(const double* g2, double dz, double w, double* V2, const int* list,
                               int K2, int mode, int& err);

}  // namespace tbk
