// SURE;Lhs=y;Rhs=...;Pds=T: seemingly unrelated regressions on stacked data. The current
// sample holds equation 1's T observations, then equation 2's, and so on; every equation has
// the same dependent variable name and the same K regressors. The routine fits each equation
// by least squares and the system by feasible GLS, tests one coefficient vector for all
// equations (Wald) and uncorrelated disturbances (LM), and with ;Pool fits the pooled model by
// FGLS and by least squares with a corrected covariance. Reached from the SURE command when
// it has one dependent variable.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct LinearOptionsRecord;

// The model routine (no arguments): output, B, VARB, B_SURE, R_SURE and with ;Pool B_POOL,
// V_POOL and R_POOL.
void FitSureModel(const LinearOptionsRecord& keys);

// The numerical core on data held in memory: y (N), x (N x K by rows), T rows per equation.
struct StackedSureData {
  int N = 0;
  int K = 0;
  int T = 0;
  std::vector<double> y;
  std::vector<double> x;
};

struct StackedSureOptions {
  bool robust = false;  // the robust least-squares covariance
};

struct StackedSureFit {
  int status = 0;       // 0, or 452 with message the text
  std::string message;  // the text of a failure
  int M = 0;
  std::vector<double> b, V;            // system FGLS: M K and (M K)^2 by rows
  std::vector<double> b_ls, V_ls;      // equation-by-equation least squares
  std::vector<double> b_pool, V_pool;  // pooled FGLS: K and K x K
  std::vector<double> b_pls, V_pls;    // pooled least squares with corrected covariance
  std::vector<double> S, Sp;           // M x M residual covariances (equations, pooled)
  std::vector<double> r, rp;           // M x M residual correlations
  double log_det_S = 0.0, log_det_Sp = 0.0;
  double log_var_S = 0.0, log_var_Sp = 0.0;  // the sums of the log variances
  double wald = 0.0, lm = 0.0, lm_pool = 0.0;
  int wald_df = 0, lm_df = 0;
};

StackedSureFit ComputeStackedSure(const StackedSureData& d, const StackedSureOptions& o);

}  // namespace tbk
