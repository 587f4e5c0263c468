// Conditional (fixed-effects) logit criteria on panel data. Each individual's likelihood is
// taken conditional on the number S of periods in which the outcome is 1, which removes the
// individual effect; the denominator of that conditional probability, a sum over all subsets
// of S periods, is the elementary symmetric sum e_S of the periods' weights, computed by a
// recursion in S * T steps.
//
// Model code 52 (ComputeFixedEffectsLogitCriterion): for each non-base alternative (only the
// current one when the minimum-distance switch is on) the binary conditional logit of that
// alternative's row against the base row; with one alternative the plain binary panel logit.
// It also serves two direct calls of the LOGIT command: the fixed-effect mode (each
// individual's effect at b) and the probability output (each row receives the conditional
// probability of its individual's observed sequence).
// Model code 53 (ComputeJointFixedEffectsMlogitCriterion): one joint form over all non-base
// alternatives; for two alternatives it equals code 52.
//
// The panel is laid out by the caller: individuals in sequence, periods within individuals,
// nalt slots (rows) per period, alternative 1 first.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/logit_criteria_records.h"

namespace tbk {

// e_S(w_1..w_T), the sum over all subsets of S of the T periods of the product of their
// weights, by f(s, t) = f(s, t-1) + w_t f(s-1, t-1). When grad is given, each weight is taken
// as exp(x_t'b) times a constant (x_t = X + t K) and grad[0..K-1] receives de/db; when hess is
// given too, hess[0..K(K+1)/2-1] receives the packed lower triangle (by rows) of d2e/db db'.
// work is resized as needed (a caller keeps one per lane).
double ComputeElementarySymmetricSums(int S, int T, int K, const double* X, const double* w,
                                      double* grad, double* hess, std::vector<double>& work);

// Model code 52. F = minus the conditional log likelihood, g its gradient and, with curvature,
// H its Hessian (packed); b holds the free parameters (restrictions of ;Rst=/;Cml: expand them).
// err 344 when an individual's scaling constant exceeds its bound.
void ComputeFixedEffectsLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, FixedEffectsLogitPanelRecord& panel);

// Model code 53, the joint form over all non-base alternatives.
void ComputeJointFixedEffectsMlogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out,
                                             FixedEffectsLogitPanelRecord& panel);

}  // namespace tbk
