// The normal-Rayleigh frontier: y = x'b + v - S u, v ~ N(0, sv^2), u Rayleigh with density
// (u/su^2) exp(-u^2/(2 su^2)). Its criterion is model code 50 over the frontier sample (form
// kRayleigh; parameters b (K), ln sv, ln su, gv (V), gu (U), the lists without ONE:
// sv_i^2 = exp(2 ln sv + 2 gv'h), su_i^2 = exp(2 ln su + 2 gu'w)); its scores are central
// differences, its curvature their outer products.
#pragma once

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/frontier_criterion.h"

namespace tbk {

inline constexpr int kRayleighFrontierCriterionCode = 50;

// One observation's ln L with the residual e = y - x'b.
double RayleighObservationLogL(double S, double e, double sv2, double su2);

// The criterion of code 50 (CriterionData: FrontierSample with form kRayleigh).
void EvaluateRayleighFrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, FrontierSample& s);

}  // namespace tbk
