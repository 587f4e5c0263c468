// The MATRIX function engine: the functions of linear algebra on the operands that
// LoadMatrixFunctionArguments (matrix_arguments.h) has read, tested and sized: inverses
// (Gauss-Jordan, symmetric positive definite, sweep and Moore-Penrose), roots and
// decompositions (Cholesky, Jacobi eigenvectors, general eigenvalues, polynomial roots),
// products and quadratic forms, the Kronecker product, scalar summaries (determinant, log
// determinant, norm, trace, rank), moments of matrix columns, element-by-element transforms
// and rearrangements.
//
// processor -> EvaluateMatrixFunctionTerm -> LoadMatrixFunctionArguments -> EvaluateMatrixFunction
#pragma once

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

struct MatrixOperandsRecord;

// Computes the function of st's MatrixFunctionCode from operands.slots
// (each operand taken with its sign: MSUM, MDIF and NVSM add the operands with their signs,
// every other function reads a signed operand as its negative) into st's result buffer, by
// rows, with the dimensions planned in ResultRows and ResultColumns (ROOT of a vector sets
// them). MatrixStatus: kMatrixOk; kMatrixFailed with the error in MatrixErrorCode; or
// kMatrixReported when the error was reported here (SINV's 185, an operand too large).
void EvaluateMatrixFunction(MatrixStatement& st, const MatrixOperandsRecord& operands);

}  // namespace tbk
