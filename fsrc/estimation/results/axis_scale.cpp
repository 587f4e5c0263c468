// Axis scaling (see axis_scale.h). Everything is single precision, as the axes have always
// been computed; the step table is tried in its own order, which decides ties.
#include "fsrc/estimation/results/axis_scale.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

struct AxisStep {
  float step;
  int decimals;
};
// The candidate steps in the order they are tried (not monotone: the order decides ties).
constexpr AxisStep kAxisStepTable[20] = {
    {0.001F, 3}, {0.005F, 3}, {0.025F, 3}, {0.075F, 3}, {0.05F, 2},   {0.01F, 2},   {0.25F, 2},
    {0.1F, 1},   {0.5F, 1},   {0.2F, 1},   {1.0F, 0},   {2.0F, 0},    {5.0F, 0},    {10.0F, 0},
    {25.0F, 0},  {50.0F, 0},  {100.0F, 0}, {500.0F, 0}, {1000.0F, 0}, {5000.0F, 0},
};

struct Axis {
  float low = 0.0F;
  float high = 0.0F;
  float step = 0.0F;
  int intervals = 0;
  int decimals = 0;
};

float Pow10(int k) {
  return static_cast<float>(std::pow(10.0, k));
}

// The decimals a step of fixed limits needs.
int DecimalsOfStep(float step) {
  if (step < 0.01F) return 3;
  if (step <= 0.09F) return 2;
  if (step <= 0.9F) return 1;
  if (step <= 9.9F) return std::fabs(std::trunc(step + 0.5F) - step) <= 0.01F ? 0 : 1;
  return 0;
}

// The default axis: the data range in 5 intervals with three decimals.
Axis DefaultAxis(float min, float max) {
  Axis a;
  a.intervals = 5;
  a.low = min;
  a.step = (max - min) * 0.2F;
  a.decimals = 3;
  a.high = min + 5.0F * a.step;
  return a;
}

// Fixed limits (mode above 0): low and high are the caller's.
Axis FixedAxis(float min, float max, float low, float high) {
  Axis a;
  a.low = low;
  a.high = high;
  const bool whole_ends =
      std::fabs(min - std::trunc(low)) < 0.01F && std::fabs(max - std::trunc(high)) < 0.01F;
  if (whole_ends) {
    for (int pass = 0; pass < 2; ++pass) {
      const float t = pass == 0 ? 0.0F : 0.5F;
      for (int k = 9; k >= 3; --k) {
        const float step = (max - min) / static_cast<float>(k);
        if (std::fabs(std::trunc(step) - step) < t + 0.01F) {
          a.intervals = k;
          a.step = step;
          a.decimals = pass;
          return a;
        }
      }
    }
  }
  a.intervals = 5;
  a.step = (high - low) * 0.2F;
  a.decimals = DecimalsOfStep(a.step);
  return a;
}

// The anchor truncated toward zero to a multiple of the step (counted in units of 10^-d).
float AnchoredStart(float anchor, const AxisStep& row) {
  const double scale = std::pow(10.0, row.decimals);
  const auto units = static_cast<std::int64_t>(std::llround(static_cast<double>(row.step) * scale));
  const double scaled = std::trunc(static_cast<double>(anchor) * scale);
  if (std::fabs(scaled) > 9.0e15) return anchor;  // far beyond any step that could be chosen
  const auto whole = static_cast<std::int64_t>(scaled);
  return static_cast<float>(static_cast<double>((whole / units) * units) / scale);
}

// The candidate search over the step table; false when no row gives an axis.
bool SearchAxis(float min, float max, int mode, float caller_low, Axis& best_axis) {
  float best = 1.0e20F;
  bool kept = false;
  const int runs = min < 0.0F ? 1 : 2;
  for (int run = 1; run <= runs; ++run) {
    const float anchor = run == 1 ? min : 0.0F;
    for (const AxisStep& row : kAxisStepTable) {
      const float s = row.step;
      float start = caller_low;
      if (mode >= 0) {
        start = AnchoredStart(anchor, row);
        if (start > min) start -= s;
      }
      if (start + 2.0F * s > max) continue;
      for (int k = 3; k <= 9; ++k) {
        const float end = start + static_cast<float>(k) * s;
        if (end < max) continue;
        const float waste = (std::fabs(start - min) + std::fabs(end - max)) / (max - min);
        if (waste < best) {
          best = waste;
          best_axis.intervals = k;
          best_axis.low = start;
          best_axis.step = s;
          best_axis.decimals = row.decimals;
          kept = true;
        }
      }
    }
  }
  if (kept)
    best_axis.high = best_axis.low + static_cast<float>(best_axis.intervals) * best_axis.step;
  return kept;
}

// The labels and the scale text of an axis.
void WriteLabels(const Axis& a, std::vector<std::string>& labels, std::string& scale_text) {
  const float big = std::fmax(std::fabs(a.low), std::fabs(a.high));
  int e = 0;
  if (big >= 1000.0F || big < 0.001F) e = static_cast<int>(std::trunc(std::log10(big)));
  std::string format;
  bool small = false;
  if (a.decimals >= 1 && a.decimals <= 3) {
    format = recio::FormatLine("(2X,'(F8.',I1,')')", {a.decimals + 1});
    format = format.substr(2);
  } else if (a.decimals == 5) {
    format = "(F8.6)";
  } else if (a.low >= 0.0F && a.high <= 0.1F) {
    format = "(f8.6)";
    small = true;
  }
  labels.clear();
  float v = a.low;
  const float divisor = Pow10(e);
  for (int i = 0; i <= a.intervals; ++i) {
    if (a.decimals == 0 && !small) {
      const float whole = std::trunc(v >= 0.0F ? v + 0.5F : v - 0.5F);
      labels.push_back(recio::FormatLine("(I8)", {static_cast<long long>(whole)}));
    } else if (small) {
      labels.push_back(recio::FormatLine(format, {static_cast<double>(v)}));
    } else {
      labels.push_back(recio::FormatLine(format, {static_cast<double>(v / divisor)}));
    }
    v += a.step;
  }
  scale_text = std::string(8, ' ');
  if (a.decimals > 0 && e != 0)
    scale_text = recio::FormatLine(e > 0 ? "('(x10^',I2.2,')')" : "('(x10^',I2,')')", {e});
}

}  // namespace

void ComputeAxisScale(std::span<const float> values, int& widened, float& low, float& high,
                      int& intervals, int& minor, std::vector<std::string>& labels,
                      std::string& scale_text) {
  const auto missing = static_cast<float>(MissingValueCode);
  float min = 1.0e30F;
  float max = -1.0e30F;
  for (const float v : values) {
    if (!(std::fabs(v - missing) > 0.00001F)) continue;
    if (v > max) max = v;
    if (v < min) min = v;
  }
  const int mode = intervals;
  minor = 4;
  Axis a;
  const float r = max - min;
  widened = 0;
  if (max < min || (r <= 1.0e-15F && min == 0.0F)) {
    // No valid value: 0 to 1; a constant series of 0: -1 to 1; both in 4 intervals.
    widened = max < min ? 0 : 1;
    a.low = max < min ? 0.0F : -1.0F;
    a.high = 1.0F;
    a.intervals = 4;
    a.step = (a.high - a.low) * 0.25F;
    a.decimals = DecimalsOfStep(a.step);
  } else {
    if (r <= 1.0e-15F) {
      widened = 1;
      const float c = min;
      min = c - 0.25F * std::fabs(c);
      max = c + 0.25F * std::fabs(c);
    }
    bool done = false;
    bool fixed = false;
    if (r <= 0.001F) {
      a = DefaultAxis(min, max);
      done = true;
    } else if (mode > 0) {
      // The caller's limits held by the rounded axis of the step table, which keeps them when
      // they fall on a step (0 to 1, -2 to 2) and otherwise encloses them with whole steps;
      // the caller's own division of them only when no step holds them.
      const float lo = std::fmin(low, high), hi = std::fmax(low, high);
      if (!(hi - lo > 0.001F) || !SearchAxis(lo, hi, 0, lo, a)) a = FixedAxis(min, max, low, high);
      done = true;
      fixed = true;
    } else if (std::fabs(max - min) <= 0.004F) {
      a = DefaultAxis(min, max);
      done = true;
    } else if (std::fabs(min) <= 0.001F && max > 0.009F) {
      const float lg = std::log10(max);
      const int k = static_cast<int>(std::trunc(lg));
      if (std::fabs(static_cast<float>(k) - lg) < 0.001F) {
        a.intervals = 5;
        a.low = 0.0F;
        a.step = 2.0F * Pow10(k - 1);
        a.high = a.low + 5.0F * a.step;
        a.decimals = k > 0 ? 0 : 1 - k;
        done = true;
      }
    }
    if (!done && !SearchAxis(min, max, mode, low, a)) a = DefaultAxis(min, max);
    if (!fixed && a.decimals == 0 && min > 0.0F && max < 1.0F) {
      a.low = min;
      a.high = max;
      a.intervals = 5;
      a.step = (max - min) * 0.2F;
      a.decimals = 5;
    }
  }
  low = a.low;
  high = a.high;
  intervals = a.intervals;
  WriteLabels(a, labels, scale_text);
}

}  // namespace tbk
