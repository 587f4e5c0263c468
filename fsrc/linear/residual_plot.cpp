// The residual plot of REGRESS;Plot (see regression_plots.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/time_axis.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/dates_command.h"

namespace tbk {

namespace {

// Draws the residual plot of a stored fit. PlotRegressionResiduals recomputes the residuals from
// the fit's coefficients in one walk over the sample, scales both axes and sends the points with a
// reference value at their mean. The caller passes the subject that ResidualPlotSubject reads from
// the command text: 0 stops the plot, 1 uses the observation number or date, and a larger value is
// a variable's number. That value also decides whether the points are sorted and which routine
// lays out the X axis.
constexpr int kTooManyResiduals = 314;
constexpr double kVarianceFloor = 1.0e-6;

// The residuals of the sample (raw) and the X value of each.
struct ResidualColumns {
  std::vector<float> x;
  std::vector<float> e;
};

// Fills the columns; false (error 314 reported) when the sample has too many observations.
bool GatherResiduals(const FittedRegression& fit, int against, bool standardized,
                     ResidualColumns& c) {
  const int K = fit.K;
  // (X'X)^-1 = V / s^2, for the leverage of each observation.
  const bool scaled = standardized && fit.s > 0.0;
  const double s2 = fit.s * fit.s;
  std::vector<double> xrow(static_cast<std::size_t>(K));
  bool too_many = false;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    // A sample of exactly 25,000 still passes. The error is reported once, after the walk, and the
    // false result keeps the partly filled columns from being plotted.
    if (k > kMaxResidualPlotPoints) {
      too_many = true;
      return false;
    }
    double fitted = 0.0;
    for (int j = 1; j <= K; ++j) {
      xrow[static_cast<std::size_t>(j - 1)] = CurrentObservation[At(fit.reg[At(j)])];
      fitted += fit.b[At(j)] * xrow[static_cast<std::size_t>(j - 1)];
    }
    double e = CurrentObservation[At(fit.y)] - fitted;
    if (scaled) {
      const Mat1<const double> v(fit.V, K, K);
      // The leverage is h = x'Vx / s2, because V already carries the factor s2. With s = 2, e = 3
      // and h = 0.75 the result is 3 / (2 * 0.5) = 3. When h reaches 1 the divisor is s alone,
      // giving 1.5, so the square root never gets zero or a negative number.
      double h = 0.0;
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j)
          h += xrow[static_cast<std::size_t>(i - 1)] * v(i, j) *
               xrow[static_cast<std::size_t>(j - 1)];
      h /= s2;
      const double d = 1.0 - h > 0.0 ? 1.0 - h : 1.0;
      e /= fit.s * std::sqrt(d);
    }
    c.e.push_back(static_cast<float>(e));
    c.x.push_back(against > 1 ? static_cast<float>(CurrentObservation[At(against)])
                              : static_cast<float>(k));
    return true;
  });
  if (too_many) {
    int err = 0;
    ReportError(kTooManyResiduals, err);
    return false;
  }
  return true;
}

// With a named variable the residuals are put in ascending order, their X values with them.
void SortByResidual(ResidualColumns& c) {
  // Sorting positions instead of values lets one order move both columns, so each residual keeps
  // its X value. Residuals 0.5, -1, 0.2 with X 10, 20, 30 give the order 1, 2, 0 and X 20, 30, 10.
  // Equal residuals stay in sample order.
  std::vector<std::size_t> order(c.e.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return c.e[a] < c.e[b]; });
  ResidualColumns sorted;
  sorted.x.reserve(order.size());
  sorted.e.reserve(order.size());
  for (const std::size_t i : order) {
    sorted.x.push_back(c.x[i]);
    sorted.e.push_back(c.e[i]);
  }
  c = std::move(sorted);
}

// The title and subtitle the plot takes when the command gave none.
void DefaultTexts(const FittedRegression& fit, bool standardized, PlotRequestBlockRecord& b) {
  // These defaults are written into the caller's record, so it is changed after the plot; a text
  // the command gave is left alone.
  if (b.title_flag() == 0) {
    EngineName name;
    GetVariableName(fit.y, name);
    b.text[kPlotTitle] = PlotField(
        "Residual Plot for Regression of " + WithoutBlanks(name.str()) + " on X", kPlotTextLength);
    b.present[kPlotTitle] = 1;
  }
  if (b.subtitle_flag() == 0) {
    b.text[kPlotSubtitle] = PlotField(
        standardized ? "Standardized Residuals" : "Unstandardized Residuals", kPlotTextLength);
    b.present[kPlotSubtitle] = 1;
  }
}

}  // namespace

ResidualSummary SummarizeResiduals(std::span<const float> e) {
  ResidualSummary r;
  // An empty span returns all zeros here, since the extremes below would be read through end
  // iterators and the mean divided by zero.
  if (e.empty()) return r;
  const auto [low, high] = std::minmax_element(e.begin(), e.end());
  r.min = *low;
  r.max = *high;
  const auto n = static_cast<double>(e.size());
  double sum = 0.0;
  for (const float v : e) sum += v;
  r.mean = sum / n;
  double ss = 0.0;
  for (const float v : e) ss += (v - r.mean) * (v - r.mean);
  r.sd = std::sqrt(std::max(ss / n, kVarianceFloor));
  return r;
}

int ResidualPlotSubject() {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int from = S.form(1);
  if (from <= 0) return 0;
  // The end is never taken before the start, so the view has a valid range even when form word 4
  // is unset or smaller.
  const int to = std::max(S.form(4), from);
  const std::string_view text = CommandBuffer.View(from, to);
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return 1;
  const std::size_t close = text.find(')', open);
  // A missing closing parenthesis takes the rest of the text as the name, so "(gdp" and "( gdp )"
  // both look up GDP.
  const std::string name = UpperCased(WithoutBlanks(text.substr(
      open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1)));
  if (name.empty() || name.size() > 8) return 1;
  const int v = FindVariable(EngineName(name));
  return v > 0 ? v : 1;
}

void PlotRegressionResiduals(const FittedRegression& fit, int against, bool standardized,
                             PlotRequestBlockRecord& b) {
  if (against <= 0 || IsImputationRunActive() || OutputSwitches.OutputSuppressed == 1) return;
  ResidualColumns c;
  if (!GatherResiduals(fit, against, standardized, c) || c.e.empty()) return;
  const auto n = c.e.size();
  // Only the mean is used below, as the plot's reference value.
  const ResidualSummary summary = SummarizeResiduals(c.e);
  if (against > 1) SortByResidual(c);

  // The order is X minimum, X maximum, Y minimum, Y maximum.
  std::array<float, 4> range{};
  // Y: the residuals, scaled automatically.
  int widened = 0, y_intervals = 0, y_minor = 0;
  std::vector<std::string> y_labels;
  std::string y_scale;
  ComputeAxisScale(c.e, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);
  // X: the observations (or dates) of the sample, or the named variable scaled automatically.
  std::string x_name = "Observ.#", x_scale(8, ' ');
  std::vector<std::string> x_labels;
  int x_intervals = 0, x_minor = 0;
  if (against > 1) {
    EngineName name;
    GetVariableName(against, name);
    x_name = name.str();
    ComputeAxisScale(c.x, widened, range[0], range[1], x_intervals, x_minor, x_labels, x_scale);
  } else {
    TimeAxisLayout axis;
    LayOutTimeAxis(axis);
    // The axis positions replace the observation numbers point by point. This relies on the
    // columns still being in sample order, which holds because sorting happens only with a named
    // variable.
    for (std::size_t i = 0; i < n && i < axis.x.size(); ++i) c.x[i] = axis.x[i];
    range[0] = axis.x_min;
    range[1] = axis.x_max;
    x_intervals = axis.intervals;
    x_minor = axis.minor;
    x_labels = axis.labels;
  }
  const int layout = against == 1 && DateScheme.frequency != kUndated ? 1 : 0;
  std::vector<int> control =
      PlotControlWords(x_intervals, y_intervals, x_minor, y_minor, 1, layout, 1);
  // This count of one must match the single mean appended to the values below.
  control[kFirstReferenceCount - 1] = 1;
  DefaultTexts(fit, standardized, b);

  // The values run as all X, then all residuals, then the mean: three observations make seven
  // values, with the mean last.
  std::vector<float> values(c.x);
  values.insert(values.end(), c.e.begin(), c.e.end());
  values.push_back(static_cast<float>(summary.mean));
  PlotWindowRequest request;
  request.window.model_plot_word = 1;
  SendPlotRequest(b, static_cast<int>(n), values, range, control, x_name, x_scale,
                  PlotFields(x_labels), "Residual", y_scale, PlotFields(y_labels), b.title_flag(),
                  b.text[kPlotTitle], b.subtitle_flag(), b.text[kPlotSubtitle],
                  PlotFields({x_name, "Residual"}), b.text[kPlotVerticalAxis], 0, {}, request);
}

}  // namespace tbk
