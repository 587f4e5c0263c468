// The MATRIX statements that show statistics instead of producing a matrix: STAT(B,V) and
// STAT(B,V,namelist), the coefficient table of estimates B with covariance V; DSTA(list), the
// mean and standard deviation of the elements of each listed matrix; and HSMN(b1,v1,b2,v2),
// the Hausman test.
//
// processor (a statement beginning STAT(, DSTA( or HSMN) -> these -> output lines
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// Each takes the statement state st and the whole statement's text ("STAT(B,V)") and returns 0, the
// error for the caller to report, or matrixcalc::kAlreadyReported.
int RunStatStatement(MatrixStatement& st, std::string_view statement);
int RunDstaStatement(MatrixStatement& st, std::string_view statement);
int RunHausmanStatement(MatrixStatement& st, std::string_view statement);

}  // namespace tbk
