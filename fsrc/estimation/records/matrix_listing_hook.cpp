// The hook of the output file's matrix listing (see matrix_listing_hook.h).
#include "fsrc/estimation/records/matrix_listing_hook.h"

#include "fsrc/estimation/records/family_handovers.h"

namespace tbk {

// Passes its arguments unchanged to the routine held in the shared hand-over table, looked up
// afresh on each call.
void ListMatrixInOutputFile(std::span<const double> matrix, int rows, int columns,
                            std::span<const EngineName> names, std::span<const int> row_codes,
                            std::span<const int> column_codes, const EngineName& name) {
  // An empty slot makes the call return silently; calling through the null pointer would be
  // undefined.
  if (FamilyHandovers.matrix_listing.display_matrix != nullptr)
    FamilyHandovers.matrix_listing.display_matrix(matrix, rows, columns, names, row_codes,
                                                  column_codes, name);
}

}  // namespace tbk
