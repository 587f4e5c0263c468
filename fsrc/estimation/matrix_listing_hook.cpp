// The hook of the output file's matrix listing (see matrix_listing_hook.h).
#include "fsrc/estimation/matrix_listing_hook.h"

namespace tbk {

MatrixListingHooksRecord MatrixListingHooks;

void ListMatrixInOutputFile(std::span<const double> matrix, int rows, int columns,
                            std::span<const EngineName> names, std::span<const int> row_codes,
                            std::span<const int> column_codes, const EngineName& name) {
  if (MatrixListingHooks.display_matrix != nullptr)
    MatrixListingHooks.display_matrix(matrix, rows, columns, names, row_codes, column_codes, name);
}

void PrintMatrixBlocks(std::span<const double> a, int nr, int nc, std::span<const int> rowidx,
                       std::span<const int> colidx, std::span<const std::string> names,
                       const std::string& title, int mode) {
  if (MatrixListingHooks.print_matrix_blocks != nullptr)
    MatrixListingHooks.print_matrix_blocks(a, nr, nc, rowidx, colidx, names, title, mode);
}

void PrintCovarianceBlocks(std::span<const double> a, int n, std::span<int> idx,
                           const std::string& label) {
  if (MatrixListingHooks.print_covariance_matrix != nullptr)
    MatrixListingHooks.print_covariance_matrix(a, n, idx, label);
}

}  // namespace tbk
