// The quantile step of DSTAT and QUAN: the minimum, seventeen percentiles and the maximum of
// each described variable (or matrix column), the percentile table in columns of five, and
// the result matrix LASTQNTL (19 rows, one column per variable).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace tbk {

inline constexpr int kQuantileSlots = 19;

// One column: its valid values (single precision, sorted ascending) and its 19 results
// (Min, .01, .025, .05, .10, .20, .25, .30, .40, median, .60, .70, .75, .80, .90, .95, .975,
// .99, Max).
struct QuantileColumn {
  std::vector<float> values;
  std::array<double, kQuantileSlots> result{};
  int count() const { return static_cast<int>(values.size()); }
};

// The 19 results of values sorted ascending. Deciles and quartiles use j = int(f m) (at least
// 1): x(j+1) for odd m, (x(j) + x(j+1))/2 for even m; the tails always (x(j) + x(j+1))/2;
// m = 1 gives x(1) everywhere, m = 2 the midpoint between the extremes. A column without
// values holds the missing-value code in every slot.
std::array<double, kQuantileSlots> QuantilesOfSorted(std::span<const float> sorted);

// Gathers the valid values of variables vars[first..last] (0-based, inclusive) over the
// current sample (the missing-value code and values within 0.01 of -888 are skipped), sorts
// each column and computes its results.
std::vector<QuantileColumn> ComputeQuantiles(const std::vector<int>& vars, int first, int last);

// The same for the columns of a row-major matrix of rows x columns.
std::vector<QuantileColumn> ComputeMatrixQuantiles(std::span<const double> matrix, int rows,
                                                   int columns);

// Prints one percentile table of up to five columns (labels right-justified in 13
// characters); intervals adds the .025 and .975 confidence-interval lines.
void PrintPercentileTable(std::span<const QuantileColumn> columns,
                          std::span<const std::string> labels, bool intervals);

// Stores LASTQNTL (19 rows by the columns given) and announces it. Returns false on a
// storage error (already reported).
bool StoreQuantileResults(std::span<const QuantileColumn> columns);

}  // namespace tbk
