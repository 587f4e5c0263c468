// The shared iterative optimiser: RunIterativeOptimizer minimises the criterion that a model
// code selects (criterion_dispatch.h) from the start values of an OptimizerProblem, by DFP,
// Newton, BHHH, steepest descent or BFGS, and returns an OptimizerOutcome: the estimates, the
// criterion and gradient there, the curvature the search ended with, the iterations and why
// it stopped. The gradient methods begin with steepest-descent initial iterations; Newton and
// BHHH fall back to BFGS when the Hessian is not positive definite. Progress goes to the
// output, the execution trace and the iteration display; the Stop command is obeyed; the exit
// value is also left in the result scalar OPT_EXIT.
//
// Every estimator driver calls it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/views.h"

namespace tbk {

// Exit values (OPT_EXIT).
inline constexpr int kOptExitBadStartValues = 5;
inline constexpr int kOptExitNotComputable = 4;
inline constexpr int kOptExitNoImprovement = 3;
inline constexpr int kOptExitIterationLimit = 1;
inline constexpr int kOptExitNormal = 0;
inline constexpr int kOptExitAborted = -1;

// Settings of one search. A setting given here holds for that search only: it is put in
// OptimizerSettings when the search begins and the value it replaced is put back when the
// search has returned. A setting left empty is the one in force (and whatever the search
// leaves in it stays, as the method word after a quasi-Newton search).
struct OptimizerSearchSettings {
  std::optional<int> method{};  // the method word, kMethodDfp .. kMethodAmoeba
  std::optional<int> iteration_limit{};
  std::optional<double> function_tolerance{};
};

// What one search minimises and from where.
struct OptimizerProblem {
  // The start values b(1..n); element 0 is unused, n = start.size() - 1.
  std::vector<double> start{};
  // The criterion: the model code and the driver's data handed to its routine. Code 0 asks
  // for no search at all (the start values come back as the estimates).
  int code = 0;
  CriterionData data{};
  OptimizerSearchSettings settings{};
  // A quiet search reports nothing when its initial iterations cannot improve the function:
  // its outcome's status is then -1 and the caller judges the stop.
  bool quiet = false;

  int size() const { return static_cast<int>(start.size()) - 1; }
};

// The start values b(1..n) of a driver's array b (element 0 unused, room for n + 1 values).
std::vector<double> OptimizerStart(const std::vector<double>& b, int n);

// The form of the curvature an outcome carries.
enum class SearchCurvatureForm {
  kNone,            // the search ended before its curvature was settled (a failure, an abort,
                    // a quiet search that could not improve, no criterion)
  kInverseHessian,  // Newton or BHHH: the inverse of the last Hessian, full n x n by rows
  kQuasiNewton,     // DFP, BFGS or steepest descent: the quasi-Newton matrix, packed (lower
                    // triangle by rows); the caller computes its own covariance
};

// The curvature a search ends with. values keeps element 0 unused and room for (n + 2)^2
// values after it, as the search left them.
struct SearchCurvature {
  SearchCurvatureForm form = SearchCurvatureForm::kNone;
  int n = 0;
  std::vector<double> values;

  Mat1<const double> inverse_hessian() const { return Mat1<const double>(values.data(), n, n); }
  PackedSym<const double> quasi_newton() const { return PackedSym<const double>(values.data(), n); }
};

// Why a search stopped.
enum class OptimizerStop {
  kNoSearch,              // code 0: nothing was searched
  kConverged,             // the convergence test was met
  kIterationLimit,        // the iteration limit was reached
  kUserResults,           // the user stopped it and asked for the results as they stand
  kLineSearch,            // the line search could not improve the function
  kCannotImprove,         // the initial iterations could not improve the start values
  kNotComputableAtStart,  // the criterion cannot be computed at the start values
  kNotComputable,         // the criterion cannot be computed at the current values
  kAborted,               // the user stopped it without results
};

// What one search leaves.
struct OptimizerOutcome {
  // b(1..n), element 0 unused: the estimates; after a failure the point where it stopped.
  std::vector<double> estimates;
  double criterion = 0.0;        // F at the estimates
  std::vector<double> gradient;  // g(1..n) at the estimates, element 0 unused
  SearchCurvature curvature;
  int iterations = 0;
  OptimizerStop stop = OptimizerStop::kNoSearch;
  int exit_value = kOptExitBadStartValues;  // OPT_EXIT
  // 0 when the estimates, the criterion and the curvature are usable; -1 for a quiet search
  // whose initial iterations could not improve the function; else the search failed (its
  // error reported).
  int status = 0;

  int size() const { return static_cast<int>(estimates.size()) - 1; }
  // b(1..n) := the estimates (b holds at least n + 1 values).
  void CopyEstimatesTo(std::vector<double>& b) const;
};

// Minimises the criterion of the problem from its start values.
OptimizerOutcome RunIterativeOptimizer(const OptimizerProblem& problem);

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
// EXITCODE of a model the last call fitted: the optimiser stopped at the iteration limit, or
// finished.
ExitCode SearchExitCode();

}  // namespace tbk
