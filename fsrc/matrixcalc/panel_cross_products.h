// The MATRIX panel cross products over the panel of the last SETPANEL: XTXP(A[,B[,e]][|a1[,a2]])
// sums, group by group, the moments of (quasi-)demeaned data, a_t - theta abar_g (theta 1, or
// a1, or 1 - sqrt(a1/(a1 + T a2))), or with a residual e the clustered products
// (sum e a)(sum e b)'; XTXI is its sweep inverse. Not for use outside fsrc/matrixcalc.
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

bool IsPanelCrossProductFunction(int code);

// Computes the call term into st's result buffer with ResultRows and ResultColumns. The
// group-size variable is refreshed once per MATRIX command (st's GroupSizesRefreshed) by
// GROUPSIZE through CREATE.
// Returns 0, an error code for the caller to report, or matrixcalc::kAlreadyReported (451
// with its text).
int EvaluateXtxpFunction(MatrixStatement& st, std::string_view term, int code);

}  // namespace tbk
