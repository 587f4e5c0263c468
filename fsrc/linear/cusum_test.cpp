// The CUSUM and CUSUM-of-squares tests of REGRESS;CUS (see regression_plots.h).
//
// The recursive residuals come from the moment matrix of the observations used so far: its
// inverse A is formed once for the first sample of full rank and then updated observation
// by observation, w_t = (y_t - x_t'b) / sqrt(1 + x_t'A x_t), as Brown, Durbin and Evans
// define them.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/time_axis.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kCollinearError = 131;
constexpr int kTooFewRecursiveResiduals = 1121;
constexpr int kRecursiveResidualsConstant = 1122;
constexpr int kLinesBeforeNewHeading = 54;
// A pivot below this fraction of its column's diagonal leaves the start sample singular.
constexpr double kRelativePivotFloor = 1e-11;

// The observations used: y and the regressors by observation, and each one's row.
struct CusumData {
  int K = 0;
  std::vector<double> y;
  std::vector<double> x;  // n x K by observations
  std::vector<int> row;
  int n() const { return static_cast<int>(y.size()); }
  const double* X(int t) const { return x.data() + static_cast<std::size_t>(t) * K; }
};

// The recursive residuals and the period label of each.
struct RecursiveResiduals {
  int start = 0;  // k0, the observations of the start sample
  std::vector<double> w;
};

// Inverts the symmetric K x K matrix M (by rows) in place by Gauss-Jordan with partial
// pivoting; false when a pivot is negligible beside the matrix's scale.
bool InvertMoments(std::vector<double>& M, int K) {
  std::vector<double> inv(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < K; ++i) inv[static_cast<std::size_t>(i) * K + i] = 1.0;
  double scale = 0.0;
  for (int i = 0; i < K; ++i)
    scale = std::max(scale, std::abs(M[static_cast<std::size_t>(i) * K + i]));
  auto at = [K](std::vector<double>& m, int r, int c) -> double& {
    return m[static_cast<std::size_t>(r) * K + c];
  };
  for (int c = 0; c < K; ++c) {
    int p = c;
    for (int r = c + 1; r < K; ++r)
      if (std::abs(at(M, r, c)) > std::abs(at(M, p, c))) p = r;
    if (!(std::abs(at(M, p, c)) > kRelativePivotFloor * scale)) return false;
    for (int j = 0; j < K; ++j) {
      std::swap(at(M, c, j), at(M, p, j));
      std::swap(at(inv, c, j), at(inv, p, j));
    }
    const double d = at(M, c, c);
    for (int j = 0; j < K; ++j) {
      at(M, c, j) /= d;
      at(inv, c, j) /= d;
    }
    for (int r = 0; r < K; ++r) {
      if (r == c) continue;
      const double f = at(M, r, c);
      if (f == 0.0) continue;
      for (int j = 0; j < K; ++j) {
        at(M, r, j) -= f * at(M, c, j);
        at(inv, r, j) -= f * at(inv, c, j);
      }
    }
  }
  M.swap(inv);
  return true;
}

// The recursive residuals of the data; false (error 131 reported) without a start sample of
// full rank.
bool ComputeRecursiveResiduals(const CusumData& d, RecursiveResiduals& out) {
  const int K = d.K, n = d.n();
  const auto KK = static_cast<std::size_t>(K) * K;
  std::vector<double> moments(KK, 0.0), A, xy(static_cast<std::size_t>(K), 0.0);
  auto add = [&](int t) {
    const double* x = d.X(t);
    for (int i = 0; i < K; ++i) {
      xy[static_cast<std::size_t>(i)] += x[i] * d.y[static_cast<std::size_t>(t)];
      for (int j = 0; j < K; ++j) moments[static_cast<std::size_t>(i) * K + j] += x[i] * x[j];
    }
  };
  int k0 = 0;
  for (; k0 < std::min(K, n); ++k0) add(k0);
  for (;;) {
    A = moments;
    if (k0 >= K && InvertMoments(A, K)) break;
    if (k0 >= n) {
      int err = 0;
      ReportError(kCollinearError, err);
      return false;
    }
    add(k0++);
  }
  std::vector<double> b(static_cast<std::size_t>(K)), Ax(static_cast<std::size_t>(K));
  auto solve = [&] {
    for (int i = 0; i < K; ++i) {
      double s = 0.0;
      for (int j = 0; j < K; ++j)
        s += A[static_cast<std::size_t>(i) * K + j] * xy[static_cast<std::size_t>(j)];
      b[static_cast<std::size_t>(i)] = s;
    }
  };
  solve();
  out.start = k0;
  out.w.clear();
  for (int t = k0; t < n; ++t) {
    const double* x = d.X(t);
    double f = 1.0, fitted = 0.0;
    for (int i = 0; i < K; ++i) {
      double s = 0.0;
      for (int j = 0; j < K; ++j) s += A[static_cast<std::size_t>(i) * K + j] * x[j];
      Ax[static_cast<std::size_t>(i)] = s;
      f += x[i] * s;
      fitted += x[i] * b[static_cast<std::size_t>(i)];
    }
    out.w.push_back((d.y[static_cast<std::size_t>(t)] - fitted) / std::sqrt(f));
    for (int i = 0; i < K; ++i) {
      xy[static_cast<std::size_t>(i)] += x[i] * d.y[static_cast<std::size_t>(t)];
      for (int j = 0; j < K; ++j)
        A[static_cast<std::size_t>(i) * K + j] -=
            Ax[static_cast<std::size_t>(i)] * Ax[static_cast<std::size_t>(j)] / f;
    }
    solve();
  }
  return true;
}

// Both statistics with their bounds, r = 1..m (index r - 1).
struct CusumSeries {
  std::vector<float> w, w_high, w_low;
  std::vector<float> s, s_high, s_low;
};

// false (error reported) when the residuals cannot be standardised: fewer than two, all
// equal, or those of a perfect fit (rounding, whose standardised sums would be noise).
bool ComputeCusumSeries(const std::vector<double>& w, bool perfect_fit, CusumSeries& c) {
  const auto m = static_cast<int>(w.size());
  int err = 0;
  if (m < 2) {
    ReportRegisteredError(kTooFewRecursiveResiduals, err);
    return false;
  }
  double sum = 0.0, sum2 = 0.0;
  for (const double v : w) {
    sum += v;
    sum2 += v * v;
  }
  const double mean = sum / m;
  const double variance = (sum2 - mean * mean * m) / (m - 1);
  if (perfect_fit || !(variance > 0.0) || !(sum2 > 0.0)) {
    ReportRegisteredError(kRecursiveResidualsConstant, err);
    return false;
  }
  const double sigma = std::sqrt(variance);
  const double root = std::sqrt(static_cast<double>(m));
  const double c0 = CusumOfSquaresConstant(m);
  double cum = 0.0, cum2 = 0.0;
  for (int r = 1; r <= m; ++r) {
    const double v = w[static_cast<std::size_t>(r - 1)];
    cum += v;
    cum2 += v * v;
    const double bound = 0.948 * root + (r - 1) * 1.896 * root / (m - 1);
    c.w.push_back(static_cast<float>(cum / sigma));
    c.w_high.push_back(static_cast<float>(bound));
    c.w_low.push_back(static_cast<float>(-bound));
    const double line = static_cast<double>(r) / m;
    c.s.push_back(static_cast<float>(cum2 / sum2));
    c.s_high.push_back(static_cast<float>(line + c0));
    c.s_low.push_back(static_cast<float>(line - c0));
  }
  return true;
}

const char* Mark(float v, float low, float high) {
  return v > high || v < low ? "*" : " ";
}

void WriteCusumHeading() {
  WriteResultsHeader(0);
  const char* h = "Period    Cusum   CusumSq";
  WriteOutputLine(recio::FormatLine("(A26,1X,A26,1X,A26)", {h, h, h}));
}

// The table: three periods a line, the heading again after each 54 lines of the file.
void WriteCusumTable(const CusumData& d, int start, const CusumSeries& c) {
  WriteCusumHeading();
  const auto m = c.w.size();
  const DateSchemeRecord& ds = DateScheme;
  // The items refer to the labels: each line's three are kept until it is written.
  std::array<std::string, 3> labels;
  std::vector<recio::FormatItem> items;
  auto flush = [&] {
    if (items.empty()) return;
    if (OutputFileState.open == 1 && OutputFileState.lines_written >= kLinesBeforeNewHeading)
      WriteCusumHeading();
    WriteOutputLine(recio::FormatLine("(3(A7,F9.3,A1,F7.4,A1,1X))", items));
    items.clear();
  };
  for (std::size_t r = 0; r < m; ++r) {
    const int row = d.row[static_cast<std::size_t>(start) + r];
    std::string label8, label16;
    FormatPeriodLabel(ds.frequency, ds.first_year, ds.first_period, row,
                      ObservationLabelTable.Label(row), label8, label16);
    std::string& label = labels[items.size() / 5];
    label = label8.substr(0, 7);
    items.emplace_back(label);
    items.emplace_back(static_cast<double>(c.w[r]));
    items.emplace_back(Mark(c.w[r], c.w_low[r], c.w_high[r]));
    items.emplace_back(static_cast<double>(c.s[r]));
    items.emplace_back(Mark(c.s[r], c.s_low[r], c.s_high[r]));
    if (items.size() == 15) flush();
  }
  flush();
}

// One of the two plots: the statistic and its two lines over the observations after the
// start sample, with the command's texts but a footer of its own.
void SendCusumPlot(const PlotRequestBlockRecord& texts, const TimeAxisLayout& axis, int start,
                   const std::vector<float>& stat, const std::vector<float>& high,
                   const std::vector<float>& low, const char* caption, const char* title) {
  const auto m = stat.size();
  std::vector<float> values;
  values.reserve(4 * m);
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t t = static_cast<std::size_t>(start) + r;
    values.push_back(t < axis.x.size() ? axis.x[t] : static_cast<float>(t + 1));
  }
  values.insert(values.end(), stat.begin(), stat.end());
  values.insert(values.end(), high.begin(), high.end());
  values.insert(values.end(), low.begin(), low.end());
  std::array<float, 4> range = {axis.x_min, axis.x_max, 0.0F, 0.0F};
  int widened = 0, intervals = 0, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
  const std::span<const float> series = std::span<const float>(values).subspan(m);
  ComputeAxisScale(series, widened, range[2], range[3], intervals, minor, labels, scale);
  // The lines at the last period reach beyond the axis: the axis takes them in.
  if (high.back() > range[3] || low.back() < range[2]) {
    range[2] = std::min(range[2], low.back());
    range[3] = std::max(range[3], high.back());
    intervals = 2;
    ComputeAxisScale(series, widened, range[2], range[3], intervals, minor, labels, scale);
  }
  std::vector<int> control = XYPlotControl(axis.intervals, intervals, axis.minor, minor, 3, 2);
  auto word = [&](int position) -> int& { return control[static_cast<std::size_t>(position - 1)]; };
  word(kPairingWord) = 1;
  const std::string x_labels = PlotFields(axis.labels);
  const std::string y_labels = PlotFields(labels);
  const std::string legend = PlotField(caption) + PlotField("Upper") + PlotField("Lower");
  PlotRequestBlockRecord b = texts;
  b.text[kPlotFooter] = PlotField("Observation Number", kPlotTextLength);
  b.present[kPlotFooter] = 1;
  b.footer_copy = b.text[kPlotFooter];
  b.footer_copy_present = 1;
  SendPlotRequest(b, static_cast<int>(m), values, range, control, axis.title, axis.second_title,
                  x_labels, caption, scale, y_labels, 1, PlotField(title, kPlotTextLength), 0,
                  std::string(kPlotTextLength, ' '), legend, b.text[kPlotVerticalAxis], 0);
}

}  // namespace

double CusumOfSquaresConstant(int m) {
  const int v = m / 2 - 1;
  if (v < 10) return 0.31;
  if (v > 100) return 0.11;
  const double L = std::log(static_cast<double>(v));
  return ((0.000616272 * L + 0.00560574) * L - 0.142897) * L + 0.594017;
}

void PlotCusum(const FittedRegression& fit, const PlotRequestBlockRecord& texts) {
  if (OutputSwitches.OutputSuppressed == 1 || IsImputationRunActive()) return;
  // The first 800 observations of the sample; the count and the model code come back on
  // every way out.
  const RestoreOnExit count(DataAreaShape.SampleCount,
                            std::min(DataAreaShape.SampleCount, kMaxCusumObservations));
  const RestoreOnExit model(CurrentModelCode, kModelDescriptiveStatistics);
  CusumData d;
  d.K = fit.K;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    d.y.push_back(CurrentObservation[At(fit.y)]);
    for (int j = 1; j <= fit.K; ++j) d.x.push_back(CurrentObservation[At(fit.reg[At(j)])]);
    d.row.push_back(DataAreaShape.CurrentRow);
  });
  RecursiveResiduals rr;
  if (!ComputeRecursiveResiduals(d, rr)) return;
  CusumSeries c;
  if (!ComputeCusumSeries(rr.w, fit.perfect_fit, c)) return;
  WriteCusumTable(d, rr.start, c);
  TimeAxisLayout axis;
  LayOutTimeAxis(axis);
  SendCusumPlot(texts, axis, rr.start, c.w, c.w_high, c.w_low, "Cusum",
                "Cumulative Sum of Residuals");
  SendCusumPlot(texts, axis, rr.start, c.s, c.s_high, c.s_low, "CusumSqd",
                "Cumulative Sum of Squared Residuals");
}

}  // namespace tbk
