// The second of the two steps of the sequential nested logit (VOSKAR;Step=2). The first step
// (;Step=1) fits the alternatives' utility coefficients within the chosen branches and leaves
// them in B and VARB. The second holds those coefficients fixed, gives every branch its
// inclusive value IV(b) = ln sum over the branch's available alternatives of exp(x'b1) as the
// last branch-level attribute (its coefficient is labelled "IV"), fits the logit over the
// branches and corrects the branch coefficients' covariance for the first step's estimates.
#pragma once

#include <vector>

#include "fsrc/discrete/choice_fit_record.h"

namespace tbk {

// The label of the inclusive value's coefficient.
inline constexpr const char* kSecondStepIvLabel = "IV";

// Called by the layout set-up after the utility lists are read: checks that the tree has two
// or more branches and that B and VARB hold the first step's nb coefficients, fixes
// coefficients 1..nb at B, appends the IV coefficient to the branch-level block and keeps
// VARB's leading block. Reports error 756 and returns false when the step cannot run.
bool AddSecondStepInclusiveValue(ChoiceModelParameterLayoutRecord& layout,
                                 const ChoiceSetTablesRecord& tables);

// For situation i of the nested store at first-level coefficients b1[1..nb]: iv[b] the
// inclusive value of each branch b = 1..NB (0 when none of its alternatives is present) and
// xbar[(b - 1) nb + k] the mean of attribute k over the branch's alternatives at their
// probabilities within the branch.
void BranchInclusiveValues(const ChoiceSetTablesRecord& tables, int i, const double* b1,
                           std::vector<double>& iv, std::vector<double>& xbar);

// The cross derivatives of an evaluation with second derivatives are nb x na by rows from index 1
// (row a first-level coefficient, column a branch-level coefficient).
// cross(k, c) += f (xbar_b[k] - xdot[k]) d[c - 1], k = 1..nb, c = 1..na: the term of a chosen
// branch b, f its response times the IV coefficient, xbar_b its attribute means, xdot their
// mean over the present branches and d its branch attributes' deviations.
void AddSequentialCrossDerivatives(double f, const double* xbar_b, const double* xdot,
                                   const double* d, int nb, int na, std::vector<double>& cross);

// The used situations of step 1 or 2 of the two steps in s, the others counting as skipped: in the
// first those whose chosen branch holds more than one alternative, in the second those with two
// or more branches present. The log likelihood of equal shares within the chosen branch (and in
// the second step among the present branches); the sample shares' constants-only fit does not
// apply.
void CountTwoStepSituations(const ChoiceSetTablesRecord& tables, MnlFitSummaryRecord& s, int step);

// V (full K x K by rows from index 1, over the full parameter vector) := the joint covariance
// of the first-step coefficients (1..nb) and the branch-level ones free by F, from the first
// step's covariance, the branch-level block of V and the cross derivatives of the evaluation at
// the estimates. false (V unchanged) when one of the matrices to invert is singular.
bool CorrectSecondStepCovariance(const ChoiceModelParameterLayoutRecord& layout,
                                 const ParameterFreeMapRecord& F, std::vector<double>& V, int K,
                                 const std::vector<double>& cross);

}  // namespace tbk
