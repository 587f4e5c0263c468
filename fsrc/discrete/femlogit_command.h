// FEMLOGIT;Lhs=y;Rhs=x1,x2;Choices=3;Pds=5$: the fixed-effects multinomial logit on panel
// data held one row per alternative (T_i periods per individual, Choices rows per period, a
// binary dependent variable marking the chosen alternative). The individual effects are
// removed by conditioning on each individual's sums (fixed_effects_logit.h, model code 52):
// with one alternative (a binary panel logit) or two, one conditional likelihood is
// maximised; with three or more, each non-base alternative is estimated against the base
// and the estimates are combined by the minimum-distance weighted average
// b = (sum W_h)^-1 sum W_h b_h, W_h = V_h^-1. The command prints the choice summaries, the
// sample exclusions and (;Describe, balanced panels) the distribution of the sums, then the
// results, and keeps B, VARB, LOGL, KREG, NREG and the stored-models entry FEMLogit.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// Model number 114; errors are reported as 801 with their text.
void RunFemlogitCommand(ModelCommandRecord& command);

}  // namespace tbk
