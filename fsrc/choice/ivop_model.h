// IVOP;Lhs=y1,y2;Rhs=...;Inst=...$ (ORDERED with the IVOP flag): the ordered probit of y1
// whose regressors hold a continuous y2 that is itself a linear regression on the instruments
// (the likelihood is ivop_criterion.h's, model code 56). The command checks its lists (451),
// fits the regression of y2 on the instruments for the start, estimates and reports the
// ordered probit with y2 treated as exogenous through the ORDERED stage, then the joint model:
// by full information (the regression's g = gamma/s and theta = 1/s estimated with the
// ordered equation and reported as gamma and sigma), or with ;2STEP holding the regression at
// its first-step values, the covariance corrected by Murphy and Topel's formula. It stores B
// and VARB for the ordered equation and rho, GAMMA_IV, SIGMA, the ;Table= entry "OProbit",
// the set-up of PARTIALS for the ordered equation, and ;Keep=, ;Prob=, ;Res= of that equation.
#pragma once

#include <vector>

namespace tbk {

// The IVOP command, from the PROBIT and ORDERED driver's hand-off, with the rows the command's
// listwise deletion took out (ModelCommandRecord).
void RunIvopCommand(const std::vector<int>& listwise_deleted_rows);

// The variables (0: not asked for) that receive, per observation of the current sample, the
// expected outcome truncated to an integer (;Keep=), the probability of the observed outcome
// (;Prob=) and the generalized residual (phi(c_lo - xb) - phi(c_hi - xb)) / max(P, 1e-7) with
// c_lo, c_hi the observed cell's bounds (;Res=).
struct IvopKeptVariables {
  int keep = 0;
  int prob = 0;
  int res = 0;
};

// From beta[1..K] over x_list[1..K] and the thresholds mu[1..T] (mu(0) = 0), the index x'beta
// alone: the regression's residual does not enter.
void KeepIvopPredictions(const double* beta, const double* mu, const int* x_list, int K, int y1,
                         int T, const IvopKeptVariables& kept);

}  // namespace tbk
