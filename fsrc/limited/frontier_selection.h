// FRONTIER;Select: the stochastic frontier (normal-half normal) of the observations a probit
// fitted before with ;Hold selects, with the frontier's v and the selection's disturbance
// correlated (rho); the probit's coefficients stay as held, and the covariance is corrected
// for their estimation (Murphy and Topel). The likelihood is criterion 39's frontier kind, in
// closed form, or simulated over ;Pts= draws (;Halton) when either is given.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

// Stores the estimates of u: the data row of each loaded observation and its E[u|e] (the
// missing-value code for a row not selected or without an estimate).
using SelectionEfficiencyStore =
    std::function<void(const std::vector<int>& rows, const std::vector<double>& inefficiency)>;

// reg the regressors (ONE among them), y the dependent variable, S +1 production, -1 cost.
void EstimateFrontierSelection(const std::vector<int>& reg, int y, const EngineName& lhs, double S,
                               const SelectionEfficiencyStore& store);

}  // namespace tbk
