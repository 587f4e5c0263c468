// The exponential-mean panel from the current sample (see exp_mean_panel_loader.h).
#include "fsrc/estimation/prescan/exp_mean_panel_loader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/index.h"

namespace tbk {

// Builds the panel in two passes: first the needed values of each sample row are copied into one
// flat table, then that table is cut into consecutive groups of T rows and the usable observations
// are appended to the panel's columns. Listwise-deleted rows are merged back in by row number,
// because group sizes still count them. A false return in mid-pass leaves the panel partly filled,
// so its contents must not be used then.
bool LoadExpMeanPanel(ExpMeanPanel& p, const ExpMeanPanelSpec& spec) {
  const int K = static_cast<int>(spec.x.size()), C = static_cast<int>(spec.z.size());
  p.K = K;
  p.C = C;
  p.y.clear();
  p.offset.clear();
  p.trials.clear();
  p.x.clear();
  p.row.clear();
  p.first.clear();
  p.w.clear();
  p.largest = 0;
  p.log_factorial.clear();
  p.log_choose.clear();
  p.group_log_factorial.clear();
  // The values the groups need, per sample row: y, x, z, trials, exposure, weight, size.
  std::vector<int> slots{spec.y};
  for (int v : spec.x) slots.push_back(v);
  for (int v : spec.z) slots.push_back(v);
  const int trials_at = static_cast<int>(slots.size());
  // An absent variable is replaced by variable 1, the constant, so the layout stays fixed. With
  // K=2 and C=1, y is at 0, x at 1 and 2, z at 3, trials at 4, exposure at 5, weight at 6 and size
  // at 7, giving width 8.
  slots.push_back(spec.trials_variable > 1 ? spec.trials_variable : 1);
  const int exposure_at = static_cast<int>(slots.size());
  slots.push_back(spec.exposure > 1 ? spec.exposure : 1);
  const int weight_at = static_cast<int>(slots.size());
  slots.push_back(spec.weight > 1 ? spec.weight : 1);
  const int size_at = static_cast<int>(slots.size());
  // A negative period_word names the size variable (-7 means variable 7), while a positive one is
  // itself the fixed group size.
  slots.push_back(spec.period_word < 0 ? -spec.period_word : 1);
  const int width = static_cast<int>(slots.size());
  std::vector<std::pair<int, int>> rows;  // (row, index of its values; -1 deleted)
  Vec values;
  // Room for every sample row at once (no copies as the columns grow).
  const std::size_t count = Z(std::max(DataAreaShape.SampleCount, 0));
  rows.reserve(count + spec.listwise_deleted_rows.size());
  values.reserve(count * Z(width));
  for (Vec* column : {&p.y, &p.offset, &p.trials}) column->reserve(count);
  p.x.reserve(count * Z(K + C));
  p.row.reserve(count);
  bool plain = PlainColumns(slots);
  for (int v : slots) plain = plain && v >= 1 && v <= kObservationSlots;
  if (plain) {
    // The values of every sample row copied in blocks on the worker pool, in the walk's order.
    const std::vector<int> sample = SampleRows(DataAreaShape.SampleCount);
    values.resize(sample.size() * Z(width));
    FillFromRowsInBlocks(sample, slots, [&](int i, const double* X) {
      std::copy(X, X + width, values.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(width)));
    });
    for (std::size_t i = 0; i < sample.size(); ++i)
      rows.emplace_back(sample[i], static_cast<int>(i));
  } else {
    WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
      // The index is taken before the row's values are pushed, so it points at the block about to
      // be written.
      rows.emplace_back(row, static_cast<int>(values.size()) / width);
      for (int v : slots) values.push_back(X[v]);
    });
  }
  for (int r : spec.listwise_deleted_rows) rows.emplace_back(r, -1);
  // (The walk gives the sample's rows in order: only deleted rows put them out of it.)
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  // Deleted rows have no block in values, so their cells are read from the data area, where
  // variable v sits in column v - 1. A group's size or weight can therefore come from a deleted
  // row.
  auto value = [&](std::size_t at, int slot) {
    const int i = rows[at].second;
    if (i >= 0) return values[Z(i * width + slot)];
    const int v = slots[Z(slot)];
    return v == 1 ? 1.0 : FetchDataCell(rows[at].first, v - 1);
  };
  const std::size_t total = rows.size();
  std::size_t at = 0;
  while (at < total) {
    int T = spec.period_word;
    if (T <= 0) {
      const double v = value(at, size_at);
      if (IsMissingValue(v)) return false;
      // With round_size, 2.7 becomes 3 but 2.5 becomes 2, since 0.4 is added before truncation.
      T = static_cast<int>(spec.round_size ? std::trunc(v + 0.4) : std::trunc(v));
    }
    // Since at is below total here, the unsigned subtraction cannot wrap.
    if (T < 1 || static_cast<std::size_t>(T) > total - at) return false;
    const std::size_t weight_row = spec.weight_from_last_row ? at + Z(T) - 1 : at;
    double w = spec.weight > 1 ? value(weight_row, weight_at) : 1.0;
    // A missing weight keeps the group but gives it weight 0.
    if (IsMissingValue(w)) w = 0.0;
    p.first.push_back(static_cast<int>(p.y.size()));
    p.w.push_back(w);
    for (std::size_t r = at; r < at + Z(T); ++r) {
      const int i = rows[r].second;
      if (i < 0) continue;
      const double* X = values.data() + Z(i * width);
      bool missing = false;
      for (int j = 0; j < 1 + K + C; ++j) missing = missing || IsMissingValue(X[j]);
      const double N = spec.trials_variable > 1 ? X[trials_at] : spec.fixed_trials;
      const double e = X[exposure_at];
      // The negated comparison also turns away a NaN exposure, and it keeps log(e) below to
      // positive arguments.
      if (missing || IsMissingValue(N) || (spec.exposure > 1 && !(e > 0.0))) continue;
      p.y.push_back(X[0]);
      p.offset.push_back(spec.exposure > 1 ? std::log(e) : 0.0);
      p.trials.push_back(std::trunc(N));
      for (int j = 1; j <= K + C; ++j) p.x.push_back(X[j]);
      p.row.push_back(rows[r].first);
    }
    p.largest = std::max(p.largest, static_cast<int>(p.y.size()) - p.first.back());
    at += Z(T);
  }
  // The closing entry lets group g run from first[g] to first[g + 1] - 1; a group whose rows were
  // all skipped has two equal entries.
  p.first.push_back(static_cast<int>(p.y.size()));
  // A scale of 0 asks for weights that sum to the number of groups: 1, 2, 3 become 0.5, 1, 1.5. A
  // sum that is not positive leaves them as they are.
  if (spec.weight > 1 && spec.weight_scale == 0.0) {
    double sum = 0.0;
    for (double w : p.w) sum += w;
    if (sum > 0.0)
      for (double& w : p.w) w *= static_cast<double>(p.w.size()) / sum;
  } else {
    for (double& w : p.w) w *= spec.weight > 1 ? spec.weight_scale : 1.0;
  }
  return p.groups() >= 1;
}

}  // namespace tbk
