// The report steps after a bivariate probit or an incidental truncation fit
// (bivariate_probit_results.h runs them after the table, in this order):
// - the recursive model's ;Marginal effects: the effects on E[y2] = Phi2(a, c + gamma; rho) +
//   Phi2(-a, c; -rho), averaged over the sample and split into the direct part (through x2)
//   and the indirect part (through x1), dummies by first differences;
// - INCIDENTAL's ;Marginal effects: the derivatives of E[y|x,z=1] = x'b + rho sigma
//   lambda(w'g) at the means, direct, indirect and, for a variable in both lists, total rows,
//   with delta-method standard errors;
// - ;Summary: the joint frequency table of the observed pairs against the pair of largest
//   fitted probability, and the prediction success box.
#pragma once

#include "fsrc/choice/bivariate_probit_results.h"

namespace tbk {

void DecomposeRecursiveEffects(const BivariateFitView& f);
// The other binary forms' ;Marginal effects: the effects on E[y1|y2=1] = Phi2(a*, c*; rho) /
// Phi(c*) at the means (or the ;Margin= points), direct (x1 and the variance list of e1) and
// indirect (x2 and that of e2), with central-difference Jacobians for their covariances; then
// the first differences of the 0/1 variables with analytic gradients.
void ReportConditionalMeanEffects(const BivariateFitView& f);
// Whether those effects are reported as 100/P times the effects (percentages of the joint
// probability P); off at start-up. No key asks for it yet: the setting is the report's own and
// lasts until it is changed.
void SetConditionalMeanEffectsInPercent(bool percent);
void ReportIncidentalTruncationEffects(const BivariateFitView& f);
void ReportJointFrequencyTables(const BivariateFitView& f);

}  // namespace tbk
