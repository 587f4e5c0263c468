// CROSSTAB: the cross tabulation of two integer-coded variables (codes 0 to 99) of the
// current sample, weighted when the command has weights, or of a matrix of counts
// (;Lhs=matrix), with row and column totals, the Pearson chi-squared and likelihood-ratio
// G-squared tests of independence and, for a 2 x 2 matrix with ;Exact, Fisher's exact test.
// The table is stored as XTAB; ;Output= and ;Store= (letters P, R, C, T, E) print and store
// the predicted frequencies PTAB, row and column proportions RTAB and CTAB, total
// proportions TTAB and predicted proportions ETAB. Result scalars CSQRD, GSQRD, DEGFRDM and
// EXITCODE (5 after error 316).
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine (model verb CROSSTAB, after the model pre-scan).
void RunCrosstabCommand(ModelCommandRecord& command);

}  // namespace tbk
