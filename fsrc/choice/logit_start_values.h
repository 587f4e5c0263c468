// The least-squares stage of LOGIT: for each outcome j = 1..J-1 the regression of the outcome
// indicator (individual data), of the share of outcome j (several dependent variables) or of
// logit(p) (one proportions variable) on the regressors. Its coefficients are the start
// values of the models without a constant term and of the heteroscedastic logit; with ;OLS
// its box and coefficient table are written before the estimates.
#pragma once

#include <string>
#include <vector>

namespace tbk {

// What the stage reads of the LOGIT sample. Arrays are 0-based by observation.
struct LogitLeastSquaresInput {
  int K = 0;
  int J = 2;
  int N = 0;
  const double* x = nullptr;  // N rows of the K regressors
  const double* y = nullptr;  // N dependent values (an outcome, or one proportion)
  const double* Y = nullptr;  // several dependent variables: N rows of J shares; else nullptr
  const double* w = nullptr;  // N weights
  bool proportions = false;   // one proportions variable: logit(p) on the regressors
};

// b[1..K (J-1)] := the coefficients, block j for outcome j; V (K (J-1) square, by rows from
// V[1]) := their covariance, block diagonal: s_j^2 (X'WX)^-1, or (X'WX)^-1 for one
// proportions variable (the least-squares covariance divided by the residual variance).
// False after a reported error: 130 (no more usable observations than regressors) or 131
// (the moment matrix is singular).
bool FitLogitLeastSquares(const LogitLeastSquaresInput& in, std::vector<double>& b,
                          std::vector<double>& V);

// What the ;OLS display writes beside the estimates.
struct LogitLeastSquaresDisplay {
  std::string title;      // the first line of the box
  std::string dependent;  // the dependent variable's name ("Prprtns" for shares)
  const std::vector<std::string>* outcome = nullptr;  // J outcome names, outcome 0 first
  const int* list = nullptr;                          // the K regressors' variable numbers
  const double* means = nullptr;                      // their means, from means[1]
};

// The ruled box of width 50 and the coefficient table of b and V (blocks of outcomes 2 and on
// under their titles).
void PrintLogitLeastSquares(const LogitLeastSquaresInput& in, const LogitLeastSquaresDisplay& d,
                            std::vector<double>& b, std::vector<double>& V);

}  // namespace tbk
