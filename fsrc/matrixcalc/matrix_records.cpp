// The MATRIX namelist lookups and the workspace reset (see matrix_records.h).
#include "fsrc/matrixcalc/matrix_records.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fsrc/core/records/loop_criteria.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

// The term tables finished statements gave back, the last given back at the end. Only their
// memory outlives a statement: while a statement runs, its tables are its own.
std::vector<DynamicTable<double>> SpareTermTables;

DynamicTable<double> TakeTermTable() {
  if (SpareTermTables.empty()) return DynamicTable<double>(kDefaultMatrixResultLimit);
  DynamicTable<double> table = std::move(SpareTermTables.back());
  SpareTermTables.pop_back();
  return table;
}

}  // namespace

// Taken in the reverse of the order they are given back, so that a statement that follows
// another gets each of its tables back in the same role.
MatrixTermBuffersRecord::MatrixTermBuffersRecord()
    : result(TakeTermTable()),
      work{TakeTermTable(), TakeTermTable(), TakeTermTable(), TakeTermTable()} {}

MatrixTermBuffersRecord::~MatrixTermBuffersRecord() {
  for (int k = 3; k >= 0; --k) SpareTermTables.push_back(std::move(work[k]));
  SpareTermTables.push_back(std::move(result));
}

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
