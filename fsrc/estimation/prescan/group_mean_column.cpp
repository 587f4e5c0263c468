// Group means for GMN terms (see group_mean_column.h).
#include "fsrc/estimation/prescan/group_mean_column.h"

#include <cmath>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"

namespace tbk {

// Collects the rows of one group while walking the sample, then writes their mean back to all of
// them at once. Rows with a missing v still use up the group's count: size 3 with values 2,
// missing, 4 stores 3 in all three rows.
void FillGroupMeanColumn(int v, int i, int size_variable) {
  const int column = DataAreaShape.VariableCount + 4 + i;
  std::vector<int> rows;
  double sum = 0.0;
  int count = 0;
  int remaining = 0;  // observations still to come in the current group
  auto flush = [&] {
    const double mean = count > 0 ? sum / count : MissingValueCode;
    for (int row : rows) StoreDataCell(row, column, mean);
    rows.clear();
    sum = 0.0;
    count = 0;
  };
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    if (remaining == 0) {
      flush();
      const double size = X[size_variable];
      remaining = IsMissingValue(size) ? 0 : static_cast<int>(std::trunc(size));
      if (remaining <= 0) {
        remaining = 0;
        return;
      }
    }
    --remaining;
    rows.push_back(DataAreaShape.CurrentRow);
    const double x = X[v];
    if (!IsMissingValue(x)) {
      sum += x;
      ++count;
    }
  });
  // The walk flushes a group only when the next one starts, so the last needs this call.
  flush();
}

}  // namespace tbk
