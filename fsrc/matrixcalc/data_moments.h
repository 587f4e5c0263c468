// The MATRIX functions over the data of the current sample: moment matrices (XDOT, XCPM,
// XVCM, XCOR, MEAN, SDEV, XPXI, XCPI, BHHH, BHHI), least squares and partialled moments
// (XLSQ, RCPM, RCPI), the singular value functions (SVDX, SVDD, 2NRM, 2CNM), the condition
// number CNUM, the Newey-West matrix NWST, Kendall's tau matrix XTAU, proportions PRPN, the
// data copy COPY and the scatter CSET; and the data transforms of a namelist target (XDEV,
// XSTD, XORN, PCOM, XMLT, INDX). Not for use outside fsrc/matrixcalc.
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

// True for the codes ComputeDataMatrixFunction computes.
bool IsDataMomentFunction(int code);

// Computes the call term (its argument list ends at "$" or ")") with code over the current
// sample: the result goes to st's result buffer with ResultRows and ResultColumns of its
// context. Returns 0, an error code for the caller to report, or
// matrixcalc::kAlreadyReported (error 577 with its composed text, the inverses that report
// their own error).
int ComputeDataMatrixFunction(MatrixStatement& st, std::string_view term, int code);

// Kendall's tau of variables a and b over the complete pairs of the current sample (and of
// the FOR[] subsample); a tie counts as discordant. se := sqrt(2(2n+5)/(9n(n-1))); both 0
// when fewer than two pairs.
double ComputeKendallTau(int a, int b, double& se);

// Rewrites the data of the statement's target namelist (st's TargetNamelist) by code: XDEV,
// XSTD, XORN, PCOM, XMLT or INDX; PCOM(A) also stores the loadings as matrix A. Returns 0,
// an error code for the caller to report, or matrixcalc::kAlreadyReported.
int TransformDataByMatrixFunction(MatrixStatement& st, std::string_view term, int code);

}  // namespace tbk
