// The fitted functions of the bivariate probit models that PARTIALS, SIMULATE and DECOMPOSE
// evaluate for a stored set-up (FittedFunctionRoutine, fsrc/estimation/effects/fitted_function.h):
// the probability of an outcome pair of the bivariate probit (4) and of the recursive model (47),
// and the treatment effect of the probit with an endogenous treatment (231). The dispatch layer
// registers them under their fitted functions.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// Types 4 and 47: with q = 2o - 1 for the outcomes (o1, o2) the set-up asks for (value1,
// value2) and rho = b(K), the joint probability Phi2(q1 z1, q2 z2; q1 q2 rho) (analysis mode
// 0), the same divided by the margin of the other outcome (modes 1: y1 given y2, 2: y2 given
// y1), or a margin Phi(q1 z1) or Phi(q2 z2) (modes 3, 4). Type 4: z1 = x1'b1 and z2 = x2'b2,
// each divided by exp(z'g) of its variance list when the model has one (the exponent bounded
// to [-10, 10], the index then to [-5, 5], as the likelihood bounds them). Type 47: z2 =
// x2'b2 + gamma t, gamma the last coefficient of the second equation and t the first outcome:
// o1 in the joint and conditional forms, the observation's own value of y1 in the margin of y2
// (so that a change in y1 gives the effect of the treatment, Phi(x2'b2 + gamma) - Phi(x2'b2)).
// Phi2 takes its limits at |rho| >= 1, where the differences of PARTIALS may step a rho near
// the boundary. err 1 when an index exceeds 300 in absolute value or a conditioning margin
// is 0.
int BivariateProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);

// Type 231: w = xb the treatment equation's index (the first K1 variables), v the outcome
// equation's index without the treatment, delta its coefficient b(K - 1), rho = b(K): the
// treatment effect Phi(v + delta) - Phi(v), or, on the treated (the command's ;ATET),
// [Phi2(w, v + delta; rho) - Phi2(w, v; rho)] / Phi(w). err 1 for an index beyond 300 or
// Phi(w) = 0.
int TreatmentProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);

}  // namespace tbk
