// The last steps of a likelihood fit whose curvature is the sum of the observations' outer
// products (BHHH), for parameters of very different scales (an outcome in thousands beside
// one in units): from the optimiser's estimates, steps b := b - t H^-1 g with H equilibrated
// by its diagonal before the inversion, t halved until the criterion falls. A step that does
// not lower the criterion ends the steps, so that rounding in a sum of many terms cannot walk
// the estimates along a flat direction.
#pragma once

#include <vector>

#include "fsrc/limited/outer_product_steps.h"

namespace tbk {

// b(1..n) (1-based) refined in place. True when the steps end where a step gains nothing in the
// criterion's digits (NewtonGainWithinPrecision on the outer products).
bool RefineByScaledScoreSteps(int n, std::vector<double>& b,
                              const OuterProductEvaluation& evaluate);

// The search over the free parameters of the restrictions from p (the start in, the
// estimates out, as the restrictions state them) and, with none, the scaled score steps from
// the estimates: b holds them (search.n + 1 values, 1-based), F the criterion. One settled
// search scope covers both. false when the search stops short.
bool SearchThenScaledScoreSteps(FreeParameterSearch& search, std::vector<double>& p,
                                std::vector<double>& b, double& F,
                                const OuterProductEvaluation& evaluate);

}  // namespace tbk
