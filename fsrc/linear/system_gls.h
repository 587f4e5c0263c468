// SURE and 3SLS on a system of M linear equations given by ;Eq1=y1,x...;Eq2=y2,x...: each
// equation has its own dependent variable and regressors and all share one sample. Without
// instruments it is seemingly unrelated regressions by GLS, iterated until the
// log-likelihood settles (;Maxit=1 two-step feasible GLS, ;Maxit=99 least squares per
// equation); with ;Inst= it is three-stage least squares (one GLS step after the first stage
// unless ;Maxit=n asks for iterations). Results: B, VARB, SIGMA (M x M), B_SURE or B_3SLS
// (one row per distinct regressor, one column per equation), LOGL, TRACEOFS, EXITCODE.
// Inside an EXECUTE;Impute run each pass hands the stacked coefficients of all equations
// and their full covariance to the replication posting, which combines the passes.
#pragma once

#include <vector>

#include "fsrc/core/stored_results.h"

namespace tbk {

struct LinearOptionsRecord;

// The SURE/3SLS model routine: the ;Eq lists go to FitSystemByIteratedGls, one dependent
// variable with ;Pds (stacked data) to FitSureModel; maximum likelihood with a pattern
// answers that it is not available in this version.
void RunSystemCommand(const LinearOptionsRecord& keys);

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
  int ar1 = 0;  // 0 none, 1 an autocorrelation per equation, 2 one common to all
};

struct SystemGlsFit {
  int status = 0;  // 0 fine; else the error code (418, 200, 131, 213)
  ExitCode exitcode = ExitCode::kSettingUp;
  int iterations = 0;
  bool converged = false;
  bool sigma_wrong_size = false;
  std::vector<double> b;     // P
  std::vector<double> V;     // P x P by rows
  std::vector<double> S;     // M x M
  std::vector<double> ss;    // per equation sum of squares
  std::vector<double> dw;    // per equation Durbin-Watson
  std::vector<double> crit;  // criterion of each iteration (of the last stage)
  std::vector<double> rho;   // with AR(1): the autocorrelations used
  double logl = 0.0;
};

// Iterated GLS. With AR(1) a first least-squares pass (without weights) estimates each
// equation's rho from its Durbin-Watson statistic, and the GLS steps run on the
// Prais-Winsten transformed data; crit, ss, dw, S and b are those of that second stage.
SystemGlsFit ComputeSystemGls(const SystemGlsData& d, const SystemGlsOptions& o);

// An estimated autocorrelation at or beyond +-1 is used as +-0.95.
double ClampAutocorrelation(double rho);

// The residual pass at a given b (the restricted estimate of ;Cls:): the disturbance
// covariance, sums of squares, Durbin-Watson statistics and log-likelihood; rho empty
// without AR(1).
struct SystemResiduals {
  std::vector<double> S, ss, dw;
  double log_det = 0.0;
  double logl = 0.0;
  bool singular = false;
};
SystemResiduals ComputeSystemResiduals(const SystemGlsData& d, const std::vector<double>& b,
                                       const std::vector<double>& rho);

}  // namespace tbk
