// Per-observation partial effects of a fitted function. The fitted function of the last model
// (or of a PARTIALS / SIMULATE specification) is a compiled user function of the current
// observation and the parameter vector, reached through PredictionHooks.evaluate_user_function
// (predictions.h; installed by the dispatch layer, a test function in the tests).
// ComputeObservationEffects gives, for the observation loaded in CurrentObservation (or a
// worker lane's own, ObservationEffectsLaneScope), one effect
// of one variable and its gradient with respect to the parameters, both by central differences;
// the callers (PARTIALS, SIMULATE and the estimators' average partial effects) average them
// over the sample and form delta-method standard errors. ReportEffectsSpecError holds the texts
// of the errors those commands report about their ;Effects and scenario specifications.
#pragma once

#include "fsrc/estimation/effects/fitted_function.h"

namespace tbk {

// What ComputeObservationEffects computes.
enum ObservationEffectKind : int {
  kEffectEvaluateOnly = -1,   // f at b, no gradient
  kEffectFunctionValue = 0,   // f, with its gradient
  kEffectDerivative = 1,      // df/dx
  kEffectDiscreteChange = 2,  // f(x = 1) - f(x = 0)
  kEffectCategorySwitch = 3,  // f(x = 1, z = 0) - f(x = 0, z = 1)
};

// How a derivative (or discrete change) is scaled.
enum ObservationEffectScaling : int {
  kEffectUnscaled = 0,
  kEffectElasticity = 1,      // df/dx * x / f
  kEffectSemiElasticity = 2,  // df/dx / f; for a discrete change (f1 - f0) / mean(f1, f0)
  kEffectTimesX = 3,          // df/dx * x
};

// The effect of variable slot x (z: the second slot of a category switch, 0 when unused) at
// the current observation, by kind and scaling. b[1..np] the parameters (each is moved by its
// step h_i = max(|b_i| 1e-4, 1e-6) and put back); g[1..np] receives the gradient of the effect
// (d(b + h_i) - d(b - h_i)) / (2 h_i) (untouched for kind -1). f is work: the function value
// at the last evaluation. err 0 on success; 1 when the function cannot be evaluated, when x or
// z is missing (error 590 for the first two such observations of a command, unless SKIP is
// on) or when a scaled effect divides by a function value of 1e-7 or less (a mean of 1e-10 or
// less for the relative discrete change). Returns the effect at b (0 after a failure).
// x and z, and the constructed terms that depend on them, are restored before returning.
// When the model command asked for treatment effects, the treatment slot first receives the
// value of the model's treatment variable.
double ComputeObservationEffects(int x, int z, int kind, int scaling, double* b, int np, double* g,
                                 int& err, double& f);

// A worker lane's evaluation of the fitted function at the lane's observation: 0, or an error
// code; it reports nothing.
using LaneFittedEvaluator = int (*)(double& f, const double* b);

// Work on a worker lane (PARTIALS and SIMULATE summing blocks of rows). While the scope stands
// on a thread, ComputeObservationEffects there reads and moves the lane's own observation
// (through FittedObservation), evaluates with `evaluate` instead of the installed hook and
// reports nothing: an observation whose x or z is missing, or whose function cannot be
// evaluated, only fails (err 1), and the caller computes it again on the engine's thread, where
// its messages are written and counted.
class ObservationEffectsLaneScope {
 public:
  ObservationEffectsLaneScope(double* observation, LaneFittedEvaluator evaluate);
  ~ObservationEffectsLaneScope();
  ObservationEffectsLaneScope(const ObservationEffectsLaneScope&) = delete;
  ObservationEffectsLaneScope& operator=(const ObservationEffectsLaneScope&) = delete;

 private:
  FittedObservationScope observation_;
  LaneFittedEvaluator kept_;
};

// Sets the counter of missing-value reports back to 0: PARTIALS and SIMULATE call it when they
// start, so each command reports its own first missing observations.
void ResetObservationEffectsReports();

// The number of observations that failed for missing values since the last reset.
int ObservationEffectsMissingCount();

// Reports error 785 with the text of a PARTIALS / SIMULATE specification error, code 190..228
// (the ;Effects, | W, & Z, @ D, ;Fix and transition-matrix specifications); a code without a
// text of its own reports 785 with a blank text.
void ReportEffectsSpecError(int code, int& err);

}  // namespace tbk
