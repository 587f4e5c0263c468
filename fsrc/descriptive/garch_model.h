// REGRESS;Lhs=y;Rhs=x;Model=GARCH(P,Q[,1])$: the linear regression with GARCH(P,Q)
// disturbances (the third value 1: GARCH in mean), by maximum likelihood:
//   y(t) = b'x(t) [+ gamma h(t)] + e(t),
//   h(t) = alpha0 + sum delta(i) h(t-i) + sum alpha(j) e(t-j)^2,
// the values before the sample set to the mean squared residual at the equilibrium variance.
// Least squares gives the start values (shown with White's covariance); the shared optimiser
// maximises the likelihood (criterion code 28); the covariance is the robust I^-1 H I^-1 (H
// the outer products of the scores, I the block-diagonal expected information). The command
// reports the Wald test of the GARCH terms and the equilibrium variance, stores B, VARB and
// VARIANCE, and ;Cvar=name keeps the conditional variances; LOGL_OBS receives each
// observation's ln L term, and the mean equation is kept for PARTIALS and SIMULATE.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kGarchCriterionCode = 28;
inline constexpr int kGarchLagLimit = 20;

// The data the criterion reads: the sample in memory and the model's orders.
struct GarchSample {
  int n = 0;  // observations
  int K = 0;  // regressors
  int P = 0;  // lagged variances
  int Q = 0;  // lagged squared disturbances
  int M = 0;  // 1: GARCH in mean
  std::vector<double> y;
  std::vector<double> x;  // n x K by rows
  // Filled by an evaluation with curvature: the expected information over the full parameters
  // (packed lower triangle by rows, 1-based), block-diagonal between the mean and the
  // variance parameters; and the sum of squared pre-sample residuals n S0.
  std::vector<double> information;
  double sum_of_squares = 0.0;
  // Keep mode: h(t) and the observation's ln L term for every observation instead of the
  // likelihood (the terms sum to minus the criterion's value).
  bool keep = false;
  std::vector<double> h;
  std::vector<double> logl;
  // The fit's ;Rst= and ;Cml:, under which the criterion is given the free parameters; none:
  // it is given all of them.
  const ParameterRestrictionTable* restrictions = nullptr;
  int P_count() const { return K + M + 1 + P + Q; }
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
};

// The criterion of code 28: minus the log-likelihood, its gradient, with curvature the outer
// products of the scores in H (and the information in sample.information). err 141 when the
// variance process is not stationary enough (1 - sum delta < 0.01) or an h(t) is not positive.
void ComputeGarchCriterion(const CriterionRequest& request, Vec1<const double> b,
                           CriterionOutput& out, GarchSample& sample);

// The command routine (REGRESS;Model=GARCH, handed over by REGRESS).
void EstimateGarchModel();

}  // namespace tbk
