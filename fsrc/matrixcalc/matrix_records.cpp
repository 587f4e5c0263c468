// The MATRIX namelist lookups and the workspace reset (see matrix_records.h).
#include "fsrc/matrixcalc/matrix_records.h"

#include <algorithm>

#include "fsrc/core/records/loop_criteria.h"
#include "fsrc/core/workspace.h"

namespace tbk {

int MatrixNamelistCount(const MatrixStatementContextRecord& c) {
  return c.CommandRunning == 1 ? c.KeptNamelistCount : NamelistTable.count;
}

int FindMatrixNamelist(const MatrixStatementContextRecord& c, const EngineName& name) {
  if (name.blank()) return 0;
  const int count = std::min(MatrixNamelistCount(c), kNamelistSlots);
  for (int k = 1; k <= count; ++k)
    if (NamelistTable.name[At(k)] == name) return k;
  return 0;
}

void ResetMatrixCommandRecords() {
  LoopCriterionValues = LoopCriterionValuesRecord{};
}

}  // namespace tbk
