// The average partial effects of the negative binomial model for an on-site (endogenously
// stratified) sample on the mean of the observed count,
//   m(i) = (1 + alpha(i)) lambda(i) + 1,  lambda(i) = exp(min(b'x(i), 40)),
//   alpha(i) = alpha exp(min(g'w(i), 40)),
// with delta-method standard errors. The columns are the mean variables, then the dispersion
// variables, then one combined column (the sum of its two effects) for each variable other
// than the constant that is in both lists. A column whose variable takes only the values 0
// and 1 in the sample has a first difference as its effect: the change of m(i) when that
// column's value goes from 0 to 1, the other column of a variable in both lists unchanged, so
// that the combined row adds the change through lambda and the change through alpha (each
// column moving both positions would count the change twice in the sum).
#pragma once

#include "fsrc/count/stratified_effects_hook.h"

namespace tbk {

// Prints the box and the table of effects (the routine behind
// CountEffectsHandovers.report_stratified). More than 19 effect columns print only the advice "Use
// PARTIALS for partial effects for this model.".
void ReportEndogenousStratificationEffects(const StratifiedEffectsInputs& in);

}  // namespace tbk
