// The optimiser's step along a search direction and its tests: RunLineSearch tries up to 20
// step lengths (ChooseLineSearchStep, CubicInterpolationStep) and accepts one where the slope
// has fallen to a tenth of its start value without the criterion rising;
// TestOptimizerConvergence measures gradient norm, function change and parameter change
// against the tolerances of OptimizerSettings; TraceOptimizerIteration lists the current
// parameters and derivatives. Each sends a record to the user interface's iteration display.
//
// Arrays are base pointers with p[1] the first element.
#pragma once

#include <string_view>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// True unless the output is suppressed: the search writes its display lines and headers only
// then.
bool SearchOutputOn();

// One point of a line search: step t along the unit direction, slope g'd there, criterion F.
struct LineSearchPoint {
  double t = 0.0;
  double s = 0.0;
  double F = 0.0;
};

// Results of ChooseLineSearchStep.
inline constexpr int kLineSearchAccept = 3;
inline constexpr int kLineSearchTryAgain = 2;

// Line search from b along dir (normalised in place). g: gradient at b; F0: criterion at b.
// Out: btrial, gtrial, Fnew the accepted point; err 0 accepted, 1 the last evaluation failed
// or a stop was requested, 2 no acceptable step in 20 tries. step: first trial step in, the
// accepted step out. H (n values of work) and data go to the criterion of model code, which
// is asked for no curvature.
//
// When the search ends without a valid evaluation at btrial (err 1, or err 2 after a failed
// last try), Fnew is +infinity, so that no caller mistakes the cleared value for a gain.
//
// interpolate: a try that overshoots is followed by the cubic's minimiser (ChooseLineSearchStep);
// false keeps the plain shrink by a quarter, the careful search a caller falls back on.
void RunLineSearch(int n, const double* b, double* btrial, const double* g, double* gtrial,
                   double* dir, double F0, double& Fnew, int& err, double* H,
                   const CriterionData& data, int code, double& step, bool interpolate = true);

// Updates the records and the bracket flag after the try D; returns kLineSearchAccept (D's
// step is then written to step) or kLineSearchTryAgain (D.t holds the next step). A try where
// the criterion rose with a positive slope brackets the minimum, and the next step is the
// cubic's minimiser between 0 and D.t (kept within 0.01 and 0.75 of it); without interpolate
// it is 0.75 D.t.
int ChooseLineSearchStep(const LineSearchPoint& R0, LineSearchPoint& R1, LineSearchPoint& R2,
                         LineSearchPoint& R3, LineSearchPoint& D, int& bracket, double& step,
                         bool interpolate = true);

// The minimiser of the cubic through P and Q (values and slopes) into out.t; fail = 1 (out
// unchanged) when no estimate can be formed.
void CubicInterpolationStep(const LineSearchPoint& P, const LineSearchPoint& Q,
                            LineSearchPoint& out, int& fail);

// 1 when converged (any of the gradient, function and parameter tests met), else 0. Keeps the
// three measures in OptimizerSettings.convergence_values; sets Fold := Fnew.
int TestOptimizerConvergence(const double* b, const double* g, const double* dir, double& Fold,
                             double Fnew, int n);

// Stores F in g(n+1), sends the iteration record and, at output level 2 or more, lists the
// parameters and derivatives. g must hold n + 3 values.
void TraceOptimizerIteration(const double* b, double* g, int n, int iteration, double F);

}  // namespace tbk
