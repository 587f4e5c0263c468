// The partially nonparametric stochastic frontier: FRONTIER;...;LOWESS (limited) fits its
// half-normal frontier and hands the LOWESS fit and its continuation over to the LOWESS
// routine of descriptive. The dispatch layer installs the routine; an empty slot means the
// form is not available.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct LowessFrontierRequest {
  int y = 0;                      // the dependent variable
  std::vector<int> regressors;    // the frontier's regressors (ONE is left out by the fit)
  std::vector<double> smooth;     // the ;LOWESS settings: h, or h0, step, hmax (empty: 0.5)
  double lambda = 1.0;            // lambda of the parametric fit: the start value
  double S = 1.0;                 // +1 production frontier, -1 cost frontier
  int inefficiency_variable = 0;  // variables that receive E[u|e] and exp(-E[u|e]) (0: none)
  int efficiency_variable = 0;
  bool list = false;  // ;List: the table of the observations
};

struct LowessFrontierHandoversRecord {
  // Runs the LOWESS fit and the frontier continuation; false after an error.
  bool (*run)(const LowessFrontierRequest& request) = nullptr;
};

}  // namespace tbk
