// The matrices printed in blocks on results pages: DSTAT's covariance and correlation
// matrices, and the matrices the estimators list with ;List (SURE's SIGMA, its correlations,
// the autocorrelations and Var[e|r]). Rows and columns are named by variable numbers or by
// indexes into a table of names.
#pragma once

#include <span>
#include <string>

namespace tbk {

// Prints a row-major nr x nc matrix in blocks of 8 x 8. rowidx (nr entries) and colidx (nc
// entries) are 1-based indexes into names (names[0] is index 1). Mode 0: the correlation
// layout (blocks up to the diagonal, corner "Cor.Mat.", F8.5/F9.5, no title); mode 1: every
// block, corner label index nr + nc + 1 of names, F8.4/F9.4, title first unless blank.
void PrintCorrelationMatrix(std::span<const double> a, int nr, int nc, std::span<const int> rowidx,
                            std::span<const int> colidx, std::span<const std::string> names,
                            const std::string& title, int mode);

// Prints the lower triangle of an |n| x |n| symmetric matrix (row-major) in blocks of six
// columns on results pages: n > 0 a "Covariance" matrix in G12.4, n < 0 a "Correlation"
// matrix in F12.5. idx holds the variable numbers naming rows and columns (made positive in
// place); label is the corner label ("   Sigma" or "Matrix  " when blank).
void PrintCovarianceMatrix(std::span<const double> a, int n, std::span<int> idx,
                           const std::string& label);

}  // namespace tbk
