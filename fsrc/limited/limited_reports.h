// What the limited dependent variable driver reports beside the coefficient table: the LM
// specification test of the tobit, its fit measures, the marginal effects at a point of the
// censored and truncated regressions, and the threshold lines of grouped data. Each works on
// the loaded sample (CensoredRegressionSample) at the estimates in (b, sigma); b is 1-based.
// And the stored scalars the fits share.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/limited/censored_regression.h"

namespace tbk {

// The LM test of the tobit against its normal, homoscedastic form, for one finite limit c
// (delta = +1 censoring from below, -1 from above). false when a moment matrix is singular.
bool TobitSpecificationTest(const CensoredRegressionSample& d, const std::vector<double>& beta,
                            double sigma, double c, double delta, double& lm);

// The expected value of the censored normal: y* ~ N(m, s^2) observed as L below L and as U
// above U (an infinite limit is one at or beyond 1e9 in magnitude).
double CensoredNormalMean(double m, double s, double L, double U);

// The fit measures of the tobit from the fitted E[y]: "ANOVA" sum (E - mean E)^2 over
// sum (y - mean y)^2, and "DECOMP" sum (E - mean y)^2 over sum (y - E)^2 + sum (E - mean y)^2
// (weighted sums). scales, when given, holds each observation's own sigma (0-based).
void TobitFitMeasures(const CensoredRegressionSample& d, const std::vector<double>& beta,
                      double sigma, double& anova, double& decomp,
                      const std::vector<double>* scales = nullptr);

// The partial effects at the point xbar (K values, 1-based) with limits L and U there: the
// conditional mean of y* between the limits, the scale factor (the tobit: the probability of
// lying between the limits; the truncated regression: the derivative of its conditional mean
// with respect to the index) and the effects scale * beta. p holds (b, sigma), 1-based.
struct LimitedPartialEffects {
  double index = 0.0;  // xbar'b
  double conditional_mean = 0.0;
  double scale = 0.0;
  std::vector<double> effects;  // 1-based, K values
};
LimitedPartialEffects ComputeLimitedPartialEffects(const std::vector<double>& p, int K,
                                                   const std::vector<double>& xbar, double L,
                                                   double U, bool truncated);

// The delta-method covariance of the effects: J V J' with J the derivatives of the effects
// with respect to (b, sigma) by central differences; V full (K + 1) x (K + 1) by rows,
// 1-based; the result K x K by rows, 1-based.
std::vector<double> PartialEffectsCovariance(const std::vector<double>& p, int K,
                                             const std::vector<double>& xbar, double L, double U,
                                             bool truncated, const std::vector<double>& V);

// The box above a table of partial effects at a point: its label (8 characters), the
// conditional mean there and the scale factor of the effects.
void WriteLimitedEffectsBox(const std::string& label, double conditional_mean, double scale);

// The lines of the grouped data's thresholds: the header and the cells two to a line (cell
// j with its lower and upper threshold); limits[1..M+2] the framed thresholds.
std::vector<std::string> GroupedThresholdLines(const std::vector<double>& limits, int M);

// The stored scalars of a fit of y (cleared from SSQRD to THETA first): s, y's standard
// deviation and mean, K, N and log L, then `more`.
void SetLimitedScalars(EstimationResult& r, double s, double sdy, double ybar, int K, int N,
                       double logL, std::initializer_list<ResultScalarValue> more = {});

}  // namespace tbk
