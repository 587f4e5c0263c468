// Per-group values kept as a data variable (see group_values_variable.h).
#include "fsrc/estimation/results/group_values_variable.h"

#include <cmath>
#include <cstddef>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

// Spreads one value per group over the rows of a data variable, creating the variable when the
// name is new. Room is checked before a matrix of that name is deleted, so a refusal changes
// nothing. The sample walk then counts down each group's rows and takes the next value at zero.
constexpr int kNoRoomForVariable = 52;

}  // namespace

bool StoreGroupValuesAsVariable(std::span<const double> values, const EngineName& name,
                                int panel_word) {
  int v = FindVariable(name);
  if (v == 1) return false;
  DataAreaShapeRecord& s = DataAreaShape;
  if (v < 2 && s.VariableCount + 1 > s.ColumnsPerRow) {
    int err = 0;
    ReportError(kNoRoomForVariable, err);
    return false;
  }
  while (DeleteNamedMatrix(name) == 0) {
  }
  if (v < 2) {
    // Variable numbers run one ahead of data columns: a count of 4 becomes 5, v is 6 and its cells
    // are in column 5.
    v = ++s.VariableCount + 1;
    SetVariableName(v, name);
    const int rows = s.DataRowMark > 1 ? s.DataRowMark - 1 : 0;
    for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, v - 1);
  }
  const int size_variable = panel_word < 0 ? -panel_word : 0;
  std::size_t i = 0;
  int left = 0;  // rows of the current group still to fill
  WalkSample(s.SampleCount, [&](int) {
    if (left == 0) {
      if (i >= values.size()) return false;
      left = panel_word > 1 ? panel_word : 1;
      if (size_variable > 1) {
        const double size = CurrentObservation[At(size_variable)];
        // A size of 3.7 gives 3 rows; missing or below 1 gives one row.
        left = IsMissingValue(size) ? 1 : static_cast<int>(std::trunc(size));
        if (left < 1) left = 1;
      }
      ++i;
    }
    StoreDataCell(s.CurrentRow, v - 1, values[i - 1]);
    --left;
    return true;
  });
  return true;
}

}  // namespace tbk
