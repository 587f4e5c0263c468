// The least-squares fits that start the two-equation likelihoods of the family (the nested and
// bivariate tobit, the switching regressions): one equation's weighted least squares over the
// loaded observations it takes, its results box and, with ;OLS, its coefficient table.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct EquationLeastSquares {
  int K = 0;
  int N = 0;                  // the observations used
  std::vector<double> b;      // 1-based
  std::vector<double> V;      // s^2 (X'WX)^-1, K x K by rows, 1-based
  std::vector<double> means;  // of the regressors, 1-based
  double s = 0.0;             // the standard error of the regression
  double r2 = 0.0;
  double ybar = 0.0;
  double sy = 0.0;
  double sw = 0.0;  // the sum of the weights used
};

// Least squares of y on the K columns of X (by observation), weights w, over the observations
// with use[i] set (empty: all). False after a reported error: 130 (no more observations than
// regressors) or 131 (collinear regressors).
bool FitEquationLeastSquares(const std::vector<double>& X, int K, const std::vector<double>& y,
                             const std::vector<double>& w, const std::vector<char>& use,
                             EquationLeastSquares& fit);

// The fit's results box under the page line `title` (none when empty), `box_line` added at its
// foot (none when empty), then with `table` its coefficient table over the variables codes[1..K].
void WriteEquationLeastSquares(const EquationLeastSquares& fit, const std::vector<int>& codes,
                               const EngineName& lhs, const std::string& title,
                               const std::string& box_line, bool table);

}  // namespace tbk
