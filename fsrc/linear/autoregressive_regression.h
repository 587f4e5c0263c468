// Regression with first-order autoregressive disturbances, e(t) = rho e(t-1) + u(t), for
// REGRESS;...;AR1$ and 2SLS;...;AR1$: iterated generalised least squares by Prais-Winsten
// (the default), Cochrane-Orcutt (;Alg=C..), maximum likelihood (;Alg=Newton), a grid search
// over rho (;Alg=Grid(l,u,d)), or a fixed rho (;Rho=value, no iterations). It runs after the
// ordinary fit, starting from the Durbin-Watson rho of its residuals, and writes a second
// results box and a second coefficient table with rho appended as parameter K + 1.
// Arrays are 1-based (p[1] the first element), as in the rest of the family.
#pragma once

#include <vector>

#include "fsrc/estimation/results/coefficient_table.h"

namespace tbk {

struct InstrumentalFitRecord;
struct RestrictedFitRecord;

// sqrt(1 - rho^2). When |rho| >= 1 it reports error 469 and gives the value for 0.99.
double ComputeRhoFactor(double rho);

struct AutoregressiveInputs {
  int y = 1;
  std::vector<int> reg;  // reg[1..K]
  int K = 0;
  bool two_stage = false;  // the transformed regressors are the first-stage fits
  std::vector<int> inst;   // inst[1..m] (two_stage)
  const InstrumentalFitRecord* first_stage = nullptr;  // its first stage (two_stage)
  bool fixed = false;                                  // ;Rho=value
  double fixed_rho = 0.0;
  double start_rho = 0.0;  // 1 - DW/2 of the ordinary fit
  // Hatanaka's two-step estimator (2SLS;Hat): from the 2SLS estimates start_b[1..K], one
  // Cochrane-Orcutt regression with the lagged residual as an extra regressor updates rho by
  // that regressor's coefficient; a second one at the new rho gives the estimates, and the
  // covariance of rho is that coefficient's.
  bool hatanaka = false;
  std::vector<double> start_b;
  // ;Cls: the restrictions are imposed after the AR(1) fit (FinishRestrictedAutoregression):
  // the AR(1) coefficient table is then shown only, and nothing is stored for it.
  bool restricted = false;
  // The command's requests that its tables carry (;Matrix, ;Export).
  CoefficientTableSwitchesRecord table_switches;
};

// The estimates for the final storing of REGRESS: b and V with rho as parameter K + 1.
struct AutoregressiveResult {
  std::vector<double> b;      // 1-based, K + 1
  std::vector<double> V;      // 1-based, (K + 1) x (K + 1) by rows
  std::vector<double> means;  // 1-based, K + 1
  double n = 0.0;
  double df = 0.0;
  double ss = 0.0;  // sum of squares of the transformed regression
  double s_e = 0.0;
  double s_u = 0.0;
  double dw = 0.0;
  double rho = 0.0;
  double log_likelihood = 0.0;
  double f = 0.0;  // sqrt(1 - rho^2)
  // For the restricted fit: the transformed data [y*, x*] (rows by rows) and (X*'X*)^-1 of the
  // K regressors (K x K by rows), both 0-based.
  std::vector<double> transformed;
  int transformed_rows = 0;
  std::vector<double> inverse;
  // After the restricted fit: its R2 and the degrees of freedom n - K + J.
  double r2 = 0.0;
};

// The AR(1) estimation: its box in the page buffer, the results header, the coefficient
// table through the posting door, the set-up for partial effects and the ;Table entry
// "Regr-AR1". False when the command ended with a reported error (EXITCODE set).
bool EstimateAutoregressiveRegression(const AutoregressiveInputs& in, AutoregressiveResult& out);

// ;Cls with ;AR1: the restrictions parsed for the run (restricted) imposed on the AR(1)
// estimates at the final rho, b* = b - A R'(R A R')^-1 (R b - q) with A = (X*'X*)^-1; the F
// test against the AR(1) fit (Wald / (J s_u^2), n - K degrees of freedom); SS, DW and rho of
// the restricted residuals of the transformed data; s2 = SS / (n - K + J); V* = s_u^2 (A -
// A R'(R A R')^-1 R A). Writes the restricted box and coefficient table (rho appended as
// before) and leaves the results in out (b, V with K + 1 parameters, ss, dw, df, the
// log-likelihood at the restricted SS). False after a reported error (EXITCODE 5).
bool FinishRestrictedAutoregression(const AutoregressiveInputs& in, AutoregressiveResult& out,
                                    RestrictedFitRecord& restricted);

}  // namespace tbk
