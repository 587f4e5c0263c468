// CLASSIFY;Lhs=group;Rhs=x1,...$: Gaussian discriminant analysis. The classes are the distinct
// positive integer codes of the group variable among the observations that enter; their means
// and covariance matrices (one pooled matrix with ;Pool, diagonal ones with ;Var, identities
// with ;Var=I) and the priors (equal; the sample shares with ;Prior; ;Prior=list) give every
// observation, those with code 0 included, its posterior probabilities and the class with the
// largest one. The report: the class table, the listing by observation (;List), the
// classification table (kept as the matrix DISC_TBL for six classes or more). ;Keep=name
// keeps each observation's predicted class number. Every refusal is error 772 with its text.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// The posterior probabilities of the last CLASSIFY command: G values per classified
// observation, in sample order.
const std::vector<double>& LastClassifyPosteriors();

// The command routine (model verb CLASSIFY, after the model pre-scan).
void RunClassifyCommand(ModelCommandRecord& command);

}  // namespace tbk
