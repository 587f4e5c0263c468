// The least-squares regression that starts the binary, ordered and count likelihood models
// and is their ;OLS report.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The least-squares fit that starts the PROBIT, ORDERED and count estimates (and is their
// ;OLS report): y(i) (the rows with
// use(i) = 0 left out) on K regressors, the columns first+1..first+K of the rows of x (width
// values each, weights w). Its results box, titled `title`, is always written; its coefficient
// table only with `table` (;OLS), over reg[1..K] and means[1..K]; scale_by_s2 reports the
// covariance (X'WX)^-1 (grouped data). The coefficients go to start[1..K]. False (130 too few
// rows, 131 singular moments, both reported) ends the command with EXITCODE 2.
struct LeastSquaresStartData {
  int N = 0;
  int width = 0;
  int first = 0;
  int K = 0;
  const double* x = nullptr;
  const double* w = nullptr;
  std::vector<double> y;
  std::vector<char> use;
  bool scale_by_s2 = false;
  std::string heading;  // a line written above the box when not empty
  // When set, receives the covariance of the coefficients (K x K by rows, 1-based).
  std::vector<double>* covariance = nullptr;
};
bool FitLeastSquaresStart(const LeastSquaresStartData& d, const std::vector<int>& reg,
                          const EngineName& title, const std::vector<double>& means, bool table,
                          double* start);

}  // namespace tbk
