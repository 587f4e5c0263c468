// The panel layout, the period table and the group loads (see panel_groups.h).
#include "fsrc/linear/panel_groups.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {

namespace {

// What the last panel run leaves behind for the tests (see LastPanelLayout).
PanelLayoutRecord LastLayout;
PanelPooledResultsRecord LastPooledResults;

constexpr int kFirstConstructedTerm = 920;  // product, lag and prepared terms

// The value of variable v at the loaded row (ONE is 1; constructed terms from the loaded
// observation).
double RowValue(int v, int row) {
  if (v == 1) return 1.0;
  // Constructed terms ignore the row argument and come from the current observation, so
  // LoadPanelRowObservation must have run for that row first.
  if (v >= kFirstConstructedTerm) return CurrentObservation[static_cast<std::size_t>(v)];
  // Variable 1 is ONE and has no data column, so variable v sits in column v - 1: variable 5 is
  // read from column 4.
  return FetchDataCell(row, v - 1);
}

// Walks the rows of group g through the row index and forms its weighted means.
void ReadGroupRows(const PanelLayoutRecord& P, int g, double& ymean, double* means, double& wsum,
                   const int* varlist, int K, int lhs, int& count) {
  // Leaving here keeps the zero means, weight sum and count that LoadPanelGroupRows set before the
  // call.
  if (P.row_index_column <= 0 || P.group_end_column <= 0 || g > P.group_count) return;
  // The end column holds the last row-index position of each group, so a group starts one past its
  // predecessor's end. With ends 3 and 5, group 2 covers positions 4 to 5 and count starts at 2.
  const int first = g > 1 ? static_cast<int>(FetchDataCell(g - 1, P.group_end_column)) + 1 : 1;
  const int last = static_cast<int>(FetchDataCell(g, P.group_end_column));
  count = last - first + 1;
  if (count <= 0) {
    count = 0;
    return;
  }
  // The sign of the weight variable is dropped, and 0 and 1 both come out as 1, which means
  // unweighted.
  const int wv = std::max(std::abs(ModelVariableList.weight_variable), 1);
  // The caller's observation is left as it was found.
  std::vector<double> saved(CurrentObservation.base() + 1,
                            CurrentObservation.base() + kObservationSlots + 1);
  for (int k = first; k <= last; ++k) {
    const int row = static_cast<int>(FetchDataCell(k, P.row_index_column));
    LoadPanelRowObservation(row);
    double w = 1.0;
    bool usable = true;
    if (wv > 1) {
      w = RowValue(wv, row);
      // The missing test comes before the scaling, which could turn a missing code into an
      // ordinary number.
      usable = !IsMissingValue(w);
      w *= P.weight_scale;
    }
    const double y = RowValue(lhs, row);
    usable = usable && !IsMissingValue(y);
    // A row with a missing period is dropped too, although the period does not enter the means.
    if (usable && P.period_variable > 0) usable = !IsMissingValue(RowValue(P.period_variable, row));
    for (int j = 1; j <= K && usable; ++j) usable = !IsMissingValue(RowValue(varlist[j], row));
    if (!usable) {
      // count began as the full group length, so each dropped row is taken off it and the rows
      // used remain.
      --count;
      continue;
    }
    ymean += w * y;
    for (int j = 1; j <= K; ++j) means[j] += w * RowValue(varlist[j], row);
    wsum += w;
  }
  std::copy(saved.begin(), saved.end(), CurrentObservation.base() + 1);
  // With no usable row the sums are still zero, and returning here avoids dividing by a zero
  // weight sum.
  if (count == 0) return;
  ymean /= wsum;
  for (int j = 1; j <= K; ++j) means[j] /= wsum;
}

}  // namespace

// The reference is to the kept record itself, so a later KeepLastPanelLayout or
// ResetPanelGroupRecords changes what its holder sees.
const PanelLayoutRecord& LastPanelLayout() {
  return LastLayout;
}

void KeepLastPanelLayout(const PanelLayoutRecord& layout) {
  LastLayout = layout;
}

const PanelPooledResultsRecord& LastPanelPooledResults() {
  return LastPooledResults;
}

void KeepPanelPooledResults(PanelPooledResultsRecord results) {
  LastPooledResults = std::move(results);
}

// Overwrites the shared current observation, so the group loaders here save it before their loops
// and put it back after. Data column j goes to slot j + 1 because slot 1 holds ONE.
void LoadPanelRowObservation(int row) {
  double* X = CurrentObservation.base();
  X[1] = 1.0;
  const double* cells = DataRowCells(row);
  const int nvar = DataAreaShape.VariableCount;
  for (int j = 1; j <= nvar; ++j) X[j + 1] = cells != nullptr ? cells[j] : FetchDataCell(row, j);
  // The data slots must be filled first, so that the terms are built from this row and not the
  // previous one.
  BuildInteractionTerms();
}

void LoadPanelGroupRows(const PanelLayoutRecord& layout, int g, double& ymean, double* means,
                        double& wsum, double& ymean2, const int* varlist, int K, int lhs,
                        int& count) {
  ymean = 0.0;
  wsum = 0.0;
  count = 0;
  for (int k = 1; k <= K; ++k) means[k] = 0.0;
  if (g >= 1) ReadGroupRows(layout, g, ymean, means, wsum, varlist, K, lhs, count);
  // Both mean outputs receive the same weighted mean.
  ymean2 = ymean;
}

// Packs the complete rows of all groups into one row-major array, nv values per row. Group g's
// rows run from first[g - 1] up to, but not including, first[g], while sample_rows also counts
// incomplete rows. If group 1 has 3 rows, one incomplete, and group 2 has 2 complete rows, first
// is 0, 2, 4 and sample_rows is 3, 2.
void LoadPanelGroupValues(const PanelLayoutRecord& P, const std::vector<int>& vars,
                          PanelGroupValues& out) {
  const int N = P.group_count;
  const int nv = out.nv = static_cast<int>(vars.size());
  out.values.clear();
  out.first.assign(static_cast<std::size_t>(N) + 1, 0);
  out.sample_rows.assign(static_cast<std::size_t>(N), 0);
  std::vector<double> saved(CurrentObservation.base() + 1,
                            CurrentObservation.base() + kObservationSlots + 1);
  std::vector<double> row_values(static_cast<std::size_t>(nv));
  int rows = 0, end = 0;
  for (int g = 1; g <= N; ++g) {
    out.first[static_cast<std::size_t>(g) - 1] = rows;
    // end still holds the previous group's last position, so groups must be visited in order.
    const int begin = end + 1;
    end = static_cast<int>(FetchDataCell(g, P.group_end_column));
    out.sample_rows[static_cast<std::size_t>(g) - 1] = end - begin + 1;
    for (int k = begin; k <= end; ++k) {
      LoadPanelRowObservation(static_cast<int>(FetchDataCell(k, P.row_index_column)));
      bool complete = true;
      for (int j = 0; j < nv && complete; ++j) {
        const int v = vars[static_cast<std::size_t>(j)];
        const double x = v == 1 ? 1.0 : CurrentObservation[static_cast<std::size_t>(v)];
        complete = !IsMissingValue(x);
        row_values[static_cast<std::size_t>(j)] = x;
      }
      // The value loop stops at the first missing value, leaving row_values partly stale, so the
      // row must be skipped whole.
      if (!complete) continue;
      out.values.insert(out.values.end(), row_values.begin(), row_values.end());
      ++rows;
    }
  }
  // The closing entry gives the last group an upper bound like the others.
  out.first[static_cast<std::size_t>(N)] = rows;
  std::copy(saved.begin(), saved.end(), CurrentObservation.base() + 1);
}

void ResetPanelGroupRecords() {
  LastLayout = PanelLayoutRecord{};
  LastPooledResults = PanelPooledResultsRecord{};
}

}  // namespace tbk
