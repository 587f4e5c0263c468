// The vectors of regressor values at which an estimator evaluates its partial effects, from
// ;MARGIN (or ;PARTIAL EFFECTS): the means of the regressors within each group of a groups
// variable coded 0 to 9, the means over all observations, or the columns (or rows) of a user
// matrix, each with an 8-character label for the caller's partial-effects box. The pre-scan
// keeps the position of the ;MARGIN value in ModelCommandSwitches (kMarketsPosition, the
// character after "MARGIN"); callers call SetUpPartialEffects only when it is set, e.g.
//   int m = 0, err = 0;
//   std::vector<double> P(K * kPartialEffectsPoints + 1);
//   std::vector<EngineName> labels(kPartialEffectsPoints + 1);
//   SetUpPartialEffects(K, slots, means, m, P.data(), labels.data(), err);
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

// Columns the caller provides for the evaluation points (and labels).
inline constexpr int kPartialEffectsPoints = 11;
inline constexpr int kMarginMatrixCapacity = 3000;

// K regressors with slots[1..K] in CurrentObservation (slot 1 is ONE) and means[1..K] their
// overall means. m receives the number of vectors (1..11); P[1..K*11] the vectors by columns
// (element i of vector j at i + (j - 1) K); labels[1..11] their labels. err 0, or 1 after a
// reported error (73, 585, 653, 654), m, P and labels then as they stood.
//   ;MARGIN (no "=")       one vector, the overall means, "All Obs.".
//   ;MARGIN=groupsvar(labels)  the group means of codes 0..9 that occur (labelled NAME=c, or
//                          by the labels list, one per code 0, 1, 2, ...), then "All Obs.".
//   ;MARGIN=matrix         "All Obs." then the matrix's columns (K rows) or rows (K columns),
//                          at most 10, labelled with the matrix name (NAME  r1.. for several).
void SetUpPartialEffects(int K, const int* slots, const double* means, int& m, double* P,
                         EngineName* labels, int& err);

}  // namespace tbk
