// QREG and QCREG: linear regression quantiles for one quantile or a list of up to seven
// (;Quantile=), by the linear program of quantile_simplex.h, with a kernel covariance (its
// Powell form with ;Nbt=1) or a bootstrap covariance (;Nbt=R, R >= 2), fit statistics and a
// heteroscedasticity test; QCREG estimates quantiles of a count by jittering (;Pts=m samples
// of the count plus a uniform draw, transformed), averaging the estimates and covariances,
// and reports partial effects (;Partial effects or ;Marginal effects).
#pragma once

#include "fsrc/core/records/model_command.h"

#include <functional>
#include <vector>

namespace tbk {

// The command routine of both verbs (model numbers 63 and 84, after the model pre-scan).
void EstimateQuantileRegression(ModelCommandRecord& command);

// 1 when a <= b, else 0.
double IndicatorNotGreater(double a, double b);
// 1 when a <= x < b (mode 1) or a < x <= b (mode 2), else 0.
double IndicatorInInterval(double a, double x, double b, int mode);
// The smoothed integer part of z with band h.
double SmoothedIntegerPart(double z, double h);

// The jittered estimate of QCREG over m samples for quantile t: x is n x K by rows, y the
// counts; draw() gives the uniform draws in order (n per sample). b (K) and V (K x K by
// rows) are the averages. Returns the exit flag of the last linear program.
int EstimateJitteredQuantile(const std::vector<double>& x, const std::vector<double>& y, int n,
                             int K, double t, int m, const std::function<double()>& draw,
                             std::vector<double>& b, std::vector<double>& V);

}  // namespace tbk
