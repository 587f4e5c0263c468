// The quantile step (see quantiles.h).
#include "fsrc/descriptive/quantiles.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/dstat_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr const char* kRowLabels[kQuantileSlots] = {
    "Min.", "01th", "*025", "05th", "10th", "20th", "25th", "30th", "40th", "Med.",
    "60th", "70th", "75th", "80th", "90th", "95th", "*975", "99th", "Max."};

bool IsSkipped(double x) {
  return IsMissingValue(x) || (x > -888.01 && x < -887.99);
}

void Finish(QuantileColumn& c) {
  std::sort(c.values.begin(), c.values.end());
  c.result = QuantilesOfSorted(c.values);
}

}  // namespace

std::array<double, kQuantileSlots> QuantilesOfSorted(std::span<const float> sorted) {
  std::array<double, kQuantileSlots> q{};
  const int m = static_cast<int>(sorted.size());
  if (m == 0) {
    q.fill(MissingValueCode);
    return q;
  }
  auto x = [&](int j) { return static_cast<double>(sorted[static_cast<std::size_t>(j - 1)]); };
  q[0] = x(1);
  if (m == 1) {
    q.fill(x(1));
    return q;
  }
  q[18] = x(m);
  if (m == 2) {
    for (int s = 1; s <= 17; ++s) q[static_cast<std::size_t>(s)] = (x(1) + x(2)) / 2.0;
    return q;
  }
  auto j_of = [&](double f) { return std::max(1, static_cast<int>(f * m)); };
  const struct {
    int slot;
    double fraction;
  } central[] = {{4, 0.1},  {5, 0.2},  {7, 0.3},  {8, 0.4},  {9, 0.5},  {10, 0.6},
                 {11, 0.7}, {13, 0.8}, {14, 0.9}, {6, 0.25}, {12, 0.75}};
  for (const auto& c : central) {
    const int j = j_of(c.fraction);
    q[static_cast<std::size_t>(c.slot)] = m % 2 == 1 ? x(j + 1) : (x(j) + x(j + 1)) / 2.0;
  }
  const struct {
    int slot;
    double fraction;
  } tails[] = {{1, 0.01}, {2, 0.025}, {3, 0.05}, {15, 0.95}, {16, 0.975}, {17, 0.99}};
  for (const auto& t : tails) {
    const int j = j_of(t.fraction);
    q[static_cast<std::size_t>(t.slot)] = (x(j) + x(j + 1)) / 2.0;
  }
  return q;
}

std::vector<QuantileColumn> ComputeQuantiles(const std::vector<int>& vars, int first, int last) {
  std::vector<QuantileColumn> columns(static_cast<std::size_t>(last - first + 1));
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int k = first; k <= last; ++k) {
      const double x = CurrentObservation[At(vars[At(k)])];
      if (!IsSkipped(x)) columns[At(k - first)].values.push_back(static_cast<float>(x));
    }
  });
  for (QuantileColumn& c : columns) Finish(c);
  return columns;
}

std::vector<QuantileColumn> ComputeMatrixQuantiles(std::span<const double> matrix, int rows,
                                                   int columns) {
  std::vector<QuantileColumn> out(static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double x = matrix[static_cast<std::size_t>(r * columns + c)];
      if (!IsSkipped(x)) out[At(c)].values.push_back(static_cast<float>(x));
    }
  for (QuantileColumn& c : out) Finish(c);
  return out;
}

void PrintPercentileTable(std::span<const QuantileColumn> columns,
                          std::span<const std::string> labels, bool intervals) {
  const std::size_t n = columns.size();
  const std::string rule(13 + 13 * n, '-');
  std::string head = "Percentiles    ";
  std::string sizes = "Sample size    ";
  for (std::size_t j = 0; j < n; ++j) {
    std::string label;
    for (char ch : labels[j])
      if (ch != ' ') label += ch;
    if (label.size() > 13) label.resize(13);
    head += std::string(13 - label.size(), ' ') + label;
    sizes += recio::FormatLine("(I10)", {columns[j].count()}) + "   ";
  }
  WriteOutputLine(rule);
  WriteOutputLine(head);
  WriteOutputLine(sizes);
  WriteOutputLine(rule);
  auto row = [&](const std::string& label, int slot) {
    std::string line = label;
    line.resize(12, ' ');
    for (std::size_t j = 0; j < n; ++j)
      line += " " + FormatNumberByMagnitude(columns[j].result[static_cast<std::size_t>(slot)]);
    WriteOutputLine(line);
  };
  for (int s = 0; s < kQuantileSlots; ++s) row(kRowLabels[s], s);
  WriteOutputLine(rule);
  if (intervals) {
    WriteOutputLine("Confidence Interval");
    row("Lower .025", 2);
    row("Upper .975", 16);
    WriteOutputLine(rule);
  }
  WriteOutputLine("");
}

bool StoreQuantileResults(std::span<const QuantileColumn> columns) {
  const int n = static_cast<int>(columns.size());
  std::vector<double> values(static_cast<std::size_t>(kQuantileSlots * n));
  for (int r = 0; r < kQuantileSlots; ++r)
    for (int c = 0; c < n; ++c)
      values[static_cast<std::size_t>(r * n + c)] =
          columns[static_cast<std::size_t>(c)].result[static_cast<std::size_t>(r)];
  int err = 0;
  StoreNamedMatrix(values, EngineName("LASTQNTL"), kQuantileSlots, n, err);
  if (err != 0) return false;
  WriteOutputLine("Quantile results are matrix LASTQNTL in current project.");
  return true;
}

}  // namespace tbk
