// LOWESS: locally weighted robust regression of one or more dependent variables on one
// regressor (a local cubic) or of one dependent variable on several regressors (local
// linear), at every sample observation, with three fits (the second and third with
// robustness weights), a grid search over the span, the plot of a one-regressor fit, the box
// of the local linear fit, the local coefficients as matrix LOCLBETA and the kept fits. The
// frontier driver reaches the same fit through FamilyHandovers.lowess_frontier
// (fsrc/estimation/records/lowess_frontier_hook.h) and goes on to the partially
// nonparametric stochastic frontier (lowess_frontier.h).
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"

namespace tbk {

struct LowessFit {
  std::vector<double> fitted;  // n: the third fit
  std::vector<double> first;   // n: the first fit (robustness weights all 1)
  std::vector<double> beta;    // local linear with keep_beta: n rows of K + 1 (constant first)
  double ssr = 0.0;            // sum of squared residuals of the third fit
};

// The three fits of y on the n rows of X (K regressors by rows; K == 1 fits a local cubic) with
// span h: q = trunc(n h + 0.5) neighbours, tricube weights (1 - u^3)^3 for u = d/d(q) < 1 times
// the robustness weights (1 - (e/6 median|e|)^2)^2 of the previous fit. Returns 0; 1 when q
// leaves fewer neighbours than coefficients; 2 when a local moment matrix is singular
// (failed_at: that observation, 1-based). Targets are fitted on the worker pool (threads 0:
// the machine's); each target's sums are its own, so results do not depend on the lanes.
int FitLowess(const std::vector<double>& X, int K, const std::vector<double>& y, double h,
              bool keep_beta, LowessFit& fit, int& failed_at, int threads = 0);

// The LOWESS command (model number kModelLowess).
void RunLowessRegression(ModelCommandRecord& command);

// The frontier driver's hand-over: the LOWESS fit of the request's variables and the
// continuation; false after an error.
bool RunLowessFrontier(const LowessFrontierRequest& request);

}  // namespace tbk
