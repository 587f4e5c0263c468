// The partially nonparametric stochastic frontier that follows a LOWESS fit for
// FRONTIER;...;LOWESS: lambda re-estimated by maximum likelihood on the LOWESS residuals
// (criterion code 48), the variance components, the sample means of the local coefficients
// as the model's estimates, and each observation's inefficiency and technical efficiency with
// a 95% interval.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"

namespace tbk {

inline constexpr int kResidualSkewCriterionCode = 48;

// What criterion 48 reads: the residuals, their variance s^2 and the two constants (the
// factor of delta^2 in the variance correction and of the mean shift).
struct ResidualSkewSample {
  std::vector<double> residuals;
  double s2 = 0.0;
  double k1 = 0.63662;
  double k2 = 0.7978847034503168;
};

// Minus the log-likelihood in lambda of residuals from a skew normal with shape -lambda whose
// mean is 0 and variance s^2, with its central-difference derivative; H(1) := g(1)^2. err 141
// when the variance correction leaves no positive scale.
void EvaluateResidualSkewCriterion48(const CriterionRequest& request, Vec1<const double> b,
                                     CriterionOutput& out, ResidualSkewSample& sample);

// The LOWESS fit the continuation starts from.
struct LowessFrontierData {
  std::vector<double> y, fitted;  // sample order
  std::vector<double> beta;       // n rows of K + 1 local coefficients (empty: not stored)
  std::vector<int> rows;
  int K = 0;
  double ssr = 0.0;
};

// The continuation after the fit; false (error 778, EXITCODE 1) when lambda cannot be
// estimated.
bool ContinueLowessFrontier(const LowessFrontierRequest& request, const LowessFrontierData& d);

}  // namespace tbk
