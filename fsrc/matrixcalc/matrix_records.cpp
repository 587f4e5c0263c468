// The MATRIX statement context and buffers (see matrix_records.h).
#include "fsrc/matrixcalc/matrix_records.h"

#include <algorithm>

#include "fsrc/core/records/loop_criteria.h"
#include "fsrc/core/workspace.h"

namespace tbk {

MatrixStatementContextRecord MatrixStatementContext;
MatrixTermBuffersRecord MatrixTermBuffers;

int MatrixNamelistCount() {
  return MatrixStatementContext.CommandRunning == 1 ? MatrixStatementContext.KeptNamelistCount
                                                    : NamelistTable.count;
}

int FindMatrixNamelist(const EngineName& name) {
  if (name.blank()) return 0;
  const int count = std::min(MatrixNamelistCount(), kNamelistSlots);
  for (int k = 1; k <= count; ++k)
    if (NamelistTable.name[At(k)] == name) return k;
  return 0;
}

void ResetMatrixCommandRecords() {
  LoopCriterionValues = LoopCriterionValuesRecord{};
  MatrixStatementContext = MatrixStatementContextRecord{};
}

}  // namespace tbk
