// The Battese-Coelli (1995) frontier: y = x'b + v - S u with u truncated normal at zero with
// the mean mu_i = delta'z_i, in the (gamma, sigma^2) parameterisation, gamma = su^2/sigma^2,
// sigma^2 = su^2 + sv^2. Its criterion is model code 42 over the frontier sample (form kBc95,
// parameters b (K), delta (R), gamma, sigma^2; its curvature the outer products of the scores).
#pragma once

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/frontier_criterion.h"

namespace tbk {

inline constexpr int kBc95FrontierCriterionCode = 42;

// One observation's ln L and its score G[1..K+R+2] at the parameters p (1-based); x and z the
// observation's K regressors and R mean variables. The caller has checked 0 < gamma < 1 and
// sigma^2 > 0.
double Bc95ObservationTerm(double S, int K, int R, const double* p, double y, const double* x,
                           const double* z, double* G);

// The criterion of code 42 (CriterionData: FrontierSample with form kBc95); err 141 unless
// 0 < gamma < 1 and sigma^2 > 0.
void EvaluateBc95FrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                   CriterionOutput& out, FrontierSample& s);

}  // namespace tbk
