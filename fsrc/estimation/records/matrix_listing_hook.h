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

struct MatrixListingHooksRecord {
  MatrixListingRoutine display_matrix = nullptr;
};

// The installed listing, or nothing.
void ListMatrixInOutputFile(std::span<const double> matrix, int rows, int columns,
                            std::span<const EngineName> names, std::span<const int> row_codes,
                            std::span<const int> column_codes, const EngineName& name);

}  // namespace tbk
