// The shared iterative optimiser: RunIterativeOptimizer minimises the criterion that a model
// code selects (criterion_dispatch.h) over n parameters from the start values the driver puts
// in b, by DFP, Newton, BHHH, steepest descent or BFGS. The gradient methods begin with
// steepest-descent initial iterations; Newton and BHHH fall back to BFGS when the Hessian is
// not positive definite. Progress goes to the output, the execution trace and the iteration
// display; the Stop command is obeyed; the outcome is left in status, in the result scalar
// OPT_EXIT and in the form of V (see RunIterativeOptimizer).
//
// Every estimator driver calls it.
#pragma once

#include <string_view>

#include "fsrc/core/table.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// Exit values (OPT_EXIT).
inline constexpr int kOptExitBadStartValues = 5;
inline constexpr int kOptExitNotComputable = 4;
inline constexpr int kOptExitNoImprovement = 3;
inline constexpr int kOptExitIterationLimit = 1;
inline constexpr int kOptExitNormal = 0;
inline constexpr int kOptExitAborted = -1;

// Minimises the criterion of model code over b(1..n). All arrays are base pointers (p[1]
// first):
//   b       n values: start values in, estimates out
//   btrial  n values of work (the trial point; after an accepted step briefly the step)
//   g       n + 3 values: the gradient at b (the trace uses the three slots after n)
//   gtrial  n values of work (the gradient at the trial point, then the gradient change)
//   dir     n values of work (the search direction)
//   V       (n + 2) * (n + 2) values: the search matrix; on return the basis of the
//           covariance: when OptimizerSettings.method is 4 (Newton) or 5 (BHHH), the inverse
//           of the last Hessian as a full n x n matrix; when it is 3, the DFP/BFGS matrix
//           packed (lower triangle by rows) and the caller computes its own covariance
//   F       out: the criterion at b
//   Hwork   n values of work (the Hessian argument of evaluations that need none)
//   data    the driver's data, handed to the criterion routine
//   code    model code; 0: only read the start values into b
//   status  in: -1 asks for a quiet run; out: 0 when b, F and V are usable
void RunIterativeOptimizer(int n, double* b, double* btrial, double* g, double* gtrial, double* dir,
                           double* V, double& F, double* Hwork, const CriterionData& data, int code,
                           int& status);

// The DFP (method 3) or BFGS (method 7) update of the packed inverse-Hessian approximation V
// for the step s and the gradient change y; w is n values of work. Returns 0, or 1 when the
// update was skipped and V reset to the identity: y's or y'Vy zero or not finite, or a value
// of V not finite afterwards (no NaN ever reaches a covariance matrix from here).
int UpdateQuasiNewtonMatrix(int method, int n, double* V, const double* s, const double* y,
                            double* w);

// A Newton loop of a command's own (outside RunIterativeOptimizer) asks for a stop between
// its iterations as the search does before its main iterations: when the stop flag is up the
// user is asked "Stop button pressed. Stop iterations?"; No lowers the flag and answers false;
// Yes reports the search's abort (error 802, "Iterations aborted by user request. Exit
// status=-1.", OPT_EXIT -1) and answers true: the caller ends its estimation without results.
// An imputation replay never stops here.
bool StopOwnIterations();

// True when the gain a Newton step promises, g'H^-1 g / 2, is within the criterion's own
// precision at the value F: no more than 1e-9 of |F| + 1. A stop there is convergence in all
// but the tolerance; the drivers' own finishing steps use the same rule.
bool NewtonGainWithinPrecision(double gain, double F);

// A driver that goes on from where a search stopped (a second search from there, an escape
// from a saddle point, Newton steps) settles the outcome itself. Inside this scope the stop of
// a search that did not converge is held back instead of reported; Settle reports the last one
// held (warning 1236 and the command's mark, as the search would have) unless the driver's own
// steps converged. A scope left without Settle settles as the last search ended.
class SettledSearchScope {
 public:
  SettledSearchScope();
  ~SettledSearchScope();
  SettledSearchScope(const SettledSearchScope&) = delete;
  SettledSearchScope& operator=(const SettledSearchScope&) = delete;
  void Settle(bool converged);

 private:
  int saved_settling_, saved_stop_, saved_limit_;
  bool settled_ = false;
};

// The six-character display name of a method word (3..8), blank for any other.
std::string_view OptimizerMethodName(int method);

// The criterion at the start values of the last call.
extern double EntryCriterionValue;
// The exit value of the last call (stored as OPT_EXIT).
extern int OptimizerExitValue;

}  // namespace tbk
