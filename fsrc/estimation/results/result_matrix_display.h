// The result matrix display: a small result matrix is shown in the output as a ruled table
// with row and column labels; a larger one is handed to the project window (stored as a
// named matrix when the caller allows it) with a one-line note, or, for a runner without a
// project window (the batch runner), stored the same way and listed in the output in tables
// of five columns. The 8-character title both
// names the matrix and selects the layout: numbered rows and columns, or labels taken from a
// name table through label codes (the covariance display "Cov.[b^]", the cross tabulations,
// the correlation and covariance matrices). The MATRIX command shows every listed result
// here under the matrix's own name.
#pragma once

#include <span>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The label codes of the matrix last handed to the project window: its R row codes, then its
// C column codes. The project window reads them.
struct ProjectMatrixLabelsRecord {
  std::vector<int> code;
};
const ProjectMatrixLabelsRecord& ProjectMatrixLabels();

// Shows the R x C matrix A (by rows), R = |rows| and C = |cols|. rows > 0 numbers the rows
// and columns (unless the title is one of the labelled-form titles); otherwise row i is
// labelled names[labels[i] - 1] and column j names[labels[j] - 1] (names[labels[R + j] - 1]
// for the cross-tabulation titles). cols > 0 lets the project-window path store the matrix
// under the upper-cased title. The output table takes C <= 5 and R <= 48; larger matrices go
// to the project window, or are listed in tables of five columns when the runner has none.
// Nothing is shown or stored while output is suppressed, no window is fed, or a replication
// run keeps message boxes off.
void DisplayResultMatrix(std::span<const double> A, int rows, int cols,
                         std::span<const EngineName> names, std::span<const int> labels,
                         const EngineName& title);

}  // namespace tbk
