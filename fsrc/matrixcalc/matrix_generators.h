// The MATRIX functions the processor computes itself from its arguments' text: the
// generators IPDL, HLTN, ONES, EVEC, BOOT and RNDM, the reshaping and extraction functions
// MVEC and PART, the block-diagonal builder BLKD, the Gauss quadrature tables QUAD and the
// dynamic-panel instrument matrix ABND (INIT and IDEN are in matrix_functions.h).
//
// processor -> EvaluateMatrixFunctionTerm -> EvaluateProcessorFunction -> the result buffer
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// Computes the call term "NAME(arguments)" of function code into st's result buffer with its
// context's ResultRows and ResultColumns. Returns 0, the error for the caller
// to report, or matrixcalc::kAlreadyReported (the error reported here, with its own text).
int EvaluateProcessorFunction(MatrixStatement& st, std::string_view term, int code);

}  // namespace tbk
