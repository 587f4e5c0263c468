// The evaluator of one MATRIX term. A term names or builds one matrix: a stored matrix, a
// number or scalar, a list literal 1_2_3 (row) or 1|2|3 (column), a data variable or
// namelist turned into a data matrix over the current sample, a bracketed inverse [A]
// (sweep, generalised) or <A> (Gauss-Jordan) or diagonal matrix [v], a transpose A', the
// reciprocal forms 1/A and ./A, a moment matrix A'B, A'[w]B or A'<W>B over matrices or the
// data, and any of these raised to a power (A^p matrix power, A!p element by element).
//
// The statement processor calls it for each term; the list scanner for each operand. Its
// result is a temporary in MatrixTable after the named matrices (TemporaryMatrixCount),
// except that a bare matrix name returns that matrix's own slot.
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// Evaluates term (the term's text alone) with the statement state st (the term is built in its
// buffers). status 0: slot is the result's MatrixTable slot.
// status 1, with nothing reported: not a term this evaluator builds (a function call, or no
// form it knows). status 2: an error was reported, followed by error 569 naming the term.
// The command text is left as it was.
void EvaluateMatrixExpression(MatrixStatement& st, std::string_view term, int& slot, int& status);

}  // namespace tbk
