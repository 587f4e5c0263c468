// The steps of the MATRIX term evaluator that live in files of their own: the moment forms
// A'B, A'[w]B and A'<W>B, the panel moment forms, and the exponent step. All work on the
// term's result in the first of the term's work buffers. Not for use outside fsrc/matrixcalc.
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk::matrixcalc {

// The skipped-rows warning ("Warning: missing values skipped reduced number of rows.",
// reported with code 0); warned keeps it to once per term.
void WarnMissingRowsSkipped(bool& warned);

// The moment form of base, which holds an apostrophe: the result goes to the first work
// buffer with rows and columns. Returns 0, an error code to report (MessageBuffer set for
// codes above 450) or kAlreadyReported.
int EvaluateMomentForm(MatrixStatement& st, std::string_view base, int& rows, int& columns,
                       bool& warned);

// The panel moment forms X'[1]Y and X'[m e,panel]Y (middle: the text between the
// brackets): the result goes to the first work buffer with rows and columns. Returns 0,
// 193, or kAlreadyReported after error 519 with the reason (and 441 for a middle with a
// comma).
int EvaluatePanelMomentForm(MatrixStatement& st, std::string_view left, std::string_view middle,
                            std::string_view right, int& rows, int& columns);

// Raises the result in the first work buffer (rows x columns) to the exponent text: "^" is
// the matrix power (elementwise false), "!" the power element by element. Returns 0 or an
// error code to report (MessageBuffer set for codes above 450).
int ApplyMatrixExponent(MatrixTermBuffersRecord& b, std::string_view exponent, bool elementwise,
                        int& rows, int& columns);

}  // namespace tbk::matrixcalc
