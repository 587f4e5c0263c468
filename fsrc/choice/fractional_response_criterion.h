// The criterion of model code 45 (ComputeFractionalResponseCriterion): the quadratic form of
// the panel fractional probit's estimating equations. Within each group the residuals
// r_t = y_t - Phi(x_t'b) are weighted by the inverse of a working covariance with
// exchangeable correlation rho, V_ts = (1 if t = s, else rho) s_t s_s, whose standard
// deviations s_t = sqrt(Phi(a_t)(1 - Phi(a_t))) are held at the first-step index a_t = x_t'b0:
// F = sum over groups of r'V^-1 r, g = 2 D'W r (rows d_t = -phi(x_t'b) x_t, W = V^-1) and,
// with curvature asked for, H = D'WD (the sandwich's bread, packed) and the sample's meat =
// sum D'(W r)(W r)'D. A row with a missing regressor is dropped from its group, and a group
// whose V cannot be inverted (a first-step Phi of 0 or 1) adds nothing. The group work is
// sized to the largest group.
#pragma once

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/fractional_response_sample.h"

namespace tbk {

// The criterion over the free parameters of the fit's restrictions t.
void ComputeRestrictedFractionalResponseCriterion(const CriterionRequest& request,
                                                  Vec1<const double> b, CriterionOutput& out,
                                                  FractionalResponseSample& sample,
                                                  const ParameterRestrictionTable& t);

// The criterion routine of code 45 (RegisterModelCriterion), over the free parameters of the
// restrictions the sample carries.
void ComputeFractionalResponseCriterion(const CriterionRequest& request, Vec1<const double> b,
                                        CriterionOutput& out, FractionalResponseSample& sample);

}  // namespace tbk
