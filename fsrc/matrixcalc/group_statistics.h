// The MATRIX group statistics functions over the data: GRPS (count, mean, standard
// deviation, minimum and maximum of a variable per group), GXBR and GSDV (group means and
// standard deviations), GMAX, GMIN, GSIZ (group sizes), GSUM (weighted group sums of a
// namelist) and GMMW (their cross products summed over the groups). Not for use outside
// fsrc/matrixcalc.
#pragma once

#include <string_view>

#include "fsrc/matrixcalc/matrix_records.h"

namespace tbk {

bool IsGroupStatisticsFunction(int code);

// Computes the call term (NAME(list,indicator), its argument list ending at "$" or ")") over
// the current sample into st's result buffer with ResultRows and ResultColumns. Returns 0,
// an error code for the caller to report, or matrixcalc::kAlreadyReported (508, 509, 510 and
// 517 with their texts, or the list parser's own error).
int EvaluatePanelMatrixFunction(MatrixStatement& st, std::string_view term, int code);

}  // namespace tbk
