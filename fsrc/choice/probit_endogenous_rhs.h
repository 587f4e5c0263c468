// PROBIT;Lhs=y1,y2;Rhs=...;Inst=...: the probit of y1 whose regressors include a continuous
// y2 explained by a linear regression on the instruments, the two disturbances correlated,
// fitted jointly by maximum likelihood:
//   y1 = 1[beta'x + e > 0], y2 = gamma'z + w, w ~ N(0, sigma^2), corr(e, w) = rho.
// The optimiser works on beta, gamma* = gamma/sigma, ln theta (theta = 1/sigma) and t, with
// rho = (e^t - 1)/(e^t + 1); with e = theta y2 - gamma*'z, a = (beta'x + rho e)/sqrt(1 - rho^2)
// and q = 2 y1 - 1 an observation adds ln Phi(q a) + ln phi(e) + ln theta. The criterion is
// model code 40; the results are reported as beta, gamma, sigma and rho, the covariance carried
// through the Jacobian of that map.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kProbitEndogenousRhsCriterionCode = 40;

// The observations: y1 (0/1), y2, the weight, x (K a row) and z (Kz a row).
struct ProbitEndogenousRhsSample {
  bool active = false;
  int K = 0;
  int Kz = 0;
  int N = 0;
  std::vector<double> y1, y2, w, x, z;
  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
  int Parameters() const { return K + Kz + 2; }
};

// One observation's ln L at the full parameters p (0-based: beta, gamma*, ln theta, t) and,
// with G given, its derivatives (Parameters() entries).
double ProbitEndogenousRhsTerms(const ProbitEndogenousRhsSample& s, const double* p, int o,
                                double* G);

// The criterion of model code 40 over the free parameters of s's restrictions.
void EvaluateProbitEndogenousRhsLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                           CriterionOutput& out, ProbitEndogenousRhsSample& s);

// The estimator, from the PROBIT driver's hand-off.
void FitProbitEndogenousRhs();

}  // namespace tbk
