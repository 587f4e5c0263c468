// The first step of a MATRIX function call that the function engine computes: the argument
// list is read (each argument, with its leading minus sign taken off as the argument's sign,
// is evaluated into a MatrixTable slot), the function's tests are applied and the size of its
// result is planned, refusing results larger than MatrixResultLimit. MVNP and MVND, which
// read a namelist or matrix and a covariance matrix, are computed here completely.
//
// processor -> EvaluateMatrixFunctionTerm -> LoadMatrixFunctionArguments -> EvaluateMatrixFunction
#pragma once

#include <string_view>

#include "fsrc/core/table.h"
#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

inline constexpr int kMaxMatrixOperands = 50;

// The operands of the function call being read: the MatrixTable slots of the arguments in
// order (named matrices or temporaries), their number, and the sign (+1 or -1) of each. The
// caller of LoadMatrixFunctionArguments owns it and hands it on to EvaluateMatrixFunction.
struct MatrixOperandsRecord {
  Table<int, kMaxMatrixOperands> slots{};
  int count = 0;
  Table<double, kMaxMatrixOperands> signs{};
};

// Reads the call term "NAME(arguments)" of the function of st's MatrixFunctionCode. On return
// st's MatrixStatus is kMatrixOk with ResultRows and ResultColumns planned (for MVNP and MVND
// the result is already in st's result buffer), kMatrixFailed
// with the error in MatrixErrorCode for the caller to report, or kMatrixReported when the
// error was reported here (163 for an argument that is not a matrix, 585 for an operand too
// large to copy). operands := the arguments read.
void LoadMatrixFunctionArguments(MatrixStatement& st, std::string_view term,
                                 MatrixOperandsRecord& operands);

}  // namespace tbk
