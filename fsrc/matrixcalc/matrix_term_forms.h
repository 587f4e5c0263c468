// The term forms the MATRIX processor builds itself, for a term that is neither one of the
// evaluator's nor a function call: selections and deletions of elements, rows, columns and
// blocks (A(r1:r2,c1:c2), A(rows:cols), A(*,j), A(i,*), A(i,j), A(-i,-j)), a number or
// scalar, the list literal [1,2/3,4] (a triangular one [1/2,3] is symmetric), the
// partitioned literal [A,B/C,D], and the short generators I[n] and v[r,c].
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// Builds term (its text alone) into st's result buffer with ResultRows and ResultColumns of
// its context. Returns 0, an error code for the caller to report (MessageBuffer
// set for codes above 450), or matrixcalc::kAlreadyReported.
int EvaluateProcessorTermForm(MatrixStatement& st, std::string_view term);

}  // namespace tbk
