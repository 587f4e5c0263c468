// ARMA;Lhs=y;Rhs=x;Model=p,d,q$: the ARMAX(p,d,q) model
//   y(t) = b'x(t) + phi(1) y(t-1) + ... + phi(p) y(t-p) + e(t) + theta(1) e(t-1) + ...
//          + theta(q) e(t-q),
// y differenced d times, fitted by conditional least squares: least-squares (or, with
// ;Start=IV, instrumental) start values, Gauss-Newton steps from the derivative recursions,
// the vector with the smallest sum of squares kept. The command reports and stores the fit,
// lists fitted values and residuals, and forecasts ;Pds= periods past the sample (;Keep=).
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// The command routine (model verb ARMA, after the model pre-scan).
void EstimateArmax(ModelCommandRecord& command);

// The fit on series already in memory: y[0..T-1] (levels), x by rows (T x K), orders p, d, q;
// start: empty, the least-squares values, or NPAR values in the order (phi, b, theta).
struct ArmaxFit {
  int status = 0;  // 0 done, else the error number that stopped the fit
  int iterations = 0;
  bool iteration_limit = false;
  std::vector<double> b;  // phi(1..p), b(1..K), theta(1..q)
  std::vector<double> V;  // NPAR x NPAR by rows
  double sse = 0.0;
  std::vector<double> Y;  // the differenced series
  std::vector<double> e;  // the residuals of the final pass
};
ArmaxFit FitArmax(const std::vector<double>& y, const std::vector<double>& x, int K, int p, int d,
                  int q, bool instruments, const std::vector<double>& start, int max_iterations);

}  // namespace tbk
