// The matrix listing of the output file, reached by the families that write result tables
// there besides showing them (CROSSTAB): the MATRIX language owns the listing, and the
// dispatch layer installs it here. While nothing is installed, nothing is written.
#pragma once

#include <span>
#include <string>

#include "fsrc/core/engine_name.h"

namespace tbk {

// Lists the rows x columns matrix (by rows) in the output file under name, row i labelled
// names[row_codes[i-1] - 1] and column j names[column_codes[j-1] - 1].
using MatrixListingRoutine = void (*)(std::span<const double> matrix, int rows, int columns,
                                      std::span<const EngineName> names,
                                      std::span<const int> row_codes,
                                      std::span<const int> column_codes, const EngineName& name);

// The descriptive family's printer of a nr x nc matrix (by rows) in blocks of 8 columns on the
// results page: rows and columns named names[rowidx[i] - 1] and names[colidx[j] - 1]; mode 0
// the correlation layout, mode 1 every block with the corner label names[nr + nc] and the
// title first.
using MatrixBlockPrinter = void (*)(std::span<const double> a, int nr, int nc,
                                    std::span<const int> rowidx, std::span<const int> colidx,
                                    std::span<const std::string> names, const std::string& title,
                                    int mode);

// The descriptive family's printer of the lower triangle of an |n| x |n| symmetric matrix (by
// rows) in blocks of six columns: n > 0 a covariance matrix (G12.4), n < 0 a correlation
// matrix (F12.5); idx holds the variable numbers naming rows and columns; label is the corner.
using CovariancePrinter = void (*)(std::span<const double> a, int n, std::span<int> idx,
                                   const std::string& label);

struct MatrixListingHooksRecord {
  MatrixListingRoutine display_matrix = nullptr;
  MatrixBlockPrinter print_matrix_blocks = nullptr;
  CovariancePrinter print_covariance_matrix = nullptr;
};
extern MatrixListingHooksRecord MatrixListingHooks;

// The installed listing, or nothing.
void ListMatrixInOutputFile(std::span<const double> matrix, int rows, int columns,
                            std::span<const EngineName> names, std::span<const int> row_codes,
                            std::span<const int> column_codes, const EngineName& name);

// The installed covariance printer, or nothing.
void PrintCovarianceBlocks(std::span<const double> a, int n, std::span<int> idx,
                           const std::string& label);

// The installed block printer, or nothing.
void PrintMatrixBlocks(std::span<const double> a, int nr, int nc, std::span<const int> rowidx,
                       std::span<const int> colidx, std::span<const std::string> names,
                       const std::string& title, int mode);

}  // namespace tbk
