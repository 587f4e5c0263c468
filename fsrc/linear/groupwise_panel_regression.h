// TSCS: groupwise regression of N cross-section units observed over the same T periods.
//
// y_it = x_it'b + e_it with a disturbance covariance across groups that is homoscedastic (S0),
// groupwise heteroscedastic (S1) or heteroscedastic and correlated across groups (S2), and no
// (R0), a common (R1) or a group-specific (R2) AR(1) coefficient. The sequence S0, S1, S2 runs
// within each autocorrelation cycle by two-step or iterated feasible GLS (;MLE), with the
// tests of homoscedasticity and of cross-group correlation, up to the model ;Model=Si,Rj asks
// for. With N >= T (or ;Pcse, ;Rob) the command fits least squares with the panel-corrected
// covariance (X'X)^-1 [sum_t X_t' Sigma X_t] (X'X)^-1 instead.
//
// Each group's rows are read once; the GLS moments are formed period by period,
// X'WX = sum_t X_t' Sigma^-1 X_t with X_t the N x K rows of period t.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// The state of the model sequence: stage S (0..2), cycle R (0..2), the residual covariance
// of the current model (N x N, by rows), the AR(1) coefficients and the log-likelihoods.
struct TscsModelState {
  int stage = 0;
  int cycle = 0;
  std::vector<double> sigma;
  std::vector<double> rho;
  double common_rho = 0.0;
  double pooled_variance = 0.0;  // s2 of the cycle's S0 model
  double logl[3][3] = {};
  bool reached[3][3] = {};
  double logl_s1 = 0.0;
  int steps = 0;
};

// The command's routine (model code 35), after the pre-scan.
void RunTscsCommand(ModelCommandRecord& command);

// The estimators on a balanced panel held in memory, stored by group: y[i*T + t] and the K
// values of x at (i*T + t)*K. The two-step S2 estimates of cycle R0 (empty when a moment
// matrix is singular), and least squares with the panel-corrected covariance V (K x K by
// rows; false when X'X is singular). The benchmarks time them.
std::vector<double> FitTwoStepCorrelatedGls(const std::vector<double>& y,
                                            const std::vector<double>& x, int N, int T, int K);
bool FitPanelCorrectedLeastSquares(const std::vector<double>& y, const std::vector<double>& x,
                                   int N, int T, int K, std::vector<double>& b,
                                   std::vector<double>& V);

}  // namespace tbk
