// MTMD's option table (see minimum_distance_options.h).
#include "fsrc/estimation/optimizer/minimum_distance_options.h"

#include "fsrc/core/verb_tables.h"

namespace tbk {

const ModelOptionTable& MinimumDistanceOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    // ;Lhs= names the matrices of the moments.
    t.matrix_lhs_models = {kModelMtmd};
    return t;
  }();
  return table;
}

}  // namespace tbk
