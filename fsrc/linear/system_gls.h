// SURE and 3SLS on a system of M linear equations given by ;Eq1=y1,x...;Eq2=y2,x...: each
// equation has its own dependent variable and regressors and all share one sample. Without
// instruments it is seemingly unrelated regressions by GLS, iterated until the
// log-likelihood settles (;Maxit=1 two-step feasible GLS, ;Maxit=99 least squares per
// equation); with ;Inst= it is three-stage least squares (one GLS step after the first stage
// unless ;Maxit=n asks for iterations). Results: B, VARB, SIGMA (M x M), B_SURE or B_3SLS
// (one row per distinct regressor, one column per equation), LOGL, TRACEOFS, EXITCODE.
#pragma once

#include <vector>

namespace tbk {

// The SURE/3SLS model routine: the ;Eq lists go to FitSystemByIteratedGls; the other forms
// of SURE (one ;Lhs/;Rhs list: maximum likelihood with a pattern, stacked data) answer that
// they are not available in this version.
void RunSystemCommand();

// The iterated GLS fit of the ;Eq lists of the current command (no arguments).
void FitSystemByIteratedGls();

// The numerical core, on data held in memory (for tests and the command alike).
struct SystemGlsData {
  int N = 0;
  int M = 0;
  std::vector<int> K;     // regressors of each equation
  std::vector<double> y;  // N x M by rows
  std::vector<double> x;  // N x P by rows, equation after equation
  std::vector<double> z;  // N x NI by rows (empty for SURE)
  std::vector<double> w;  // N weights (empty: all 1)
  int NI = 0;
  int P() const;
};

struct SystemGlsOptions {
  int maxit = 100;                                   // 1 two-step, 99 least squares only
  const std::vector<double>* given_sigma = nullptr;  // M x M for the first GLS step
};

struct SystemGlsFit {
  int status = 0;  // 0 fine; else the error code (200, 131, 213)
  int exitcode = 5;
  int iterations = 0;
  bool converged = false;
  bool sigma_wrong_size = false;
  std::vector<double> b;     // P
  std::vector<double> V;     // P x P by rows
  std::vector<double> S;     // M x M
  std::vector<double> ss;    // per equation sum of squares
  std::vector<double> dw;    // per equation Durbin-Watson
  std::vector<double> crit;  // criterion of each iteration
  double logl = 0.0;
};

SystemGlsFit ComputeSystemGls(const SystemGlsData& d, const SystemGlsOptions& o);

}  // namespace tbk
