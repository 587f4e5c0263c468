// The bivariate ordered probit (ORDERED;Lhs=y1,y2;Rhs=...;Rh2=...$), its recursive
// semi-ordered form (y2 binary and named in the first list) and PCOR;Lhs=y1;Rhs=y2$ (the
// polychoric correlation: both equations reduced to the constant), by maximum likelihood with
// model code 38 (bivariate_ordered_criterion.h). The outcomes are whole numbers 0..20 with
// every value up to the largest observed (error 715 otherwise). Results: the table (slopes,
// thresholds MU(k) and LMDA(k), RHO(1,2)), B and VARB (the slopes; PCOR all three
// parameters), THRESHLD, the result scalars (RHO among them).
#pragma once

namespace tbk {

// PCOR's model number.
inline constexpr int kModelPolychoricCorrelation = 99;

void EstimateBivariateOrderedProbit();

}  // namespace tbk
