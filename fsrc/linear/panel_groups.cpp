// The panel layout, the period table and the group loads (see panel_groups.h).
#include "fsrc/linear/panel_groups.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tbk {

PanelLayoutRecord PanelLayout;
PanelRowIndexColumnsRecord PanelRowIndexColumns;
PanelIdTableRecord PanelIdTable;
PanelGroupCachesRecord PanelGroupCaches;
PanelPooledResultsRecord PanelPooledResults;

int FindIdInTable(double x) {
  const double key = std::trunc(x);
  for (int i = 1; i <= PanelIdTable.count; ++i)
    if (std::trunc(PanelIdTable.value[static_cast<std::size_t>(i)]) == key) return i;
  return 0;
}

void LoadPanelGroupRows(int g, double& ymean, double* means, double& wsum, double& ymean2,
                        const int* /*varlist*/, int K, int /*lhs*/, int& count) {
  const PanelGroupCachesRecord& c = PanelGroupCaches;
  ymean = 0.0;
  wsum = 0.0;
  count = 0;
  for (int k = 1; k <= K; ++k) means[k] = 0.0;
  const bool period = g < 0;
  const int i = period ? -g : g;
  const int groups = period ? c.periods : static_cast<int>(c.count.size());
  if (c.filled == 0 || i < 1 || i > groups) {
    ymean2 = ymean;
    return;
  }
  const auto at = static_cast<std::size_t>(i - 1);
  const std::vector<double>& ym = period ? c.period_ymean : c.ymean;
  const std::vector<double>& ws = period ? c.period_wsum : c.wsum;
  const std::vector<double>& mx = period ? c.period_means : c.means;
  const std::vector<int>& n = period ? c.period_count : c.count;
  ymean = ym[at];
  wsum = ws[at];
  count = n[at];
  const int stored = std::min(K, c.K);
  for (int k = 1; k <= stored; ++k) means[k] = mx[at * static_cast<std::size_t>(c.K) + k - 1];
  ymean2 = ymean;
}

void ResetPanelGroupRecords() {
  PanelLayout = PanelLayoutRecord{};
  PanelRowIndexColumns = PanelRowIndexColumnsRecord{};
  PanelIdTable = PanelIdTableRecord{};
  PanelGroupCaches = PanelGroupCachesRecord{};
  PanelPooledResults = PanelPooledResultsRecord{};
}

}  // namespace tbk
