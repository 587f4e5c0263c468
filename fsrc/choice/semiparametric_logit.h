// SEMIPARAMETRIC (recoded onto LOGIT by the pre-scan): the kernel binary choice model of model
// code 29, P_i = sum_j y_j k((x_i - x_j)'b / h) / sum_j k((x_i - x_j)'b / h) with the logistic
// (default) or normal (;Kernel=N) distribution function as k and bandwidth h (;Smooth=h, or
// N^(-1/6) when not given or below 0.01). The constant is not identified: ONE is dropped, the
// coefficient of the last regressor is fixed at 1, and the table shows ONE with 0. The
// restrictions of the form answer 542 with the text of the last failing test.
#pragma once

#include "fsrc/core/records/family_options.h"

namespace tbk {

// The command from its restrictions to the stored results (het: the command's ;Het switch).
void EstimateSemiparametricLogit(const FamilyOptionSlot& options, int het);

}  // namespace tbk
