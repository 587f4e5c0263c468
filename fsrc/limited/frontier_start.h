// The start of a cross-section frontier fit: the composed error's variances from the moments
// of the least-squares residuals, bounded, and the simulated gamma form's first steps.
#pragma once

#include <vector>

#include "fsrc/limited/frontier_criterion.h"

namespace tbk {

// The largest share of the residual variance s2 the start gives to u. Residuals skewed as much
// as the half normal or the exponential can be, or more, would otherwise start sigma(v) at (or
// near) zero, with lambda or theta far out on a flat likelihood that the search then follows
// away from the maximum.
inline constexpr double kFrontierStartShare = 0.9;

// sigma(u)^2 and sigma(v)^2 of the half-normal family (the half normal, the truncated normal,
// their het forms, the scaling and Battese-Coelli 1995 forms) from s2 = e'e/N and
// m3 = sum e^3/N: sigma(u)^2 = (-4.586869518 S m3)^(2/3), 0.00001 after residuals of the wrong
// skewness, bounded so that Var[u] = 0.363380228 sigma(u)^2 is at most kFrontierStartShare s2,
// and sigma(v)^2 = s2 - Var[u].
struct FrontierStartVariances {
  double su2 = 0.0, sv2 = 0.0;
};
FrontierStartVariances HalfNormalStartVariances(double s2, double m3, double S, bool wrong_skew);

// theta and sigma(v)^2 of the exponential and gamma forms: theta = (|m3|/2)^(-1/3), bounded so
// that Var[u] = 1/theta^2 is at most kFrontierStartShare s2, and sigma(v)^2 = s2 - Var[u].
struct ExponentialStartValues {
  double theta = 0.0, sv2 = 0.0;
};
ExponentialStartValues ExponentialStart(double s2, double m3);

// The first steps of the simulated normal-gamma form from its start b (1..n): steps on the outer
// products of the observations' scores, each no longer than half of every parameter's size
// (at least 1), halved until ln L rises; they end once the predicted gain g'B^-1 g falls below
// 0.01, after ten steps, or when no step improves.
void TakeFrontierFirstSteps(FrontierSample& s, std::vector<double>& b, int n);

}  // namespace tbk
