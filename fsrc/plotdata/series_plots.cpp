// The plot of several (X, Y) pairs and SPLOT (see series_plots.h). Both walk the current
// sample once; the pairs' points are kept in vectors sized by the data, so a pair may have
// any number of valid points.
#include "fsrc/plotdata/series_plots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/plotdata/plot_names.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kNoVariationError = 517;
constexpr int kTooFewValuesError = 776;
constexpr int kMaxPairs = 5;
constexpr int kMaxMatrixVariables = 7;
constexpr int kVariablesCutWarning = 1300;
constexpr int kAxisSpreadValues = 300;

struct Extremes {
  double min = 1.0e30, max = -1.0e30;
  void Add(double v) {
    min = std::min(min, v);
    max = std::max(max, v);
  }
  bool Varies() const { return min < max; }
};

// ---------------------------------------------------------------- several pairs

struct ScatterPair {
  int x_variable = 0, y_variable = 0;
  std::vector<double> x, y;
  Extremes xe, ye;
};

// The pairs' valid points over the sample; false after error 517 for a pair without
// variation in X or Y.
bool GatherPairs(std::vector<ScatterPair>& pairs) {
  std::vector<int> list;
  for (const ScatterPair& p : pairs) {
    list.push_back(p.x_variable);
    list.push_back(p.y_variable);
  }
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* v) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const double x = v[2 * i], y = v[2 * i + 1];
      if (IsMissingValue(x) || IsMissingValue(y)) continue;
      ScatterPair& p = pairs[i];
      p.x.push_back(x);
      p.y.push_back(y);
      p.xe.Add(x);
      p.ye.Add(y);
    }
  });
  for (const ScatterPair& p : pairs) {
    for (const auto& [variable, e] : {std::pair{p.x_variable, p.xe}, {p.y_variable, p.ye}}) {
      if (e.Varies()) continue;
      ReportErrorText(kNoVariationError,
                      recio::FormatLine("(A25,1X,A8)", {"Cannot plot. No variation in ",
                                                        PaddedVariableName(variable)}));
      return false;
    }
  }
  return true;
}

// The pair's points in ascending order of X (ties keep the order of the sample).
void SortPairByX(ScatterPair& p) {
  std::vector<std::size_t> order(p.x.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p.x[a] < p.x[b]; });
  std::vector<double> x(order.size()), y(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    x[i] = p.x[order[i]];
    y[i] = p.y[order[i]];
  }
  p.x.swap(x);
  p.y.swap(y);
}

struct ScaledAxis {
  float low = 0.0F, high = 0.0F;
  int intervals = 0, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
};

// The automatic scaling of a range: 300 values spread evenly from min to max.
ScaledAxis ScaleRange(const Extremes& e) {
  std::vector<float> spread(kAxisSpreadValues);
  const double step = (e.max - e.min) * (1.0 / (kAxisSpreadValues - 1));
  for (int k = 0; k < kAxisSpreadValues; ++k)
    spread[static_cast<std::size_t>(k)] = static_cast<float>(e.min + k * step);
  ScaledAxis a;
  int widened = 0;
  ComputeAxisScale(spread, widened, a.low, a.high, a.intervals, a.minor, a.labels, a.scale);
  return a;
}

}  // namespace

void PlotMultipleScatter(const ScatterPairOptions& o, PlotRequestBlockRecord& b) {
  if (IsImputationRunActive()) return;
  ModelVariableListRecord& L = ModelVariableList;
  const int n = std::min({L.lhs_count, L.rhs_count, kMaxPairs});
  std::vector<ScatterPair> pairs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pairs[static_cast<std::size_t>(i)].x_variable = L.Entry(1 + i);
    pairs[static_cast<std::size_t>(i)].y_variable = L.Entry(L.lhs_count + 1 + i);
  }
  if (n < 1 || !GatherPairs(pairs)) return;
  Extremes xe, ye;
  std::size_t npts = 0;
  for (ScatterPair& p : pairs) {
    SortPairByX(p);
    xe.Add(p.xe.min);
    xe.Add(p.xe.max);
    ye.Add(p.ye.min);
    ye.Add(p.ye.max);
    npts = std::max(npts, p.x.size());
  }
  const ScaledAxis xa = ScaleRange(xe), ya = ScaleRange(ye);
  // Each pair's X column, then its Y column, npts long; then the reference values.
  std::vector<float> values(npts * pairs.size() * 2, 0.0F);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::copy(pairs[i].x.begin(), pairs[i].x.end(), values.begin() + (2 * i) * npts);
    std::copy(pairs[i].y.begin(), pairs[i].y.end(), values.begin() + (2 * i + 1) * npts);
  }
  for (const double v : o.bars) values.push_back(static_cast<float>(v));
  for (const double v : o.spikes) values.push_back(static_cast<float>(v));
  std::vector<int> control =
      PlotControlWords(xa.intervals, ya.intervals, xa.minor, ya.minor, n, o.layout, o.grid ? 1 : 0);
  auto word = [&](int position) -> int& { return control[static_cast<std::size_t>(position - 1)]; };
  word(kPairingWord) = -1;
  word(kFirstReferenceCount) =
      static_cast<int>(o.bars.size()) + (o.layout == 1 && o.symbols ? 10 : 0);
  word(kSecondReferenceCount) = static_cast<int>(o.spikes.size());
  for (int i = 0; i < n; ++i)
    word(kFirstSeriesCode + i) = static_cast<int>(pairs[static_cast<std::size_t>(i)].x.size());
  std::string legend;
  for (const ScatterPair& p : pairs) legend += PaddedVariableName(p.x_variable);
  for (const ScatterPair& p : pairs) legend += PaddedVariableName(p.y_variable);
  if (b.title_flag() == 0)
    b.text[kPlotTitle] = PlotField("Multiple Scatter Plots", kPlotTextLength);
  b.present[kPlotTitle] = 1;
  const std::array<float, 4> range = {xa.low, xa.high, ya.low, ya.high};
  SendPlotRequest(b, static_cast<int>(npts), values, range, control, "Range(x)", xa.scale,
                  PlotFields(xa.labels), "Variable", ya.scale, PlotFields(ya.labels), 1,
                  b.text[kPlotTitle], b.present[kPlotFooter], b.text[kPlotFooter], legend,
                  b.text[kPlotVerticalAxis], b.vaxis_flag());
}

namespace {

// One variable of SPLOT: its column in sample order and its moments.
struct MomentColumn {
  int variable = 0;
  std::vector<double> values;
  int count = 0;
  double sum = 0.0, squares = 0.0;
  double min = 1.0e10, max = -1.0e10;
  double mean = 0.0, sd = 0.0;
};

// The three axis labels of a variable, 12 characters each: min, middle, max by F12.2, their
// blanks squeezed out.
std::string AxisLabels(double min, double max) {
  std::string labels;
  for (const double v : {min, (min + max) / 2.0, max})
    labels += PlotField(WithoutBlanks(recio::FormatLine("(F12.2)", {v})), 12);
  return labels;
}

}  // namespace

void PlotVariablesWithMoments(const PlotRequestBlockRecord& b) {
  if (IsImputationRunActive()) return;
  ModelVariableListRecord& L = ModelVariableList;
  if (L.rhs_count == 1) {
    ReportErrorText(kTooFewValuesError, "SPLOT needs 2 to 7 variables; ;Rhs= lists one.");
    return;
  }
  if (L.rhs_count > kMaxMatrixVariables) {
    int warned = 0;
    ReportErrorText(kVariablesCutWarning, "SPLOT shows at most 7 variables: the first 7 are used.",
                    warned);
  }
  const int nvar = std::min(L.rhs_count, kMaxMatrixVariables);
  std::vector<MomentColumn> cols(static_cast<std::size_t>(std::max(nvar, 0)));
  std::vector<int> list;
  for (int k = 0; k < nvar; ++k) {
    cols[static_cast<std::size_t>(k)].variable = L.Entry(L.lhs_count + 1 + k);
    list.push_back(cols[static_cast<std::size_t>(k)].variable);
  }
  if (nvar < 1) return;
  const int nobs =
      WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* v) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
          MomentColumn& c = cols[k];
          c.values.push_back(v[k]);
          if (IsMissingValue(v[k])) continue;
          ++c.count;
          c.sum += v[k];
          c.squares += v[k] * v[k];
          c.min = std::min(c.min, v[k]);
          c.max = std::max(c.max, v[k]);
        }
      });
  for (const MomentColumn& c : cols) {
    if (c.count >= 3) continue;
    ReportErrorText(kTooFewValuesError, "Missing data reduce sample to 2 or less. No plot!");
    return;
  }
  std::vector<float> values, minima, maxima;
  std::string names, text_a, text_b, axis_labels;
  for (MomentColumn& c : cols) {
    c.mean = c.sum / c.count;
    c.sd = std::sqrt(std::fabs((c.squares - c.mean * c.mean * c.count) / (c.count - 1)));
    // A nearly constant column is centred, and its extremes with it.
    std::vector<double> base(c.values.size() + 1, 0.0);
    std::copy(c.values.begin(), c.values.end(), base.begin() + 1);
    double mean = 0.0;
    int centred = 0;
    ColumnMeanSkippingMissing(base.data(), static_cast<int>(c.values.size()), mean, centred);
    if (centred == 1) {
      c.min -= mean;
      c.max -= mean;
    }
    for (std::size_t i = 1; i < base.size(); ++i) values.push_back(static_cast<float>(base[i]));
    minima.push_back(static_cast<float>(c.min));
    maxima.push_back(static_cast<float>(c.max));
    names += PaddedVariableName(c.variable);
    axis_labels += AxisLabels(c.min, c.max);
    text_a += recio::FormatLine("(A9,F13.6)", {"Mean    =", c.mean});
    text_b += recio::FormatLine("(A9,F13.6)", {"Std.Dev.=", c.sd});
  }
  names = PlotField(names, 8 * kMaxMatrixVariables);
  SendSeriesPlotRequest(b, nobs, values, nvar, minima, maxima, names, b.text[kPlotTitle],
                        b.title_flag(), text_a, text_b, axis_labels, b.text[kPlotSubtitle],
                        b.subtitle_flag());
}

}  // namespace tbk
